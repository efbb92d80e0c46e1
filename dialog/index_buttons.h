// The dialog's index list commands: selection, "Add index", "Delete index",
// "Clear index", and the filling of the drop-down list at start-up.
#ifndef TOLLIVAN_DIALOG_INDEX_BUTTONS_H
#define TOLLIVAN_DIALOG_INDEX_BUTTONS_H

#include <cstddef>

#include "dialog/calc_session.h"
#include "core/numbers/error.h"
#include "core/index/index_list.h"
#include "dialog/dialog_services.h"

namespace tollivan {

// The selected entry's value becomes the index of the calculation.
void selectIndex(DialogServices& ui, IndexList& list, CalcSession& session);

// Adds an entry from the "Index name" and "User index" boxes and appends its name
// to the drop-down list; the selection stays. Failures are thrown as `error`.
void addIndex(DialogServices& ui, IndexList& list);

// Removes the selected user entry and selects the one before it. With the
// standard entry selected, raises code 5 in `globalError`.
void deleteIndex(DialogServices& ui, IndexList& list, CalcSession& session, error& globalError);

// "0" in "User index", nothing in "Index name"; the list is not touched.
void clearIndex(DialogServices& ui);

// Start-up: the names of positions 0 to count - 1 into the drop-down list, then
// the standard entry selected and in use.
void fillIndexList(DialogServices& ui, IndexList& list, CalcSession& session, std::size_t count);

}  // namespace tollivan

#endif

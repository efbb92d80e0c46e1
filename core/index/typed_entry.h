// A user's entry as a front end that takes typed numbers adds it to user.ind:
// the names the file could not give back, and the one stored form of a value.
// The command line and the page share these, so that the same entries give
// the same bytes whichever of them wrote the file.
#ifndef TOLLIVAN_CORE_INDEX_TYPED_ENTRY_H
#define TOLLIVAN_CORE_INDEX_TYPED_ENTRY_H

#include <cstdint>
#include <string>

namespace tollivan {

// The stored form of a value: upper-case digits without prefix, which the
// dialog reads back.
std::string storedIndexValueText(std::uint32_t value);

// Why the dialog's "Index name" box could not hold `name` either (the list
// would keep only part of it, or the file would give it back otherwise);
// empty when it can. A name of spaces only is left to IndexList::add's own message.
std::string indexNameFault(const std::string& name);

}  // namespace tollivan

#endif

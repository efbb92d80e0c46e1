// The user index file as the command line reads it: the dialog's reader, with
// a damaged file reported (never deleted or rewritten).
#ifndef TOLLIVAN_CLI_USER_INDEX_H
#define TOLLIVAN_CLI_USER_INDEX_H

#include "cli/command.h"
#include "index/index_list.h"

namespace tollivan::cli {

// Reads context.userIndexPath into `list`. False after a damaged file was
// reported through the context; a missing file leaves the standard entry alone.
bool readUserIndex(Context& context, IndexList& list);

}  // namespace tollivan::cli

#endif

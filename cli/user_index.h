// The user index file as the command line reads it: the dialog's reader, with
// a damaged file reported (never deleted or rewritten).
#ifndef TOLLIVAN_CLI_USER_INDEX_H
#define TOLLIVAN_CLI_USER_INDEX_H

#include <optional>

#include "cli/command.h"
#include "core/index/index_list.h"
#include "core/index/user_index_store.h"

namespace tollivan::cli {

// Reads context.userIndexPath into `list` and returns what was read. Nothing
// after a damaged file or one that could not be read, each reported through the
// context; a missing file leaves the standard entry alone.
std::optional<UserIndexRead> readUserIndex(Context& context, IndexList& list, FileSystem& files);
std::optional<UserIndexRead> readUserIndex(Context& context, IndexList& list);

}  // namespace tollivan::cli

#endif

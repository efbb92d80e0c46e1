// index list, index add, index delete: the user index file that the dialog
// keeps, read, checked and saved by the dialog's own code.
#include <functional>
#include <ostream>
#include <memory>
#include <utility>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/index_source.h"
#include "cli/numbers.h"
#include "cli/record.h"
#include "cli/user_index.h"
#include "core/numbers/error.h"
#include "core/numbers/hex_text.h"
#include "core/index/typed_entry.h"
#include "core/index/user_index_store.h"

namespace tollivan::cli {

std::optional<UserIndexRead> readUserIndex(Context& context, IndexList& list, FileSystem& files) {
    const UserIndexRead read = readUserIndexFile(context.userIndexPath, list, files);
    switch (read.status) {
        case UserIndexStatus::missing: return read;
        case UserIndexStatus::loaded:
            // The list takes 49 entries, as the dialog's does; what it does not take is said.
            if (const std::string unread = unreadEntriesMessage(list); !unread.empty())
                context.err << "tollivan-cli: warning: " << terminalText(context.userIndexPath + ": " + unread) << '\n';
            return read;
        case UserIndexStatus::unreadable:
            context.fail("cannot read " + context.userIndexPath + ": " + read.reason);
            return std::nullopt;
        case UserIndexStatus::damaged: break;
    }
    std::string text = context.userIndexPath + ": ";
    if (read.line != 0) text += "line " + std::to_string(read.line) + ": ";
    context.fail(text + read.message);
    return std::nullopt;
}

std::optional<UserIndexRead> readUserIndex(Context& context, IndexList& list) {
    RealFileSystem files;
    return readUserIndex(context, list, files);
}

namespace {

// Reads the file, lets `change` change the list and saves it, all under the
// lock that the dialog's saves and other runs of this program take too, so that
// no one's change is lost between the read and the save. `change` reports its
// own refusal and returns false; nothing is written then.
void update(Context& context, bool force, const std::function<bool(IndexList&)>& change) {
    RealFileSystem files;
    std::string reason;
    const std::unique_ptr<FileLock> held = files.lock(context.userIndexPath, userIndexLockWait, reason);
    if (!held) {
        context.fail("cannot lock " + context.userIndexPath + ": " + reason + "; nothing written");
        return;
    }
    IndexList list;
    const auto read = readUserIndex(context, list, files);
    if (!read) return;
    if (read->hiddenBytes != 0 && !force) {
        context.fail(context.userIndexPath + ": " + std::to_string(read->hiddenBytes) +
                     " bytes behind its Ctrl-Z would be lost; nothing written (--force writes anyway)");
        return;
    }
    if (!change(list)) return;
    // A program that does not take the lock (an editor) may still have written.
    if (readFileStamp(context.userIndexPath, files) != read->stamp) {
        context.fail(context.userIndexPath + ": changed by another program while it was being updated; nothing written");
        return;
    }
    const UserIndexWrite written = saveUserIndexFile(context.userIndexPath, list, files);
    if (!written.saved) context.fail(context.userIndexPath + ": " + written.message);
}

void listEntries(Context& context) {
    IndexList list;
    if (!readUserIndex(context, list)) return;
    std::vector<Record> records;
    for (std::size_t position = 0; position < list.size(); ++position) {
        const IndexEntry entry = list.at(position);
        Record& record = records.emplace_back();
        record.fields = {decimalField("position", static_cast<std::int64_t>(position)),
                         textField("name", entry.name), hexField("value", entry.value)};
    }
    context.list({"position", "name", "value"}, records);
}

struct AddSettings {
    std::string name;
    std::string value;
    std::string exePath;
    bool force = false;
};

void addEntry(Context& context, const AddSettings& settings) {
    if (const std::string fault = indexNameFault(settings.name); !fault.empty()) {
        context.fail(settings.name + ": " + fault);
        return;
    }
    std::uint32_t value = 0;
    if (!settings.exePath.empty()) {
        const auto index = exeIndex(context, settings.exePath);
        if (!index) return;
        value = *index;
    } else if (const auto parsed = readHexNumber(settings.value)) {
        value = *parsed;
    } else {
        context.fail(settings.value + ": not a hexadecimal number of 1 to 8 digits");
        return;
    }
    update(context, settings.force, [&](IndexList& list) {
        try {
            list.add(settings.name, storedIndexValueText(value));
            return true;
        } catch (const error& record) {
            context.fail(settings.name + ": " + reportedMessage(record));
            return false;
        }
    });
}

void deleteEntry(Context& context, const std::string& name, bool force) {
    update(context, force, [&](IndexList& list) {
        if (list.at(0).name == name) {
            error refused;
            refused.userIndex = user_index_code::cannotRemove;
            context.fail(name + ": " + reportedMessage(refused));
            return false;
        }
        for (std::size_t position = 1; position < list.size(); ++position) {
            if (list.at(position).name == name) {
                list.remove(position);
                return true;
            }
        }
        context.fail(name + ": no entry of that name in " + context.userIndexPath);
        return false;
    });
}

constexpr const char* forceHelp =
    "Write also when text behind a Ctrl-Z in the file would be lost (the dialog and this program read "
    "nothing behind the first Ctrl-Z)";

}  // namespace

void addIndexCommands(CLI::App& app, Context& context) {
    CLI::App* index = app.add_subcommand("index", "The user index file that the dialog keeps (user.ind)");
    index->require_subcommand(1, 1);
    index->footer(
        "Examples:\n"
        "  tollivan-cli index add \"SLUS_000.01\" 1F000\n"
        "  tollivan-cli index add \"My hack\" --exe MAIN.EXE\n"
        "  tollivan-cli --user-index other.ind index list");

    CLI::App* list = index->add_subcommand("list", "Every entry, the standard one first");
    list->callback([&context] { listEntries(context); });

    auto add = std::make_shared<AddSettings>();
    CLI::App* addCommand = index->add_subcommand(
        "add", "Add an entry, checked as the dialog's \"Add index\" checks it, and save the file");
    addCommand->add_option("NAME", add->name, "The entry's name (1 to 46 characters)")->required();
    auto* value = addCommand->add_option("VALUE", add->value, "The index, hexadecimal");
    auto* exe = addCommand->add_option("--exe", add->exePath, "Take the index from this PS-X EXE's header")
                    ->type_name("FILE");
    value->excludes(exe);
    addCommand->add_flag("--force", add->force, forceHelp);
    addCommand->callback([&context, add] {
        if (add->value.empty() && add->exePath.empty())
            throw CLI::RequiredError("VALUE or --exe");
        addEntry(context, *add);
    });

    auto remove = std::make_shared<std::pair<std::string, bool>>();
    CLI::App* deleteCommand = index->add_subcommand("delete", "Delete the entry of that name and save the file");
    deleteCommand->add_option("NAME", remove->first, "The entry's name, exactly")->required();
    deleteCommand->add_flag("--force", remove->second, forceHelp);
    deleteCommand->callback([&context, remove] { deleteEntry(context, remove->first, remove->second); });
}

}  // namespace tollivan::cli

// index list, index add, index delete: the user index file that the dialog
// keeps, read, checked and saved by the dialog's own code.
#include <cctype>
#include <memory>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/index_source.h"
#include "cli/numbers.h"
#include "cli/user_index.h"
#include "core/error.h"
#include "core/hex_text.h"
#include "index/user_index_store.h"

namespace tollivan::cli {

std::optional<FileStamp> readUserIndex(Context& context, IndexList& list) {
    const UserIndexRead read = readUserIndexFile(context.userIndexPath, list);
    if (read.status != UserIndexStatus::damaged) return read.stamp;
    std::string text = context.userIndexPath + ": ";
    if (read.line != 0) text += "line " + std::to_string(read.line) + ": ";
    context.fail(text + read.message);
    return std::nullopt;
}

namespace {

// The stored form of a value: upper-case digits without prefix, which the
// dialog reads back.
std::string storedValueText(std::uint32_t value) {
    std::string text = formatHex(value);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Writes the list unless another program (the dialog) changed the file since
// `read`: its entries would be lost without a word.
bool save(Context& context, IndexList& list, const FileStamp& read) {
    if (readFileStamp(context.userIndexPath) != read) {
        context.fail(context.userIndexPath + ": changed by another program while it was being updated; nothing written");
        return false;
    }
    RealFileSystem files;
    const UserIndexWrite written = saveUserIndexFile(context.userIndexPath, list, files);
    if (!written.saved) context.fail(context.userIndexPath + ": " + written.message);
    return written.saved;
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
};

// What the dialog's "Index name" box cannot hold either: the list would keep
// only part of the name.
std::string nameFault(const std::string& name) {
    if (name.size() > IndexList::maxNameLength)
        return "longer than the " + std::to_string(IndexList::maxNameLength) + " characters of an index name";
    if (name.find_first_of(std::string("\r\n\x1A", 3)) != std::string::npos)
        return "an index name is one line of text";
    return {};
}

void addEntry(Context& context, const AddSettings& settings) {
    if (const std::string fault = nameFault(settings.name); !fault.empty()) {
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
    IndexList list;
    const auto read = readUserIndex(context, list);
    if (!read) return;
    try {
        list.add(settings.name, storedValueText(value));
    } catch (const error& record) {
        context.fail(settings.name + ": " + reportedMessage(record));
        return;
    }
    save(context, list, *read);
}

void deleteEntry(Context& context, const std::string& name) {
    IndexList list;
    const auto read = readUserIndex(context, list);
    if (!read) return;
    if (list.at(0).name == name) {
        error refused;
        refused.userIndex = user_index_code::cannotRemove;
        context.fail(name + ": " + reportedMessage(refused));
        return;
    }
    for (std::size_t position = 1; position < list.size(); ++position) {
        if (list.at(position).name == name) {
            list.remove(position);
            save(context, list, *read);
            return;
        }
    }
    context.fail(name + ": no entry of that name in " + context.userIndexPath);
}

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
    addCommand->callback([&context, add] {
        if (add->value.empty() && add->exePath.empty())
            throw CLI::RequiredError("VALUE or --exe");
        addEntry(context, *add);
    });

    auto name = std::make_shared<std::string>();
    CLI::App* deleteCommand = index->add_subcommand("delete", "Delete the entry of that name and save the file");
    deleteCommand->add_option("NAME", *name, "The entry's name, exactly")->required();
    deleteCommand->callback([&context, name] { deleteEntry(context, *name); });
}

}  // namespace tollivan::cli

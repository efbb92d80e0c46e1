#include "core/index/index_list.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/numbers/hex_text.h"
#include "core/files/regular_file.h"

namespace tollivan {

namespace {

constexpr std::size_t lineEndSize = 2;  // CR LF
constexpr const char* lineEnd = "\r\n";

constexpr char endOfText = '\x1A';  // Ctrl-Z, which some editors still append

// The lines of a text, without their line ends: LF ends a line and one CR
// just before it belongs to the line end. A Ctrl-Z ends the text, as a
// text-mode read on Windows ends it; nothing behind it is read.
class LineReader {
public:
    explicit LineReader(std::string_view text) : rest_(text) {}

    bool next(std::string& line) {
        if (ended_ || rest_.empty()) return false;
        const std::size_t end = rest_.find('\n');
        line.assign(rest_.substr(0, end));
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        const std::size_t stop = line.find(endOfText);
        if (stop != std::string::npos) {
            line.resize(stop);
            ended_ = true;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

private:
    std::string_view rest_;
    bool ended_ = false;
};

// Drops the spaces at the front; true when something else is left.
bool skipLeadingSpaces(std::string_view& text) {
    const std::size_t first = text.find_first_not_of(' ');
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
    return !text.empty();
}

// Takes up to maxValueLength characters other than a space off the front.
std::string_view takeValueToken(std::string_view& text) {
    std::size_t length = 0;
    while (length < text.size() && length < IndexList::maxValueLength && text[length] != ' ')
        ++length;
    const std::string_view token = text.substr(0, length);
    text.remove_prefix(length);
    return token;
}

std::string lineNumber(std::uint32_t number) { return formatNumber(number, 10); }

// Why a non-empty line is not an entry, in the order the tests run: only the
// first failing test of a line is told.
enum class LineFault { none, noValue, noName, longName, badValue };

LineFault readEntryLine(std::string_view line, IndexEntry& entry) {
    if (!skipLeadingSpaces(line)) return LineFault::noValue;
    const std::string_view valueText = takeValueToken(line);
    if (!skipLeadingSpaces(line)) return LineFault::noName;
    if (line.size() > IndexList::maxNameLength) return LineFault::longName;
    std::uint32_t value = 0;
    if (parseHex(valueText, value)) return LineFault::badValue;
    entry = IndexEntry{std::string(line), value};
    return LineFault::none;
}

std::string faultMessage(LineFault fault, std::uint32_t number) {
    switch (fault) {
        case LineFault::noValue: return "Unexpecting end of INDEX - string " + lineNumber(number);
        case LineFault::noName: return "Unexpecting end of NAME - string " + lineNumber(number);
        case LineFault::longName: return "Index name " + lineNumber(number) + ", size is too large ";
        case LineFault::badValue: return "User index " + lineNumber(number) + " value error";
        case LineFault::none: break;
    }
    return {};
}

// A name as the file can give it back: its first line (a single-line box keeps
// no more either), before any Ctrl-Z, and at most maxNameLength characters, as
// the "Index name" box is read.
std::string storableName(const std::string& name) {
    const std::size_t end = name.find_first_of(std::string_view("\r\n\x1A", 3));
    return name.substr(0, std::min({end, name.size(), IndexList::maxNameLength}));
}

// The name the reader gives back for a stored one: it takes the spaces in
// front for the separator.
std::string_view nameAsRead(std::string_view name) {
    name.remove_prefix(std::min(name.find_first_not_of(' '), name.size()));
    return name;
}

}  // namespace

IndexList::IndexList() : workEntry_{standardIndexName, standardIndexValue} {
    entries_.push_back(workEntry_);
}

void IndexList::fail(std::uint32_t code) { raise(errorRecord_, &error::userIndex, code); }

IndexEntry IndexList::add(const std::string& typedName, const std::string& valueText) {
    const std::string name = storableName(typedName);
    if (entries_.size() >= maxEntries) fail(user_index_code::listFull);
    if (valueText.empty()) fail(user_index_code::emptyValue);
    // The reader skips the spaces before a name, so a name of spaces only would
    // come back as a damaged line.
    if (name.find_first_not_of(' ') == std::string::npos) fail(user_index_code::emptyName);
    // Names as the next start-up will see them: "  a" comes back as "a".
    for (const IndexEntry& entry : entries_)
        if (nameAsRead(entry.name) == nameAsRead(name)) fail(user_index_code::duplicateName);
    std::uint32_t value = 0;
    // A value text longer than the reader takes would give part of itself to the name.
    if (valueText.size() > maxValueLength || parseHex(valueText, value)) fail(user_index_code::badValue);
    // A list the next start-up would refuse counts as full: its file must stay
    // within maxFileSize once this entry's line is added. Tested last, so that the
    // boxes' own faults are told first.
    if (fileSize() + valueText.size() + 1 + name.size() + lineEndSize > maxFileSize)
        fail(user_index_code::listFull);

    std::string line = valueText + ' ' + name;
    lines_.reserve(lines_.size() + 1);
    workEntry_ = IndexEntry{name, value};
    entries_.push_back(workEntry_);
    lines_.push_back(std::move(line));
    changed_ = true;
    return workEntry_;
}

IndexEntry IndexList::at(std::size_t position) const {
    return position < entries_.size() ? entries_[position] : entries_.front();
}

void IndexList::remove(std::size_t position) {
    if (position == 0 || position >= entries_.size()) return;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(position - 1));
    changed_ = true;
}

void IndexList::dropUserEntries() {
    entries_.erase(entries_.begin() + 1, entries_.end());
    lines_.clear();
    keptLines_.clear();
    keptNames_.clear();
}

IndexLoadResult IndexList::load(std::istream& stream) {
    const bool tooLarge = fileLength(stream) > static_cast<std::int64_t>(maxFileSize);
    std::string text;
    // A failed stream gives no lines, as getline on it gave none.
    if (!tooLarge && stream.good()) text.assign(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    stream.clear();
    return loadLines(text, tooLarge);
}

IndexLoadResult IndexList::loadText(std::string_view bytes) { return loadLines(bytes, bytes.size() > maxFileSize); }

IndexLoadResult IndexList::loadLines(std::string_view text, bool tooLarge) {
    keptLines_.clear();
    keptNames_.clear();
    IndexLoadResult result;
    auto damaged = [&result](std::string message, std::uint32_t line) {
        result.damaged = true;
        result.message = std::move(message);
        result.line = line;
    };
    if (tooLarge) {
        damaged("User index file more than 2,53 Kb", 0);
    } else {
        std::uint32_t number = 1;  // counts the non-empty lines, as the messages show them
        LineReader reader(text);
        std::string line;
        while (number < maxEntries && reader.next(line)) {
            if (line.empty()) continue;
            const LineFault fault = readEntryLine(line, workEntry_);
            if (fault != LineFault::none) {
                damaged(faultMessage(fault, number), number);
                break;
            }
            entries_.push_back(workEntry_);
            lines_.push_back(line);
            ++number;
        }
        // The list is full. The entries behind it are kept, so that the next
        // write does not lose them; a line that is no entry is dropped, so that
        // it cannot move into the first 49 once an entry is deleted and make the
        // file damaged.
        if (!result.damaged && number >= maxEntries) {
            IndexEntry kept;
            while (reader.next(line))
                if (!line.empty() && readEntryLine(line, kept) == LineFault::none) {
                    keptLines_.push_back(line);
                    keptNames_.push_back(kept.name);
                }
        }
    }

    if (result.damaged) dropUserEntries();
    result.entryCount = entries_.size();
    return result;
}

std::size_t IndexList::fileSize() const {
    std::size_t size = 0;
    for (const std::string& line : lines_) size += line.size() + lineEndSize;
    for (const std::string& line : keptLines_) size += line.size() + lineEndSize;
    return size;
}

std::string IndexList::fileText() const {
    std::string text;
    text.reserve(fileSize());
    for (const std::string& line : lines_) text.append(line).append(lineEnd);
    for (const std::string& line : keptLines_) text.append(line).append(lineEnd);
    return text;
}

bool IndexList::save(std::ostream& stream) {
    const std::string text = fileText();
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
    stream.flush();
    if (!stream) return false;
    changed_ = false;
    return true;
}

}  // namespace tollivan

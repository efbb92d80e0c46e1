// The read of user.ind on arbitrary bytes, then edits as the dialog makes them.
//
// Input: the bytes of a user.ind, optionally followed by "@@" and an edit
// script (see runEdits). Whatever the bytes, the list must stay well formed; a
// list that was read must come back unchanged through save and a second read;
// and a file that loads, changed by any adds and deletes and saved, loads again
// without being damaged, holding every entry line that was not deleted.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbers/error.h"
#include "fuzz/fuzz_check.h"
#include "core/index/index_list.h"

namespace {

using tollivan::IndexList;

// What start-up takes: 49 user entries after the standard one, names of 46
// characters, files of 2597 bytes.
constexpr std::size_t mostEntries = 50;
constexpr std::size_t longestName = 46;
constexpr std::size_t largestFile = 2597;

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// `justRead`: the list comes straight from a file, as start-up leaves it.
void checkWellFormed(const IndexList& list, bool justRead) {
    const auto& entries = list.entries();
    FUZZ_CHECK(!entries.empty());
    FUZZ_CHECK(entries.size() <= mostEntries);
    FUZZ_CHECK(list.size() == entries.size());
    FUZZ_CHECK(list.lines().size() == entries.size() - 1);
    FUZZ_CHECK(entries[0].name == "Standard PSX-EXE index");
    FUZZ_CHECK(entries[0].value == 0xF800u);
    for (std::size_t k = 1; k < entries.size(); ++k) {
        const std::string& name = entries[k].name;
        const std::string& line = list.lines()[k - 1];
        FUZZ_CHECK(!name.empty() && name.size() <= longestName);
        if (justRead) FUZZ_CHECK(name.front() != ' ');
        // The name is the end of its stored line, behind at least one character
        // of the value (a ninth digit goes to the name, so no space need be between).
        FUZZ_CHECK(line.size() > name.size() && endsWith(line, name));
        FUZZ_CHECK(line.find('\n') == std::string::npos);
    }
    if (justRead && !list.keptLines().empty()) FUZZ_CHECK(entries.size() == mostEntries);
    for (const std::string& line : list.keptLines())
        FUZZ_CHECK(!line.empty() && line.find('\n') == std::string::npos);
}

using Lines = std::vector<std::string>;

Lines allLines(const IndexList& list) {
    Lines lines = list.lines();
    lines.insert(lines.end(), list.keptLines().begin(), list.keptLines().end());
    return lines;
}

bool loadsAlone(const std::string& line) {
    static std::istringstream stream(std::ios::in | std::ios::binary);  // built once: streams are slow to make
    stream.str(line + "\r\n");
    stream.clear();
    IndexList one;
    return !one.load(stream).damaged && one.size() == 2;
}

// The entry lines of a file that loads, worked out line by line: LF ends a line,
// a CR before it is dropped, a Ctrl-Z ends the text, empty lines are skipped, and
// a line is an entry when it loads as a file of its own.
Lines entryLinesOf(std::string_view bytes) {
    Lines lines;
    bool ended = false;
    while (!bytes.empty() && !ended) {
        const std::size_t lf = bytes.find('\n');
        std::string line(bytes.substr(0, lf));
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        const std::size_t stop = line.find('\x1A');
        if (stop != std::string::npos) {
            line.resize(stop);
            ended = true;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && loadsAlone(line)) lines.push_back(line);
    }
    return lines;
}

// Reads the next byte of the script; 0 once it is used up.
struct Script {
    std::string_view bytes;
    bool done() const { return bytes.empty(); }
    std::uint8_t next() {
        if (bytes.empty()) return 0;
        const auto byte = static_cast<std::uint8_t>(bytes.front());
        bytes.remove_prefix(1);
        return byte;
    }
    std::string take(std::size_t count) {
        const std::string_view taken = bytes.substr(0, count);
        bytes.remove_prefix(taken.size());
        return std::string(taken);
    }
};

std::string hexDigits(std::uint32_t value, std::size_t digits) {
    static const char upper[] = "0123456789ABCDEF";
    std::string text(digits, '0');
    for (std::size_t k = digits; k-- > 0; value >>= 4) text[k] = upper[value & 0xF];
    return text;
}

// The file on the disk and the entry lines it must give back.
struct Disk {
    std::string bytes;
    Lines entryLines;
};

// Start-up from the disk: never damaged, and every entry line comes back in order.
void restart(const Disk& disk, IndexList& list, Lines& expected) {
    IndexList fresh;
    std::istringstream stream(disk.bytes, std::ios::in | std::ios::binary);
    const tollivan::IndexLoadResult result = fresh.load(stream);
    FUZZ_CHECK(!result.damaged);
    checkWellFormed(fresh, true);
    FUZZ_CHECK(allLines(fresh) == disk.entryLines);
    list = fresh;
    expected = disk.entryLines;
}

void save(IndexList& list, const Lines& expected, Disk& disk) {
    // The save refuses a file the next start-up would refuse for its size.
    if (list.fileSize() > largestFile) return;
    std::ostringstream out(std::ios::out | std::ios::binary);
    FUZZ_CHECK(list.save(out));
    disk = Disk{out.str(), expected};
}

// Each step is one byte, its value modulo 4:
//   0 add: a flag byte; bit 0 set: the value is 1 to 8 upper-case hexadecimal
//     digits of the next 4 bytes (as the command line writes values), else the
//     next (flag / 2) % 11 bytes as they are; then a length byte and that many
//     bytes (modulo 64) of name.
//   1 delete: the entry at the next byte modulo the list size (0 is refused, as
//     "Delete index" refuses it).
//   2 save.  3 start again from the saved file.
void runEdits(Script script, IndexList& list, Disk& disk) {
    Lines expected = allLines(list);
    while (!script.done()) {
        switch (script.next() % 4) {
            case 0: {
                const std::uint8_t flags = script.next();
                std::string value;
                if ((flags & 1) != 0) {
                    std::uint32_t number = 0;
                    for (int k = 0; k < 4; ++k) number = number << 8 | script.next();
                    value = hexDigits(number, (flags >> 1) % 8 + 1);
                } else {
                    value = script.take((flags >> 1) % 11);
                }
                const std::string name = script.take(script.next() % 64);
                const Lines before = allLines(list);
                try {
                    list.add(name, value);
                    FUZZ_CHECK(list.isChanged());
                    expected.insert(expected.begin() + static_cast<std::ptrdiff_t>(list.lines().size() - 1),
                                    list.lines().back());
                } catch (const tollivan::error&) {
                    list.clearError();
                    FUZZ_CHECK(allLines(list) == before);
                }
                break;
            }
            case 1: {
                const std::size_t position = script.next() % list.size();
                if (position == 0) break;
                list.remove(position);
                expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(position - 1));
                break;
            }
            case 2: save(list, expected, disk); break;
            case 3: restart(disk, list, expected); break;
        }
        checkWellFormed(list, false);
        FUZZ_CHECK(allLines(list) == expected);
    }
    save(list, expected, disk);
    restart(disk, list, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t marker = input.find("@@");
    const std::string bytes = input.substr(0, marker);
    const std::string_view edits =
        marker == std::string::npos ? std::string_view() : std::string_view(input).substr(marker + 2);

    IndexList list;
    std::istringstream stream(bytes, std::ios::in | std::ios::binary);
    const tollivan::IndexLoadResult result = list.load(stream);

    FUZZ_CHECK(stream.rdstate() == std::ios::goodbit);
    FUZZ_CHECK(result.entryCount == list.size());
    FUZZ_CHECK(!list.isChanged());
    checkWellFormed(list, true);

    if (result.damaged) {
        // The list holds the standard entry alone, and the message names the line.
        FUZZ_CHECK(list.size() == 1 && list.keptLines().empty() && list.fileText().empty());
        FUZZ_CHECK(!result.message.empty());
        FUZZ_CHECK((result.line == 0) == (bytes.size() > largestFile));
        if (result.line != 0)
            FUZZ_CHECK(result.message.find(std::to_string(result.line)) != std::string::npos);
        return 0;
    }
    FUZZ_CHECK(bytes.size() <= largestFile);
    FUZZ_CHECK(result.message.empty() && result.line == 0);
    FUZZ_CHECK(allLines(list) == entryLinesOf(bytes));

    // What was read is written back with CR LF line ends and read again.
    std::ostringstream saved(std::ios::out | std::ios::binary);
    FUZZ_CHECK(list.save(saved));
    const std::string text = saved.str();
    FUZZ_CHECK(text == list.fileText());
    FUZZ_CHECK(text.size() == list.fileSize());
    FUZZ_CHECK(text.empty() || endsWith(text, "\r\n"));
    // A save refuses a list whose file would be too large.
    if (text.size() <= largestFile) {
        IndexList reread;
        std::istringstream again(text, std::ios::in | std::ios::binary);
        FUZZ_CHECK(!reread.load(again).damaged);
        FUZZ_CHECK(reread.size() == list.size());
        for (std::size_t k = 0; k < list.size(); ++k) {
            FUZZ_CHECK(reread.entries()[k].name == list.entries()[k].name);
            FUZZ_CHECK(reread.entries()[k].value == list.entries()[k].value);
        }
        FUZZ_CHECK(reread.lines() == list.lines());
        FUZZ_CHECK(reread.keptLines() == list.keptLines());
        FUZZ_CHECK(reread.fileText() == text);
    }

    if (marker != std::string::npos) {
        Disk disk{bytes, allLines(list)};
        runEdits(Script{edits}, list, disk);
    }
    return 0;
}

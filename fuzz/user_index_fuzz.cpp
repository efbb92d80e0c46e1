// The read of user.ind on arbitrary bytes. Whatever the bytes, the list must stay
// well formed, and a list that was read must come back unchanged through save and
// a second read.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "core/error.h"
#include "fuzz/fuzz_check.h"
#include "index/index_list.h"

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

void checkWellFormed(const IndexList& list) {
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
        FUZZ_CHECK(name.front() != ' ');
        // The name is the end of its stored line, behind at least one character
        // of the value (a ninth digit goes to the name, so no space need be between).
        FUZZ_CHECK(line.size() > name.size() && endsWith(line, name));
        FUZZ_CHECK(line.find('\n') == std::string::npos);
    }
    if (!list.keptLines().empty()) FUZZ_CHECK(entries.size() == mostEntries);
    for (const std::string& line : list.keptLines())
        FUZZ_CHECK(!line.empty() && line.find('\n') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    IndexList list;
    std::istringstream stream(bytes, std::ios::in | std::ios::binary);
    const tollivan::IndexLoadResult result = list.load(stream);

    FUZZ_CHECK(stream.rdstate() == std::ios::goodbit);
    FUZZ_CHECK(result.entryCount == list.size());
    FUZZ_CHECK(!list.isChanged());
    checkWellFormed(list);

    if (result.damaged) {
        // The list holds the standard entry alone, and the message names the line.
        FUZZ_CHECK(list.size() == 1 && list.keptLines().empty() && list.fileText().empty());
        FUZZ_CHECK(!result.message.empty());
        FUZZ_CHECK((result.line == 0) == (size > largestFile));
        if (result.line != 0)
            FUZZ_CHECK(result.message.find(std::to_string(result.line)) != std::string::npos);
        return 0;
    }
    FUZZ_CHECK(size <= largestFile);
    FUZZ_CHECK(result.message.empty() && result.line == 0);

    // What was read is written back with CR LF line ends and read again.
    std::ostringstream saved(std::ios::out | std::ios::binary);
    FUZZ_CHECK(list.save(saved));
    const std::string text = saved.str();
    FUZZ_CHECK(text == list.fileText());
    FUZZ_CHECK(text.size() == list.fileSize());
    FUZZ_CHECK(text.empty() || endsWith(text, "\r\n"));
    if (text.size() > largestFile) return 0;  // a save refuses this list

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
    return 0;
}

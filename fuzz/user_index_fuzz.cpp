// The start-up read of user.ind on arbitrary bytes. The answer to the "Delete
// user index file?" question is the lowest bit of the first byte. Whatever the
// bytes, the list must stay well formed, and a list that was read must come back
// unchanged through save and a second read.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/error.h"
#include "fuzz/fuzz_check.h"
#include "index/index_list.h"
#include "ui/dialog_services.h"

namespace {

using tollivan::ClipboardText;
using tollivan::IndexList;
using tollivan::Owner;
using tollivan::UserIndexFileState;

// What start-up takes: 49 user entries after the standard one, names of 46
// characters, files of 2597 bytes.
constexpr std::size_t mostEntries = 50;
constexpr std::size_t longestName = 46;
constexpr std::size_t largestFile = 2597;

[[noreturn]] void unexpectedCall(const char* what) {
    std::fprintf(stderr, "the user.ind reader called DialogServices::%s\n", what);
    std::abort();
}

// Reading user.ind may ask one question and do nothing else with the dialog.
class QuestionOnlyServices : public tollivan::DialogServices {
public:
    explicit QuestionOnlyServices(bool answer) : answer_(answer) {}

    int questions = 0;
    std::string question;
    std::string caption;
    Owner owner = Owner::dialog;

    bool ask(const std::string& text, const std::string& title, Owner from) override {
        ++questions;
        question = text;
        caption = title;
        owner = from;
        return answer_;
    }

    std::string text(int, std::size_t) override { unexpectedCall("text"); }
    void setText(int, const std::string&) override { unexpectedCall("setText"); }
    void enable(int, bool) override { unexpectedCall("enable"); }
    void addListItem(int, const std::string&) override { unexpectedCall("addListItem"); }
    void deleteListItem(int, int) override { unexpectedCall("deleteListItem"); }
    int listCount(int) override { unexpectedCall("listCount"); }
    int listSelection(int) override { unexpectedCall("listSelection"); }
    void selectListItem(int, int) override { unexpectedCall("selectListItem"); }
    void showError(const std::string&) override { unexpectedCall("showError"); }
    bool showNotice(const std::string&, const std::string&) override { unexpectedCall("showNotice"); }
    void beep(tollivan::Beep) override { unexpectedCall("beep"); }
    ClipboardText takeClipboardText() override { unexpectedCall("takeClipboardText"); }
    void putClipboardText(const std::string&) override { unexpectedCall("putClipboardText"); }
    void sendCommand(int) override { unexpectedCall("sendCommand"); }
    void requestMaximize() override { unexpectedCall("requestMaximize"); }
    void endDialog() override { unexpectedCall("endDialog"); }

private:
    bool answer_;
};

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
    const bool answer = size > 0 && (data[0] & 1) != 0;

    IndexList list;
    std::istringstream stream(bytes, std::ios::in | std::ios::binary);
    UserIndexFileState state = UserIndexFileState::NotLoaded;
    QuestionOnlyServices ui(answer);
    const tollivan::IndexLoadResult result = list.load(stream, state, ui);

    FUZZ_CHECK(stream.rdstate() == std::ios::goodbit);
    FUZZ_CHECK(result.entryCount == list.size());
    FUZZ_CHECK(!list.isChanged());
    checkWellFormed(list);

    if (ui.questions != 0) {
        // Damaged: one question, and the list holds the standard entry alone.
        FUZZ_CHECK(ui.questions == 1);
        FUZZ_CHECK(endsWith(ui.question, "\n Delete user index file?"));
        FUZZ_CHECK(ui.caption == tollivan::errorCaption);
        FUZZ_CHECK(ui.owner == Owner::none);
        FUZZ_CHECK(list.size() == 1 && list.keptLines().empty() && list.fileText().empty());
        FUZZ_CHECK(result.deleteFile == answer);
        FUZZ_CHECK(state == (answer ? UserIndexFileState::NotLoaded : UserIndexFileState::Damaged));
        return 0;
    }
    FUZZ_CHECK(size <= largestFile);
    FUZZ_CHECK(state == UserIndexFileState::Loaded);
    FUZZ_CHECK(!result.deleteFile);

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
    UserIndexFileState againState = UserIndexFileState::NotLoaded;
    QuestionOnlyServices noQuestion(false);
    reread.load(again, againState, noQuestion);
    FUZZ_CHECK(noQuestion.questions == 0);
    FUZZ_CHECK(againState == UserIndexFileState::Loaded);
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

// In-memory dialog services: controls, list, clipboard and message boxes kept in
// plain containers, with scripted answers to questions.
#ifndef TOLLIVAN_TESTS_MEMORY_SERVICES_H
#define TOLLIVAN_TESTS_MEMORY_SERVICES_H

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dialog/dialog_services.h"

namespace tollivan::testing {

struct ShownMessage {
    enum Kind { error, notice, question } kind;
    std::string text;
    std::string caption;
    Owner owner = Owner::dialog;
    bool operator==(const ShownMessage& o) const {
        return kind == o.kind && text == o.text && caption == o.caption && owner == o.owner;
    }
};

class MemoryServices : public DialogServices {
public:
    std::map<int, std::string> texts;
    std::map<int, bool> enabled;  // controls start enabled when absent
    std::vector<std::string> listItems;
    int listSelected = -1;
    std::vector<ShownMessage> messages;
    std::deque<bool> answers;  // scripted answers to ask(); asking with none left fails the test
    bool noticeShown = true;   // what showNotice reports
    std::vector<Beep> beeps;
    std::optional<std::string> clipboard;  // nullopt: no text on the clipboard
    bool clipboardFails = false;
    std::size_t longestClipboardRead = 0;  // the most bytes that one read took
    std::vector<std::string> clipboardWrites;  // the texts placed
    int clipboardBusyTries = 0;  // tries to place a text that find the clipboard held by another program
    int clipboardTries = 0;      // tries to place a text, busy or not
    int clipboardWaitMilliseconds = 0;
    std::vector<int> sentCommands;
    std::function<void(int)> onCommand;  // how a sent command is handled, if at all
    int maximizeRequests = 0;
    bool ended = false;

    std::string text(int control, std::size_t maxChars) override;
    void setText(int control, const std::string& value) override { texts[control] = value; }
    void enable(int control, bool on) override { enabled[control] = on; }
    bool isEnabled(int control) const {
        auto it = enabled.find(control);
        return it == enabled.end() || it->second;
    }

    void addListItem(int, const std::string& item) override { listItems.push_back(item); }
    void deleteListItem(int, int position) override;
    int listCount(int) override { return static_cast<int>(listItems.size()); }
    int listSelection(int) override { return listSelected; }
    void selectListItem(int, int position) override;

    void showError(const std::string& message) override {
        messages.push_back({ShownMessage::error, message, "Error...", Owner::dialog});
    }
    bool showNotice(const std::string& message, const std::string& caption) override {
        messages.push_back({ShownMessage::notice, message, caption, Owner::dialog});
        return noticeShown;
    }
    bool ask(const std::string& question, const std::string& caption, Owner owner) override;
    void beep(Beep kind) override { beeps.push_back(kind); }

    ClipboardText takeClipboardText(std::size_t maxChars) override;
    bool putClipboardText(const std::string& value) override;
    void waitForClipboard(int milliseconds) override { clipboardWaitMilliseconds += milliseconds; }

    void sendCommand(int command) override {
        sentCommands.push_back(command);
        if (onCommand) onCommand(command);
    }
    void requestMaximize() override { ++maximizeRequests; }
    void endDialog() override { ended = true; }

    // The texts of all error boxes shown so far.
    std::vector<std::string> errors() const;
};

}  // namespace tollivan::testing

#endif

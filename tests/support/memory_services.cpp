#include "tests/support/memory_services.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tollivan::testing {

std::string MemoryServices::text(int control, std::size_t maxChars) {
    auto it = texts.find(control);
    if (it == texts.end()) return {};
    return it->second.substr(0, maxChars);
}

void MemoryServices::deleteListItem(int, int position) {
    if (position < 0 || position >= static_cast<int>(listItems.size())) return;
    listItems.erase(listItems.begin() + position);
    if (listSelected == position) listSelected = -1;
    else if (listSelected > position) --listSelected;
}

void MemoryServices::selectListItem(int, int position) {
    listSelected = position >= 0 && position < static_cast<int>(listItems.size()) ? position : -1;
}

bool MemoryServices::ask(const std::string& question, const std::string& caption, Owner owner) {
    messages.push_back({ShownMessage::question, question, caption, owner});
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected question: " << question;
        return false;
    }
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
}

ClipboardText MemoryServices::takeClipboardText(std::size_t maxChars) {
    if (clipboardFails) return {ClipboardStatus::failed, {}};
    if (!clipboard) return {ClipboardStatus::noText, {}};
    const std::string read = clipboard->substr(0, maxChars);
    longestClipboardRead = std::max(longestClipboardRead, read.size());
    return {ClipboardStatus::ok, read};
}

bool MemoryServices::putClipboardText(const std::string& value) {
    if (++clipboardTries <= clipboardBusyTries) return false;
    clipboardWrites.push_back(value);
    clipboard = value;
    return true;
}

std::vector<std::string> MemoryServices::errors() const {
    std::vector<std::string> result;
    for (const auto& m : messages)
        if (m.kind == ShownMessage::error) result.push_back(m.text);
    return result;
}

}  // namespace tollivan::testing

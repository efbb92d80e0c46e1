// Texts a user pastes or types that are not addresses: each gives its message
// or its documented value, and the dialog goes on.
#include "window_fixture.h"

namespace tollivan::testing {
namespace {

struct BadInput {
    const char* name;
    const char* clipboard;     // nullptr: the clipboard holds no text
    const char* pasteMessage;  // nullptr: the paste succeeds
    const char* field;         // the input field after the paste
    const char* calcMessage;   // nullptr: Calc succeeds
    const char* output;        // Calc's result, PS-X EXE to RAM with the standard index
    bool prefixUpperCased;     // refused where the box upper-cases the texts it is given
};

const BadInput badInputs[] = {
    {"nine characters", "123456789", "Clipboard data is too large", "0", nullptr, "8000f800"},
    {"no text at all", nullptr, "Clipboard don't have the text data", "0", nullptr, "8000f800"},
    {"spaces", " 12 ", nullptr, " 12 ", "No correct adress value", nullptr},
    {"line break", "12\r\n", nullptr, "12\r\n", "No correct adress value", nullptr},
    {"bytes above 127", "\xC1\xE9", nullptr, "\xC1\xE9", "No correct adress value", nullptr},
    {"upper-case prefix", "0X10", nullptr, "0X10", "No correct adress value", nullptr},
    {"sign alone", "-", nullptr, "-", nullptr, "8000f800"},
    {"prefix and sign", "0x-", nullptr, "0x-", nullptr, "8000f800", true},
    {"negative", "-800", nullptr, "-800", "Result value is too large", nullptr},
    {"empty text", "", nullptr, "", nullptr, "8000f800"},
};

TEST_F(DialogTest, PastedTextsGiveTheirMessageOrTheirValue) {
    SendMessageA(item(IDC_MODE_EXE_TO_RAM), BM_CLICK, 0, 0);
    // Wine's upper-case style applies to set texts as well as typed ones.
    setText(IDC_IN_ADDRESS, "x");
    const bool upperCasesSetTexts = text(IDC_IN_ADDRESS) == "X";
    for (const BadInput& c : badInputs) {
        std::string field = c.field;
        if (upperCasesSetTexts) CharUpperBuffA(field.data(), static_cast<DWORD>(field.size()));
        const bool refused = c.calcMessage != nullptr || (upperCasesSetTexts && c.prefixUpperCased);
        setText(IDC_IN_ADDRESS, "0");
        if (c.clipboard) {
            putClipboardText(c.clipboard);
        } else {
            putClipboardNonText();
        }
        setText(IDC_OUT_ADDRESS, "unchanged");
        BoxResponder responder(window, {IDOK, IDOK});
        command(IDC_PASTE);
        EXPECT_EQ(text(IDC_IN_ADDRESS), field) << c.name;
        command(IDC_CALC);
        std::vector<std::string> expected;
        if (c.pasteMessage) expected.push_back(c.pasteMessage);
        if (refused) expected.push_back(c.calcMessage ? c.calcMessage : "No correct adress value");
        std::vector<std::string> shown;
        for (const SeenBox& box : responder.seen()) shown.push_back(box.text);
        EXPECT_EQ(shown, expected) << c.name;
        EXPECT_STRCASEEQ(text(IDC_OUT_ADDRESS).c_str(), refused ? "unchanged" : c.output) << c.name;
    }
    // The dialog goes on.
    setText(IDC_IN_ADDRESS, "800");
    command(IDC_CALC);
    EXPECT_STRCASEEQ(text(IDC_OUT_ADDRESS).c_str(), "80010000");
}

TEST_F(DialogTest, TypedPrefixTurnsUpperCaseAndIsRefused) {
    setText(IDC_IN_ADDRESS, "");
    for (char c : std::string("0x10")) SendMessageA(item(IDC_IN_ADDRESS), WM_CHAR, static_cast<WPARAM>(c), 0);
    EXPECT_EQ(text(IDC_IN_ADDRESS), "0X10");
    BoxResponder responder(window, {IDOK});
    command(IDC_CALC);
    ASSERT_EQ(responder.seen().size(), 1u);
    EXPECT_EQ(responder.seen()[0].text, "No correct adress value");
    EXPECT_EQ(text(IDC_OUT_ADDRESS), "0");
}

}  // namespace
}  // namespace tollivan::testing

// The real dialog from the real template, driven through its controls.
#include "window_fixture.h"

#include <commctrl.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace tollivan::testing {
namespace {

struct TemplateControl {
    int id;
    const char* className;
    const char* text;  // nullptr: not checked
    LONG styleSet;     // bits that must be set
    LONG styleClear;   // bits that must be clear
};

constexpr LONG edit = WS_BORDER | WS_TABSTOP;

// In template order, which is also the creation and tab order.
const TemplateControl templateControls[] = {
    {IDC_BACKGROUND, "Static", nullptr, SS_BITMAP | WS_DISABLED, WS_TABSTOP},
    {IDC_GROUP_IN, "Button", "In", BS_GROUPBOX, 0},
    {IDC_IN_ADDRESS, "Edit", nullptr, edit | ES_RIGHT | ES_UPPERCASE | ES_AUTOHSCROLL, WS_DISABLED},
    {IDC_IN_INSTRUCTION, "Edit", nullptr, edit | ES_RIGHT | ES_UPPERCASE | ES_AUTOHSCROLL | WS_DISABLED, 0},
    {IDC_LABEL_OUT_ADDRESS, "Static", "Address", WS_GROUP, 0},
    {IDC_LABEL_INSTRUCTION, "Static", "Instruction", WS_GROUP, 0},
    {IDC_GROUP_OUT, "Button", "Out", BS_GROUPBOX, 0},
    {IDC_OUT_ADDRESS, "Edit", nullptr, edit | ES_RIGHT | ES_UPPERCASE | ES_AUTOHSCROLL, 0},
    {IDC_LABEL_IN_ADDRESS, "Static", "Address", WS_GROUP, 0},
    {IDC_CALC, "Button", "Calc", WS_TABSTOP, BS_DEFPUSHBUTTON},
    {IDC_GROUP_INDEX_LIST, "Button", "Index list", BS_GROUPBOX, 0},
    {IDC_INDEX_LIST, "ComboBox", nullptr, CBS_DROPDOWNLIST | WS_TABSTOP, CBS_SORT},  // the list part takes WS_VSCROLL
    {IDC_LABEL_SELECT_INDEX, "Static", "Select index", WS_GROUP, 0},
    {IDC_DELETE_INDEX, "Button", "Delete index", WS_TABSTOP, BS_DEFPUSHBUTTON},
    {IDC_SAVE_INDEX, "Button", "Save index", WS_TABSTOP, BS_DEFPUSHBUTTON},
    {IDC_GROUP_USER_INDEX, "Button", "User index", BS_GROUPBOX, 0},
    {IDC_INDEX_NAME, "Edit", "", edit | ES_AUTOHSCROLL, ES_UPPERCASE | ES_RIGHT},
    {IDC_INDEX_VALUE, "Edit", nullptr, edit | ES_RIGHT | ES_UPPERCASE | ES_AUTOHSCROLL, 0},
    {IDC_LABEL_INDEX_NAME, "Static", "Index name", WS_GROUP, 0},
    {IDC_LABEL_INDEX_VALUE, "Static", "User index", WS_GROUP, 0},
    {IDC_CLEAR_INDEX, "Button", "Clear index", WS_TABSTOP, BS_DEFPUSHBUTTON},
    {IDC_ADD_INDEX, "Button", "Add index", WS_TABSTOP, BS_DEFPUSHBUTTON},
    {IDC_GROUP_OPERATIONS, "Button", "Operations", BS_GROUPBOX, 0},
    {IDC_MODE_RAM_TO_EXE, "Button", "Get PSX-EXE address from RAM", BS_AUTORADIOBUTTON, WS_GROUP},
    {IDC_MODE_EXE_TO_RAM, "Button", "Get RAM address from PSX-EXE", BS_AUTORADIOBUTTON, WS_GROUP},
    {IDC_MODE_LOAD_STORE, "Button", "Get RAM address from load/store instruction", BS_AUTORADIOBUTTON, WS_GROUP},
    {IDC_MODE_CD_LBA, "Button", "Get LBA from CD image address", BS_AUTORADIOBUTTON, WS_GROUP},
    {IDC_GET_INDEX, "Button", "Get index", WS_TABSTOP, BS_DEFPUSHBUTTON},
    {IDC_COPY, "Button", "Copy", WS_TABSTOP, BS_DEFPUSHBUTTON},
    {IDC_CALC_COPY, "Button", "Calc && copy", WS_TABSTOP, BS_DEFPUSHBUTTON},
    {IDC_PASTE, "Button", "Paste", WS_TABSTOP, BS_DEFPUSHBUTTON},
};

TEST_F(DialogTest, TemplateHasEveryControlInOrderWithItsClassTextAndStyle) {
    char caption[64] = {};
    GetWindowTextA(window, caption, sizeof caption);
    EXPECT_STREQ(caption, "Tollivan");
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

    // The fallback layout resizes the radio buttons with HWND_TOP, which raises
    // each of them in turn to the top of the child order.
    std::vector<const TemplateControl*> expected;
    if (!dialog.bitmapLayout) {
        for (int id : {IDC_MODE_CD_LBA, IDC_MODE_LOAD_STORE, IDC_MODE_EXE_TO_RAM, IDC_MODE_RAM_TO_EXE})
            for (const TemplateControl& c : templateControls)
                if (c.id == id) expected.push_back(&c);
    }
    for (const TemplateControl& c : templateControls)
        if (dialog.bitmapLayout || c.className != std::string("Button") || (c.styleSet & BS_TYPEMASK) != BS_AUTORADIOBUTTON)
            expected.push_back(&c);
    ASSERT_EQ(expected.size(), std::size(templateControls));

    HWND child = GetWindow(window, GW_CHILD);
    for (const TemplateControl* control : expected) {
        const TemplateControl& c = *control;
        ASSERT_NE(child, nullptr) << "missing control " << c.id;
        EXPECT_EQ(GetDlgCtrlID(child), c.id);
        char className[32] = {};
        GetClassNameA(child, className, sizeof className);
        EXPECT_STRCASEEQ(className, c.className) << c.id;
        if (c.text != nullptr) {
            char controlText[64] = {};
            GetWindowTextA(child, controlText, sizeof controlText);
            EXPECT_STREQ(controlText, c.text) << c.id;
        }
        LONG style = GetWindowLongA(child, GWL_STYLE);
        // Edit controls trade their flat border for the sunken client edge.
        if (GetWindowLongA(child, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) style |= WS_BORDER;
        LONG typeMask = 0;
        if (std::strcmp(c.className, "Button") == 0) {
            typeMask = BS_TYPEMASK;
            EXPECT_EQ(style & typeMask, c.styleSet & typeMask) << c.id;
        }
        EXPECT_EQ(style & (c.styleSet & ~typeMask), c.styleSet & ~typeMask) << c.id;
        EXPECT_EQ(style & (c.styleClear & ~typeMask), 0) << c.id;
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr) << "a control more than the template lists";
}

TEST_F(DialogTest, ControlsSitWhereTheTemplatePutsThem) {
    const struct {
        int id;
        RECT units;  // left, top, width, height in dialog units
    } places[] = {
        {IDC_IN_ADDRESS, {50, 19, 40, 12}},   {IDC_OUT_ADDRESS, {167, 19, 45, 12}},
        {IDC_CALC_COPY, {167, 35, 45, 12}},   {IDC_INDEX_NAME, {58, 224, 173, 12}},
        {IDC_ADD_INDEX, {149, 263, 82, 12}},  {IDC_GROUP_USER_INDEX, {7, 211, 238, 73}},
    };
    for (const auto& p : places) {
        RECT expected = p.units;  // position and size are converted each on its own
        MapDialogRect(window, &expected);
        RECT actual{};
        GetWindowRect(item(p.id), &actual);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&actual), 2);
        EXPECT_EQ(actual.left, expected.left) << p.id;
        EXPECT_EQ(actual.top, expected.top) << p.id;
        EXPECT_EQ(actual.right - actual.left, expected.right) << p.id;
        EXPECT_EQ(actual.bottom - actual.top, expected.bottom) << p.id;
    }
    RECT client{0, 0, 252, 299};
    MapDialogRect(window, &client);
    RECT actualClient{};
    GetClientRect(window, &actualClient);
    EXPECT_EQ(actualClient.right, client.right);
}

TEST_F(DialogTest, StartsInTheRamToExeModeWithItsFirstTextsAndLimits) {
    for (int id : {IDC_IN_ADDRESS, IDC_IN_INSTRUCTION, IDC_OUT_ADDRESS, IDC_INDEX_VALUE}) EXPECT_EQ(text(id), "0") << id;
    EXPECT_EQ(text(IDC_INDEX_NAME), "");
    EXPECT_EQ(IsDlgButtonChecked(window, IDC_MODE_RAM_TO_EXE), BST_CHECKED);
    for (int id : {IDC_MODE_EXE_TO_RAM, IDC_MODE_LOAD_STORE, IDC_MODE_CD_LBA})
        EXPECT_EQ(IsDlgButtonChecked(window, id), BST_UNCHECKED) << id;
    EXPECT_FALSE(IsWindowEnabled(item(IDC_IN_INSTRUCTION)));
    EXPECT_TRUE(IsWindowEnabled(item(IDC_INDEX_LIST)));
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_INDEX_LIST, CB_GETCOUNT, 0, 0), 1);
    EXPECT_EQ(SendDlgItemMessageA(window, IDC_INDEX_LIST, CB_GETCURSEL, 0, 0), 0);
    char entry[64] = {};
    SendDlgItemMessageA(window, IDC_INDEX_LIST, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(entry));
    EXPECT_STREQ(entry, "Standard PSX-EXE index");
    const struct {
        int id;
        LRESULT limit;
    } limits[] = {{IDC_IN_ADDRESS, 8}, {IDC_IN_INSTRUCTION, 5}, {IDC_OUT_ADDRESS, 8},
                  {IDC_INDEX_VALUE, 8}, {IDC_INDEX_NAME, 46}};
    for (const auto& l : limits) EXPECT_EQ(SendDlgItemMessageA(window, l.id, EM_GETLIMITTEXT, 0, 0), l.limit) << l.id;
}

TEST_F(DialogTest, TypedLettersTurnUpperCaseAndStopAtTheLimit) {
    const struct {
        int id;
        const char* typed;
        const char* shown;
    } cases[] = {
        {IDC_IN_ADDRESS, "8001000012", "80010000"}, {IDC_IN_ADDRESS, "1a2b", "1A2B"},
        {IDC_INDEX_VALUE, "f800123456", "F8001234"}, {IDC_OUT_ADDRESS, "abc", "ABC"},
    };
    for (const auto& c : cases) {
        setText(c.id, "");
        for (const char* p = c.typed; *p; ++p) SendMessageA(item(c.id), WM_CHAR, static_cast<WPARAM>(*p), 0);
        EXPECT_EQ(text(c.id), c.shown) << c.typed;
    }
    setText(IDC_INDEX_NAME, "");
    for (char c : std::string("main.exe")) SendMessageA(item(IDC_INDEX_NAME), WM_CHAR, c, 0);
    EXPECT_EQ(text(IDC_INDEX_NAME), "main.exe");
}

// Runs in both layouts: each box with a limit takes that many characters of
// any width, typed key by key, and not one more.
class EditBoxTest : public DialogTest {};

TEST_F(EditBoxTest, EveryLimitedBoxTakesItsLimitOfWideLetters) {
    const struct {
        int id;
        std::size_t limit;
        int mode;  // one in which the box is enabled
    } boxes[] = {{IDC_IN_ADDRESS, 8, IDC_MODE_RAM_TO_EXE},  {IDC_IN_INSTRUCTION, 5, IDC_MODE_LOAD_STORE},
                 {IDC_OUT_ADDRESS, 8, IDC_MODE_RAM_TO_EXE}, {IDC_INDEX_VALUE, 8, IDC_MODE_RAM_TO_EXE},
                 {IDC_INDEX_NAME, 46, IDC_MODE_RAM_TO_EXE}};
    for (const auto& box : boxes) {
        SendMessageA(item(box.mode), BM_CLICK, 0, 0);
        ASSERT_TRUE(IsWindowEnabled(item(box.id))) << box.id;
        for (char letter : {'W', 'F', 'M'}) {
            setText(box.id, "");
            for (std::size_t i = 0; i <= box.limit; ++i) SendMessageA(item(box.id), WM_CHAR, static_cast<WPARAM>(letter), 0);
            EXPECT_EQ(text(box.id), std::string(box.limit, letter)) << "box " << box.id << ", letter " << letter;
        }
    }
}

TEST_F(DialogTest, FontMetricsSelectTheLayout) {
    RECT client{};
    GetClientRect(window, &client);
    RECT picture{};
    GetWindowRect(item(IDC_BACKGROUND), &picture);
    const bool fits = picture.right - picture.left == client.right && picture.bottom - picture.top == client.bottom;
    EXPECT_EQ(dialog.bitmapLayout, fits);
    EXPECT_EQ(picture.right - picture.left, 378);  // the bitmap's own size
    EXPECT_EQ(picture.bottom - picture.top, 486);
    if (fits) GTEST_SKIP() << "this display selects the picture layout";
    // Wine's dialog font: the fallback layout at full height, without a maximize box.
    EXPECT_FALSE(IsWindowVisible(item(IDC_BACKGROUND)));
    for (int id : {IDC_GROUP_IN, IDC_GROUP_OUT, IDC_GROUP_INDEX_LIST, IDC_GROUP_OPERATIONS, IDC_GROUP_USER_INDEX,
                   IDC_LABEL_IN_ADDRESS, IDC_LABEL_OUT_ADDRESS, IDC_LABEL_INSTRUCTION, IDC_LABEL_SELECT_INDEX,
                   IDC_LABEL_INDEX_NAME, IDC_LABEL_INDEX_VALUE})
        EXPECT_TRUE(IsWindowVisible(item(id))) << id;
    RECT radioUnits{0, 0, 8, 8};
    MapDialogRect(window, &radioUnits);
    for (int id : {IDC_MODE_RAM_TO_EXE, IDC_MODE_EXE_TO_RAM, IDC_MODE_LOAD_STORE, IDC_MODE_CD_LBA}) {
        RECT radio{};
        GetWindowRect(item(id), &radio);
        EXPECT_EQ(radio.right - radio.left, radioUnits.right + 260) << id;
        EXPECT_EQ(radio.bottom - radio.top, radioUnits.bottom) << id;
    }
    EXPECT_FALSE(GetWindowLongA(window, GWL_STYLE) & WS_MAXIMIZEBOX);
    RECT units{0, 0, 252, 299};
    MapDialogRect(window, &units);
    EXPECT_EQ(client.bottom, units.bottom);
}

TEST_F(DialogTest, CalcThroughTheRealControls) {
    const struct {
        int mode;
        const char* address;
        const char* instruction;  // nullptr: not in load/store mode
        const char* output;
    } cases[] = {
        {IDC_MODE_RAM_TO_EXE, "80010000", nullptr, "800"},
        {IDC_MODE_EXE_TO_RAM, "800", nullptr, "80010000"},
        {IDC_MODE_LOAD_STORE, "80010000", "FFF0", "8000fff0"},
        {IDC_MODE_CD_LBA, "2EE00000", nullptr, "334367"},
    };
    for (const auto& c : cases) {
        SendMessageA(item(c.mode), BM_CLICK, 0, 0);
        EXPECT_EQ(IsDlgButtonChecked(window, c.mode), BST_CHECKED);
        EXPECT_EQ(IsWindowEnabled(item(IDC_IN_INSTRUCTION)) != FALSE, c.instruction != nullptr);
        setText(IDC_IN_ADDRESS, c.address);
        if (c.instruction) setText(IDC_IN_INSTRUCTION, c.instruction);
        SendMessageA(item(IDC_CALC), BM_CLICK, 0, 0);
        // The box has the upper-case style; Wine applies it to set texts too.
        EXPECT_STRCASEEQ(text(IDC_OUT_ADDRESS).c_str(), c.output) << c.address;
    }
}

TEST_F(DialogTest, CalcAndCopyPutsTheResultOnTheClipboard) {
    setText(IDC_IN_ADDRESS, "80010000");
    SendMessageA(item(IDC_CALC_COPY), BM_CLICK, 0, 0);
    EXPECT_EQ(text(IDC_OUT_ADDRESS), "800");
    EXPECT_EQ(clipboardText(), "800");
    EXPECT_FALSE(dialog.session.resultReady);
    command(IDM_CLEAR_OUTPUT);
    command(IDC_COPY);
    EXPECT_EQ(clipboardText(), "");
}

TEST_F(DialogTest, CopyWhileAnotherProgramKeepsTheClipboardSaysSo) {
    putClipboardText("before");
    setText(IDC_IN_ADDRESS, "80010000");
    setText(IDC_OUT_ADDRESS, "800");
    // Another thread stands for the other program: it holds the clipboard open
    // until Copy has given up.
    HANDLE opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        const bool held = OpenClipboard(nullptr) != FALSE;
        SetEvent(opened);
        WaitForSingleObject(release, INFINITE);
        if (held) CloseClipboard();
    });
    WaitForSingleObject(opened, INFINITE);
    std::vector<SeenBox> boxes;
    {
        BoxResponder responder(window, {IDOK, IDOK});
        command(IDC_COPY);
        SendMessageA(item(IDC_CALC_COPY), BM_CLICK, 0, 0);
        boxes = responder.seen();
    }
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
    ASSERT_EQ(boxes.size(), 2u);
    for (const SeenBox& box : boxes) {
        EXPECT_EQ(box.caption, "Error...");
        EXPECT_EQ(box.text, "Clipboard error");
    }
    EXPECT_EQ(clipboardText(), "before");
    EXPECT_FALSE(dialog.session.resultReady);
}

TEST_F(DialogTest, PasteTakesTheClipboardTextOrShowsWhyNot) {
    putClipboardText("1A2B");
    command(IDC_PASTE);
    EXPECT_EQ(text(IDC_IN_ADDRESS), "1A2B");

    {
        // One responder at a time: a second one could answer the first one's box.
        putClipboardText("123456789");
        BoxResponder responder(window, {IDOK});
        command(IDC_PASTE);
        EXPECT_EQ(text(IDC_IN_ADDRESS), "1A2B");
        const auto boxes = responder.seen();
        ASSERT_EQ(boxes.size(), 1u) << "the input field took '" << text(IDC_IN_ADDRESS) << "'";
        EXPECT_EQ(boxes[0].caption, "Error...");
        EXPECT_EQ(boxes[0].text, "Clipboard data is too large");
    }
    // The clipboard was closed on the way out: it can be opened at once.
    putClipboardNonText();
    BoxResponder second(window, {IDOK});
    command(IDC_PASTE);
    ASSERT_EQ(second.seen().size(), 1u) << "the input field took '" << text(IDC_IN_ADDRESS) << "'";
    EXPECT_EQ(second.seen()[0].text, "Clipboard don't have the text data");
}

TEST_F(DialogTest, ARefusedCalcShowsItsErrorBoxAndKeepsTheOutput) {
    setText(IDC_IN_ADDRESS, "80010000");
    command(IDC_CALC);
    setText(IDC_IN_ADDRESS, "G");
    BoxResponder responder(window, {IDOK});
    command(IDC_CALC);
    const auto boxes = responder.seen();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error...");
    EXPECT_EQ(boxes[0].text, "No correct adress value");
    EXPECT_EQ(text(IDC_OUT_ADDRESS), "800");
    EXPECT_EQ(dialog.globalError.inputValue, 0u);
    // The dialog goes on: the next Calc works.
    setText(IDC_IN_ADDRESS, "80010010");
    command(IDC_CALC);
    EXPECT_EQ(text(IDC_OUT_ADDRESS), "810");
}

TEST_F(DialogTest, SystemMenuEndsWithAboutASeparatorAndClose) {
    HMENU menu = GetSystemMenu(window, FALSE);
    const int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 3);
    char itemText[32] = {};
    GetMenuStringA(menu, static_cast<UINT>(count - 3), itemText, sizeof itemText, MF_BYPOSITION);
    EXPECT_STREQ(itemText, "About");
    EXPECT_EQ(GetMenuItemID(menu, count - 3), static_cast<UINT>(IDM_ABOUT));
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoA(menu, static_cast<UINT>(count - 2), TRUE, &info);
    EXPECT_TRUE(info.fType & MFT_SEPARATOR);
    // Close on Windows; Wine adds an item of its own at the end.
    EXPECT_NE(GetMenuItemID(menu, count - 1), static_cast<UINT>(IDM_ABOUT));

    BoxResponder responder(window, {IDOK, IDOK});
    SendMessageA(window, WM_SYSCOMMAND, IDM_ABOUT, 0);
    SendMessageA(window, WM_HELP, 0, 0);
    const auto boxes = responder.seen();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "About...");
    EXPECT_EQ(boxes[0].text, MainDialog::aboutText());
    EXPECT_EQ(boxes[1].caption, "About...");
    EXPECT_EQ(dialog.aboutBoxArmed, 1u);
}

TEST_F(DialogTest, MaximizeTwiceReturnsToTheFormerHeight) {
    const RECT before = frame();
    SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    RECT grown = frame();
    EXPECT_EQ(grown.bottom - grown.top, before.bottom - before.top + 150);
    EXPECT_EQ(grown.left, before.left);
    EXPECT_EQ(grown.top, before.top);
    EXPECT_TRUE(dialog.viewExpanded);
    SendMessageA(window, WM_SYSCOMMAND, 0xF032, 0);  // caption double-click
    EXPECT_EQ(frame().bottom, grown.bottom);
    SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(frame().bottom - frame().top, before.bottom - before.top);
    EXPECT_FALSE(dialog.viewExpanded);
}

TEST_F(DialogTest, MaximizeWhileMinimizedChangesNothing) {
    ShowWindow(window, SW_MINIMIZE);
    pump();
    if (frame().bottom >= 1) GTEST_SKIP() << "this window manager keeps minimized windows on screen";
    const RECT before = frame();
    SendMessageA(window, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    EXPECT_EQ(frame().bottom, before.bottom);
    EXPECT_FALSE(dialog.viewExpanded);
}

TEST_F(DialogTest, EnterAndUnknownCommandsDoNothing) {
    BoxResponder responder(window, {});
    setText(IDC_IN_ADDRESS, "80010000");
    for (int id : {IDOK, 1999, IDC_IN_ADDRESS}) command(id);
    SendMessageA(item(IDC_IN_ADDRESS), WM_KEYDOWN, VK_RETURN, 0);
    pump();
    EXPECT_EQ(text(IDC_OUT_ADDRESS), "0");
    EXPECT_TRUE(responder.seen().empty());
    EXPECT_TRUE(IsWindow(window));
}

TEST(ContextMenuTest, MenuResourceHoldsTheCommandsInOrder) {
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_CONTEXT_MENU));
    ASSERT_NE(menu, nullptr);
    HMENU popup = GetSubMenu(menu, 0);
    ASSERT_NE(popup, nullptr);
    const struct {
        UINT id;
        const char* text;
    } items[] = {{IDC_CALC, "Calculate"}, {IDC_CALC_COPY, "Calc && copy"}, {0, nullptr},
                 {IDC_COPY, "Copy result"}, {IDC_PASTE, "Paste to input"}, {0, nullptr},
                 {IDM_CLEAR_INPUT, "Clear input"}, {IDM_CLEAR_OUTPUT, "Clear output"}};
    ASSERT_EQ(GetMenuItemCount(popup), 8);
    for (int i = 0; i < 8; ++i) {
        MENUITEMINFOA info{};
        char itemText[32] = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING | MIIM_STATE;
        info.dwTypeData = itemText;
        info.cch = sizeof itemText;
        ASSERT_TRUE(GetMenuItemInfoA(popup, static_cast<UINT>(i), TRUE, &info));
        if (items[i].text == nullptr) {
            EXPECT_TRUE(info.fType & MFT_SEPARATOR) << i;
            continue;
        }
        EXPECT_EQ(info.wID, items[i].id) << i;
        EXPECT_STREQ(itemText, items[i].text) << i;
        EXPECT_EQ(info.fState & (MFS_GRAYED | MFS_CHECKED), 0u) << i;
    }
    DestroyMenu(menu);
}

}  // namespace
}  // namespace tollivan::testing

// The dialog's handlers driven through the in-memory services: modes, Calc,
// the clipboard commands, the error guard and the About box.
#include "dialog/main_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "dialog/resources/resource.h"
#include "tests/support/memory_services.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::MemoryServices;

class MainDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui.onCommand = [this](int command) { dialog.dispatchCommand(command, 0); };
        dialog.attach(ui);
        dialog.startUp((std::filesystem::temp_directory_path() / "tollivan-no-such-dir" / "user.ind").string());
    }

    void calcWith(const std::string& address) {
        ui.texts[IDC_IN_ADDRESS] = address;
        dialog.dispatchCommand(IDC_CALC, 0);
    }

    MemoryServices ui;
    MainDialog dialog;
};

TEST_F(MainDialogTest, StartsWithZerosAndTheStandardEntrySelected) {
    for (int id : {IDC_IN_ADDRESS, IDC_IN_INSTRUCTION, IDC_OUT_ADDRESS, IDC_INDEX_VALUE}) EXPECT_EQ(ui.texts[id], "0");
    EXPECT_EQ(ui.listItems, std::vector<std::string>{"Standard PSX-EXE index"});
    EXPECT_EQ(ui.listSelected, 0);
    EXPECT_EQ(dialog.session.selectedIndexValue, 0xF800u);
    EXPECT_EQ(dialog.session.currentOperation, &dialog.operations.operationAt(0));
    EXPECT_TRUE(ui.messages.empty());
}

struct CalcCase {
    int mode;
    const char* address;
    const char* instruction;
    const char* output;   // nullptr: refused
    const char* message;  // the refusal's message
};
void PrintTo(const CalcCase& c, std::ostream* out) {
    *out << "mode " << c.mode << ", \"" << c.address << "\", \"" << c.instruction << '"';
}

class CalcFlowTest : public MainDialogTest, public ::testing::WithParamInterface<CalcCase> {};

TEST_P(CalcFlowTest, WritesTheResultInTheModesRadixOrShowsTheRefusal) {
    const CalcCase& c = GetParam();
    dialog.dispatchCommand(c.mode, 0);
    ui.texts[IDC_OUT_ADDRESS] = "before";
    ui.texts[IDC_IN_INSTRUCTION] = c.instruction;
    calcWith(c.address);
    if (c.output != nullptr) {
        EXPECT_EQ(ui.texts[IDC_OUT_ADDRESS], c.output);
        EXPECT_TRUE(dialog.session.resultReady);
        EXPECT_TRUE(ui.errors().empty());
        EXPECT_EQ(dialog.session.currentOperation->storedValue(), 0u);  // inputs cleared
    } else {
        EXPECT_EQ(ui.texts[IDC_OUT_ADDRESS], "before");
        EXPECT_FALSE(dialog.session.resultReady);
        EXPECT_EQ(ui.errors(), std::vector<std::string>{c.message});
    }
    // Every record is clear after the report.
    EXPECT_EQ(errorMessage(dialog.globalError), nullptr);
    EXPECT_EQ(errorMessage(dialog.session.currentOperation->errorRecord()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CalcFlowTest,
    ::testing::Values(
        CalcCase{IDC_MODE_RAM_TO_EXE, "80010000", "", "800", nullptr},
        CalcCase{IDC_MODE_RAM_TO_EXE, "", "", nullptr, "Index is more than address"},
        CalcCase{IDC_MODE_RAM_TO_EXE, "80200000", "", nullptr, "Input adress out of PSX ram"},
        CalcCase{IDC_MODE_RAM_TO_EXE, "G", "", nullptr, "No correct adress value"},
        CalcCase{IDC_MODE_RAM_TO_EXE, "0X10", "", nullptr, "No correct adress value"},
        CalcCase{IDC_MODE_EXE_TO_RAM, "800", "", "80010000", nullptr},
        CalcCase{IDC_MODE_EXE_TO_RAM, "1F0800", "", nullptr, "Result value is too large"},
        CalcCase{IDC_MODE_LOAD_STORE, "80010000", "FFF0", "8000fff0", nullptr},
        CalcCase{IDC_MODE_LOAD_STORE, "80010000", "-10", "8000fff0", nullptr},
        CalcCase{IDC_MODE_LOAD_STORE, "80010000", "G", nullptr, "No correct instruction index value"},
        // The address is checked before the instruction.
        CalcCase{IDC_MODE_LOAD_STORE, "X", "G", nullptr, "No correct adress value"},
        CalcCase{IDC_MODE_LOAD_STORE, "90000000", "0", nullptr, "Adress is too large"},
        // The instruction field is read with at most 5 characters.
        CalcCase{IDC_MODE_LOAD_STORE, "80010000", "00010G", "80010010", nullptr},
        CalcCase{IDC_MODE_CD_LBA, "4704", "", "7", nullptr},
        CalcCase{IDC_MODE_CD_LBA, "2EE00000", "", "334367", nullptr},
        CalcCase{IDC_MODE_CD_LBA, "", "", nullptr, "Adress is too small"},
        CalcCase{IDC_MODE_CD_LBA, "2EE00001", "", nullptr, "Adress is too large"}));

TEST_F(MainDialogTest, CalcReadsAtMostEightCharacters) {
    calcWith("800100009");
    EXPECT_EQ(ui.texts[IDC_OUT_ADDRESS], "800");
}

TEST_F(MainDialogTest, ModeChangesSetControlsTextsAndKeepTheAddress) {
    struct Expect {
        int mode;
        bool indexControls;
        bool instruction;
        bool clearsIndexFields;
    };
    const Expect modes[] = {{IDC_MODE_LOAD_STORE, false, true, true},
                            {IDC_MODE_EXE_TO_RAM, true, false, false},
                            {IDC_MODE_CD_LBA, false, false, true},
                            {IDC_MODE_RAM_TO_EXE, true, false, false}};
    for (const Expect& m : modes) {
        ui.texts[IDC_IN_ADDRESS] = "1234";
        ui.texts[IDC_IN_INSTRUCTION] = "77";
        ui.texts[IDC_OUT_ADDRESS] = "99";
        ui.texts[IDC_INDEX_NAME] = "name";
        ui.texts[IDC_INDEX_VALUE] = "F800";
        dialog.session.resultReady = true;
        dialog.dispatchCommand(m.mode, 0);
        for (int id : {IDC_DELETE_INDEX, IDC_GET_INDEX, IDC_ADD_INDEX, IDC_SAVE_INDEX, IDC_CLEAR_INDEX,
                       IDC_INDEX_NAME, IDC_INDEX_VALUE, IDC_INDEX_LIST})
            EXPECT_EQ(ui.isEnabled(id), m.indexControls) << m.mode << " " << id;
        EXPECT_EQ(ui.isEnabled(IDC_IN_INSTRUCTION), m.instruction);
        EXPECT_EQ(dialog.session.instructionMode, m.instruction);
        EXPECT_EQ(dialog.session.outputRadix, m.mode == IDC_MODE_CD_LBA ? 10u : 16u);
        EXPECT_EQ(ui.texts[IDC_IN_ADDRESS], "1234");
        EXPECT_EQ(ui.texts[IDC_IN_INSTRUCTION], "0");
        EXPECT_EQ(ui.texts[IDC_OUT_ADDRESS], "0");
        EXPECT_EQ(ui.texts[IDC_INDEX_NAME], m.clearsIndexFields ? "" : "name");
        EXPECT_EQ(ui.texts[IDC_INDEX_VALUE], m.clearsIndexFields ? "0" : "F800");
        EXPECT_TRUE(dialog.session.resultReady);
    }
}

TEST_F(MainDialogTest, CalcAndCopyCopiesOnlyAfterASuccessfulCalcSinceTheLastOne) {
    calcWith("80010000");
    ui.texts[IDC_IN_ADDRESS] = "G";
    dialog.dispatchCommand(IDC_CALC_COPY, 0);  // its Calc fails: the earlier result is copied
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"No correct adress value"});
    EXPECT_EQ(ui.clipboardWrites, std::vector<std::string>{"800"});
    dialog.dispatchCommand(IDC_CALC_COPY, 0);  // fails again: nothing is copied
    EXPECT_EQ(ui.errors().size(), 2u);
    EXPECT_EQ(ui.clipboardWrites.size(), 1u);
    EXPECT_FALSE(dialog.session.resultReady);
    calcWith("80010010");
    dialog.session.resultReady = false;
    ui.texts[IDC_IN_ADDRESS] = "80010020";
    dialog.dispatchCommand(IDC_CALC_COPY, 0);
    EXPECT_EQ(ui.clipboardWrites.back(), "820");
    EXPECT_EQ(ui.sentCommands, (std::vector<int>{IDC_CALC, IDC_CALC, IDC_CALC}));
}

TEST_F(MainDialogTest, CopyTakesWhateverTheOutputShows) {
    dialog.dispatchCommand(IDC_MODE_CD_LBA, 0);
    dialog.dispatchCommand(IDC_COPY, 0);
    dialog.dispatchCommand(IDM_CLEAR_OUTPUT, 0);
    dialog.dispatchCommand(IDC_COPY, 0);
    ui.texts[IDC_OUT_ADDRESS] = "123456789";
    dialog.dispatchCommand(IDC_COPY, 0);
    EXPECT_EQ(ui.clipboardWrites, (std::vector<std::string>{"0", "", "12345678"}));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(MainDialogTest, CopyTriesABusyClipboardForAboutATenthOfASecondThenSaysSo) {
    calcWith("80010000");
    const struct {
        int busyTries;  // tries that find the clipboard held by another program
        bool placed;
    } cases[] = {{0, true}, {3, true}, {1000, false}};
    for (int command : {IDC_COPY, IDC_CALC_COPY}) {
        for (const auto& c : cases) {
            ui.clipboardWrites.clear();
            ui.messages.clear();
            ui.clipboardTries = 0;
            ui.clipboardWaitMilliseconds = 0;
            ui.clipboardBusyTries = c.busyTries;
            dialog.dispatchCommand(command, 0);
            if (c.placed) {
                EXPECT_EQ(ui.clipboardWrites, std::vector<std::string>{"800"}) << c.busyTries;
                EXPECT_EQ(ui.clipboardTries, c.busyTries + 1);
                EXPECT_TRUE(ui.messages.empty());
            } else {
                EXPECT_TRUE(ui.clipboardWrites.empty());
                EXPECT_EQ(ui.errors(), std::vector<std::string>{"Clipboard error"}) << command;
                EXPECT_GE(ui.clipboardTries, 3);
                EXPECT_GE(ui.clipboardWaitMilliseconds, 75);
                EXPECT_LE(ui.clipboardWaitMilliseconds, 150);
            }
            EXPECT_EQ(ui.clipboardWaitMilliseconds > 0, c.busyTries > 0);
            EXPECT_EQ(dialog.globalError.clipboard, 0u);
            if (command == IDC_CALC_COPY) {
                EXPECT_FALSE(dialog.session.resultReady) << "Calc && copy copies a result once, placed or not";
            }
        }
    }
}

TEST_F(MainDialogTest, ClearInputAndOutputTouchOnlyTheirField) {
    ui.texts[IDC_IN_ADDRESS] = "12";
    ui.texts[IDC_IN_INSTRUCTION] = "34";
    ui.texts[IDC_OUT_ADDRESS] = "56";
    dialog.dispatchCommand(IDM_CLEAR_INPUT, 0);
    EXPECT_EQ(ui.texts[IDC_IN_ADDRESS], "");
    EXPECT_EQ(ui.texts[IDC_IN_INSTRUCTION], "34");
    EXPECT_EQ(ui.texts[IDC_OUT_ADDRESS], "56");
    dialog.dispatchCommand(IDM_CLEAR_OUTPUT, 0);
    EXPECT_EQ(ui.texts[IDC_OUT_ADDRESS], "");
    EXPECT_EQ(ui.texts[IDC_IN_INSTRUCTION], "34");
}

TEST_F(MainDialogTest, PastePutsTheTextUnchangedOrShowsWhyNot) {
    const struct {
        std::optional<std::string> clipboard;
        bool fails;
        const char* field;    // the input field afterwards
        const char* message;  // nullptr: no error
    } cases[] = {
        {std::string("12345678"), false, "12345678", nullptr},
        {std::string(" 1A2 \r\n"), false, " 1A2 \r\n", nullptr},
        {std::string(""), false, "", nullptr},
        {std::string("123456789"), false, "keep", "Clipboard data is too large"},
        {std::string(1 << 20, '7'), false, "keep", "Clipboard data is too large"},
        {std::nullopt, false, "keep", "Clipboard don't have the text data"},
        {std::string("1"), true, "keep", "Clipboard error"},
    };
    for (const auto& c : cases) {
        ui.messages.clear();
        ui.texts[IDC_IN_ADDRESS] = "keep";
        ui.clipboard = c.clipboard;
        ui.clipboardFails = c.fails;
        dialog.dispatchCommand(IDC_PASTE, 0);
        EXPECT_EQ(ui.texts[IDC_IN_ADDRESS], c.field);
        if (c.message) EXPECT_EQ(ui.errors(), std::vector<std::string>{c.message});
        else EXPECT_TRUE(ui.messages.empty());
        EXPECT_EQ(dialog.globalError.clipboard, 0u);
        // Nine bytes decide; a huge text is never copied whole.
        EXPECT_LE(ui.longestClipboardRead, 9u);
    }
}

TEST_F(MainDialogTest, AnOldCodeIsNotShownWithALaterFailure) {
    calcWith("80000100");  // "Index is more than address" in the conversion's own record
    dialog.dispatchCommand(IDC_MODE_CD_LBA, 0);
    calcWith("1");
    dialog.dispatchCommand(IDC_MODE_RAM_TO_EXE, 0);
    calcWith("80010000");
    EXPECT_EQ(ui.errors(), (std::vector<std::string>{"Index is more than address", "Adress is too small"}));
    EXPECT_EQ(ui.texts[IDC_OUT_ADDRESS], "800");
}

TEST_F(MainDialogTest, ErrorGuardShowsUnknownErrorAndClearsEveryRecord) {
    dialog.globalError.exeFile = 4;
    dialog.indexList.errorRecordRef().userIndex = 1;
    dialog.session.currentOperation->setInputs(0, 0xFFFFFFFF);
    EXPECT_FALSE(dialog.guarded([] { throw std::runtime_error("boom"); }));
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Unknown error"});
    EXPECT_EQ(errorMessage(dialog.globalError), nullptr);
    EXPECT_EQ(errorMessage(dialog.indexList.errorRecord()), nullptr);

    // A record that holds no known code shows nothing and is still cleared.
    error unknown;
    unknown.undef1 = 2;
    dialog.globalError.undef1 = 2;
    dialog.reportError(unknown);
    EXPECT_EQ(ui.errors().size(), 1u);
    EXPECT_EQ(dialog.globalError.undef1, 0u);
    EXPECT_TRUE(dialog.guarded([] {}));
}

TEST_F(MainDialogTest, IndexListReactsToSelectionChangesOnly) {
    ui.texts[IDC_INDEX_NAME] = "mine";
    ui.texts[IDC_INDEX_VALUE] = "100";
    dialog.dispatchCommand(IDC_ADD_INDEX, 0);
    ui.listSelected = 1;
    dialog.dispatchCommand(IDC_INDEX_LIST, 7);  // CBN_DROPDOWN
    EXPECT_EQ(dialog.session.selectedIndexValue, 0xF800u);
    dialog.dispatchCommand(IDC_INDEX_LIST, 1);  // CBN_SELCHANGE
    EXPECT_EQ(dialog.session.selectedIndexValue, 0x100u);
    calcWith("80000100");
    EXPECT_EQ(ui.texts[IDC_OUT_ADDRESS], "0");
}

TEST_F(MainDialogTest, AboutBoxShowsItsTextOnceAtATime) {
    dialog.showAboutBox();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].caption, "About...");
    EXPECT_EQ(ui.messages[0].text,
              "Tollivan  \n            v" TOLLIVAN_VERSION "  \n     by the Tollivan developers \n     tollivan.invalid");
    EXPECT_EQ(dialog.aboutBoxArmed, 1u);
    ui.noticeShown = false;  // the box could not be shown: no later request shows one
    dialog.showAboutBox();
    dialog.showAboutBox();
    EXPECT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(dialog.aboutBoxArmed, 0u);
}

class DropTest : public MainDialogTest {
protected:
    void SetUp() override {
        MainDialogTest::SetUp();
        std::ofstream(folder.path() / "MAIN.EXE", std::ios::binary)
            << testing::psxExeHeader(testing::psxExeIdentifier, 0x80010000, 31);
        ui.texts[IDC_INDEX_NAME] = "typed";
        ui.texts[IDC_INDEX_VALUE] = "1";
    }
    testing::TempFolder folder{"tollivan-drop"};
};

TEST_F(DropTest, AValidDropFillsTheFieldsAndOpensOnlyTheCollapsedPictureLayout) {
    const struct {
        bool bitmapLayout;
        bool expanded;
        int maximizeRequests;
    } cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}};
    for (const auto& c : cases) {
        ui.maximizeRequests = 0;
        dialog.bitmapLayout = c.bitmapLayout;
        dialog.viewExpanded = c.expanded;
        dialog.dropFile((folder.path() / "MAIN.EXE").string());
        EXPECT_EQ(ui.texts[IDC_INDEX_VALUE], "f800");
        EXPECT_EQ(ui.maximizeRequests, c.maximizeRequests);
    }
    EXPECT_EQ(ui.beeps, std::vector<Beep>(3, Beep::standard));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(DropTest, AFailedDropBeepsShowsTheErrorAndLeavesTheViewAlone) {
    dialog.bitmapLayout = true;
    dialog.dropFile(folder.path().string());
    EXPECT_EQ(ui.beeps, std::vector<Beep>{Beep::standard});
    EXPECT_EQ(ui.errors(), std::vector<std::string>{"Can't open exe file"});
    EXPECT_EQ(ui.maximizeRequests, 0);
    EXPECT_EQ(ui.texts[IDC_INDEX_NAME], "typed");
    EXPECT_EQ(ui.texts[IDC_INDEX_VALUE], "1");
    EXPECT_EQ(dialog.exeFile.path, folder.path().string());
    EXPECT_EQ(errorMessage(dialog.globalError), nullptr);
}

}  // namespace
}  // namespace tollivan

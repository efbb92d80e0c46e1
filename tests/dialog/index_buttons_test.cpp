#include "dialog/index_buttons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/resources/resource.h"
#include "tests/support/memory_services.h"

namespace tollivan {
namespace {

using testing::MemoryServices;

// A dialog after start-up with user entries "u1" (value 0x100), "u2" (0x200), ...
class IndexCommandsTest : public ::testing::Test {
protected:
    void startWith(int userEntries) {
        for (int i = 1; i <= userEntries; ++i)
            list.add("u" + std::to_string(i), std::to_string(i * 100));
        list.setChanged(false);
        fillIndexList(ui, list, session, list.size());
    }

    std::vector<std::string> listNames() const {
        std::vector<std::string> names;
        for (const IndexEntry& e : list.entries()) names.push_back(e.name);
        return names;
    }

    MemoryServices ui;
    IndexList list;
    OperationSet operations;
    CalcSession session{operations};
    error globalError;
};

TEST_F(IndexCommandsTest, FillShowsEveryEntryAndSelectsTheStandardOne) {
    session.selectedIndexValue = 0x1234;
    list.add("one", "1");
    list.add("two", "2");
    fillIndexList(ui, list, session, list.size());
    EXPECT_EQ(ui.listItems, (std::vector<std::string>{"Standard PSX-EXE index", "one", "two"}));
    EXPECT_EQ(ui.listSelected, 0);
    EXPECT_EQ(session.selectedIndexValue, 0xF800u);
}

TEST_F(IndexCommandsTest, SelectionMakesTheEntryValueTheIndexInUse) {
    startWith(3);
    ui.texts[IDC_INDEX_NAME] = "typed";
    ui.texts[IDC_INDEX_VALUE] = "ABC";
    const struct {
        int selection;
        std::uint32_t value;
    } cases[] = {{2, 0x200}, {3, 0x300}, {0, 0xF800}, {1, 0x100}};
    for (const auto& c : cases) {
        ui.selectListItem(IDC_INDEX_LIST, c.selection);
        selectIndex(ui, list, session);
        EXPECT_EQ(session.selectedIndexValue, c.value) << c.selection;
    }
    EXPECT_EQ(ui.texts[IDC_INDEX_NAME], "typed");
    EXPECT_EQ(ui.texts[IDC_INDEX_VALUE], "ABC");
}

TEST_F(IndexCommandsTest, AddAppendsTheNameBeepsAndLeavesSelectionAndBoxes) {
    startWith(1);
    ui.selectListItem(IDC_INDEX_LIST, 1);
    selectIndex(ui, list, session);
    ui.texts[IDC_INDEX_NAME] = "game.exe";
    ui.texts[IDC_INDEX_VALUE] = "F800";

    addIndex(ui, list);

    EXPECT_EQ(ui.listItems.back(), "game.exe");
    EXPECT_EQ(ui.listItems.size(), 3u);
    EXPECT_EQ(ui.beeps, std::vector<Beep>{Beep::asterisk});
    EXPECT_EQ(ui.listSelected, 1);
    EXPECT_EQ(session.selectedIndexValue, 0x100u);
    EXPECT_EQ(ui.texts[IDC_INDEX_NAME], "game.exe");
    EXPECT_EQ(ui.texts[IDC_INDEX_VALUE], "F800");
    EXPECT_EQ(list.lines().back(), "F800 game.exe");
    EXPECT_TRUE(list.isChanged());
}

TEST_F(IndexCommandsTest, AddCutsTheBoxTextsTo46And8Characters) {
    startWith(0);
    const std::string longName = std::string(46, 'a') + "_tail.exe";
    ui.texts[IDC_INDEX_NAME] = longName;
    ui.texts[IDC_INDEX_VALUE] = "123456789";
    addIndex(ui, list);
    EXPECT_EQ(ui.listItems.back(), longName.substr(0, 46));
    EXPECT_EQ(list.at(1).value, 0x12345678u);
    EXPECT_EQ(list.lines().back(), "12345678 " + longName.substr(0, 46));
}

TEST_F(IndexCommandsTest, RefusedAddThrowsAndLeavesTheDialogAlone) {
    startWith(1);
    const struct {
        const char* name;
        const char* value;
        std::uint32_t code;
    } cases[] = {{"", "", 1}, {"", "1", 2}, {"  ", "1", 2}, {"u1", "G", 4}, {"new", "G", 3}};
    for (const auto& c : cases) {
        ui.texts[IDC_INDEX_NAME] = c.name;
        ui.texts[IDC_INDEX_VALUE] = c.value;
        try {
            addIndex(ui, list);
            ADD_FAILURE() << "accepted '" << c.name << "' '" << c.value << "'";
        } catch (const error& e) {
            EXPECT_EQ(e.userIndex, c.code) << c.name << " / " << c.value;
        }
        list.clearError();
    }
    EXPECT_EQ(ui.listItems.size(), 2u);
    EXPECT_TRUE(ui.beeps.empty());
    EXPECT_EQ(list.size(), 2u);
}

struct DeleteCase {
    int userEntries;
    int selected;
    int selectedAfter;
    std::uint32_t valueAfter;
    std::vector<std::string> namesAfter;
};
void PrintTo(const DeleteCase& c, std::ostream* out) {
    *out << "position " << c.selected << " of " << c.userEntries;
}

class DeleteIndexTest : public IndexCommandsTest,
                        public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteIndexTest, RemovesTheSelectedEntryAndSelectsTheOneBefore) {
    const DeleteCase& c = GetParam();
    startWith(c.userEntries);
    ui.selectListItem(IDC_INDEX_LIST, c.selected);
    selectIndex(ui, list, session);

    deleteIndex(ui, list, session, globalError);

    EXPECT_EQ(ui.listItems, c.namesAfter);
    EXPECT_EQ(listNames(), c.namesAfter);
    EXPECT_EQ(list.lines().size(), c.namesAfter.size() - 1);
    EXPECT_EQ(ui.listSelected, c.selectedAfter);
    EXPECT_EQ(session.selectedIndexValue, c.valueAfter);
    EXPECT_TRUE(list.isChanged());
    EXPECT_EQ(globalError.userIndex, 0u);
}

const std::string standardName = "Standard PSX-EXE index";

INSTANTIATE_TEST_SUITE_P(
    Positions, DeleteIndexTest,
    ::testing::Values(DeleteCase{3, 3, 2, 0x200, {standardName, "u1", "u2"}},
                      DeleteCase{3, 1, 0, 0xF800, {standardName, "u2", "u3"}},
                      DeleteCase{3, 2, 1, 0x100, {standardName, "u1", "u3"}},
                      DeleteCase{1, 1, 0, 0xF800, {standardName}}),
    [](const ::testing::TestParamInfo<DeleteCase>& info) {
        return "Position" + std::to_string(info.param.selected) + "Of" +
               std::to_string(info.param.userEntries);
    });

TEST_F(IndexCommandsTest, DeletingTheStandardEntryRaisesCode5InTheDialogRecord) {
    startWith(2);
    ui.selectListItem(IDC_INDEX_LIST, 0);
    session.selectedIndexValue = 0xF800;
    const std::vector<std::string> itemsBefore = ui.listItems;

    try {
        deleteIndex(ui, list, session, globalError);
        FAIL() << "the standard entry was removed";
    } catch (const error& e) {
        EXPECT_EQ(e.userIndex, 5u);
    }
    EXPECT_EQ(globalError.userIndex, 5u);
    EXPECT_EQ(list.errorRecord().userIndex, 0u);
    EXPECT_EQ(ui.listItems, itemsBefore);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(ui.listSelected, 0);
    EXPECT_FALSE(list.isChanged());
}

TEST_F(IndexCommandsTest, ClearLeavesZeroAndAnEmptyNameSoAddTakesValueZero) {
    startWith(1);
    ui.texts[IDC_INDEX_NAME] = "old name";
    ui.texts[IDC_INDEX_VALUE] = "ABCD";
    clearIndex(ui);
    EXPECT_EQ(ui.texts[IDC_INDEX_VALUE], "0");
    EXPECT_EQ(ui.texts[IDC_INDEX_NAME], "");
    EXPECT_EQ(list.size(), 2u);

    ui.texts[IDC_INDEX_NAME] = "zero";
    addIndex(ui, list);
    EXPECT_EQ(list.at(2).value, 0u);
    EXPECT_EQ(list.lines().back(), "0 zero");
}

}  // namespace
}  // namespace tollivan

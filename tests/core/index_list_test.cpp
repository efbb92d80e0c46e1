#include "core/index/index_list.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace tollivan {
namespace {

// A user name of `length` characters that differs for each `number`.
std::string nameOf(int number, std::size_t length) {
    std::string name = "n" + std::to_string(number);
    name.resize(length, '_');
    return name;
}

// Adds `count` entries with 8-character values and names of `nameLength`
// characters: each takes 8 + 1 + nameLength + 2 bytes of the file.
void addEntries(IndexList& list, int count, std::size_t nameLength = 6) {
    for (int i = 0; i < count; ++i) list.add(nameOf(i, nameLength), "0001F800");
}

struct Snapshot {
    std::vector<std::string> names;
    std::vector<std::uint32_t> values;
    std::vector<std::string> lines;
    bool changed;

    explicit Snapshot(const IndexList& list) : lines(list.lines()), changed(list.isChanged()) {
        for (const IndexEntry& e : list.entries()) {
            names.push_back(e.name);
            values.push_back(e.value);
        }
    }
    bool operator==(const Snapshot& o) const {
        return names == o.names && values == o.values && lines == o.lines && changed == o.changed;
    }
};

TEST(IndexListTest, StartsWithTheStandardEntryOnly) {
    IndexList list;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.at(0).name, "Standard PSX-EXE index");
    EXPECT_EQ(list.at(0).value, 0xF800u);
    EXPECT_TRUE(list.lines().empty());
    EXPECT_FALSE(list.isChanged());
    EXPECT_EQ(list.fileText(), "");
}

struct RefusedAdd {
    const char* what;
    int userEntries;          // added before the attempt
    std::size_t nameLength;   // of those entries
    std::string name;
    std::string valueText;
    std::uint32_t code;
};
void PrintTo(const RefusedAdd& c, std::ostream* out) { *out << c.what; }

class IndexListRefusedAddTest : public ::testing::TestWithParam<RefusedAdd> {};

TEST_P(IndexListRefusedAddTest, SetsTheCodeThrowsAndChangesNothing) {
    const RefusedAdd& c = GetParam();
    IndexList list;
    addEntries(list, c.userEntries, c.nameLength);
    list.setChanged(false);
    const Snapshot before(list);

    try {
        list.add(c.name, c.valueText);
        FAIL() << c.what << ": accepted";
    } catch (const error& thrown) {
        EXPECT_EQ(thrown.userIndex, c.code) << c.what;
        EXPECT_EQ(thrown.calculation + thrown.inputValue + thrown.exeFile + thrown.clipboard, 0u);
    }
    EXPECT_EQ(list.errorRecord().userIndex, c.code) << c.what;
    EXPECT_TRUE(Snapshot(list) == before) << c.what;
}

// 45 entries with 46-character names take 45 * 57 = 2565 bytes; 32 bytes are left.
const std::string name28(28, 'x');
const std::string name29(29, 'x');

INSTANTIATE_TEST_SUITE_P(
    Checks, IndexListRefusedAddTest,
    ::testing::Values(
        RefusedAdd{"full list, empty boxes", 49, 6, "", "", 6},
        RefusedAdd{"full list, good entry", 49, 6, "new", "10", 6},
        RefusedAdd{"full list, duplicate and bad value", 49, 6, "n0____", "G", 6},
        RefusedAdd{"file would pass 2597 bytes by one", 45, 46, name29, "1", 6},
        RefusedAdd{"near the size limit, empty value", 45, 46, name29 + "xx", "", 1},
        RefusedAdd{"near the size limit, duplicate", 45, 46, nameOf(3, 46), "1", 4},
        RefusedAdd{"near the size limit, bad value", 45, 46, name29, "G", 3},
        RefusedAdd{"both boxes empty", 0, 6, "", "", 1},
        RefusedAdd{"empty value", 0, 6, "name", "", 1},
        RefusedAdd{"spaces only name, empty value", 0, 6, "   ", "", 1},
        RefusedAdd{"empty name", 0, 6, "", "12", 2},
        RefusedAdd{"spaces only name", 0, 6, "   ", "12", 2},
        RefusedAdd{"single space name", 0, 6, " ", "0", 2},
        RefusedAdd{"standard name", 0, 6, "Standard PSX-EXE index", "12", 4},
        RefusedAdd{"duplicate with bad value", 0, 6, "Standard PSX-EXE index", "zz", 4},
        RefusedAdd{"duplicate of a user entry", 3, 6, "n2____", "1", 4},
        RefusedAdd{"bad value", 0, 6, "name", "G1", 3},
        RefusedAdd{"upper-case prefix", 0, 6, "name", "0X1A", 3},
        RefusedAdd{"value with a space", 0, 6, "name", "1 2", 3},
        RefusedAdd{"sign before prefix", 0, 6, "name", "-0x1", 3}),
    [](const ::testing::TestParamInfo<RefusedAdd>& info) {
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

struct AcceptedAdd {
    std::string name;
    std::string valueText;
    std::uint32_t value;
};

TEST(IndexListTest, AddKeepsNameAndValueTextExactly) {
    const AcceptedAdd cases[] = {
        {"standard psx-exe index", "F800", 0xF800},  // names compare case-sensitively
        {"  padded name  ", "1a2B", 0x1A2B},
        {"\tTab", "0", 0},
        {"neg", "-1", 0xFFFFFFFF},
        {"prefix", "0x10", 0x10},
        {"empty digits", "0x", 0},
        {std::string(46, 'N'), "FFFFFFFF", 0xFFFFFFFF},
    };
    IndexList list;
    std::vector<std::string> expectedLines;
    for (const AcceptedAdd& c : cases) {
        list.setChanged(false);
        const IndexEntry added = list.add(c.name, c.valueText);
        EXPECT_EQ(added.name, c.name);
        EXPECT_EQ(added.value, c.value) << c.valueText;
        EXPECT_TRUE(list.isChanged());
        const IndexEntry last = list.at(list.size() - 1);
        EXPECT_EQ(last.name, c.name);
        EXPECT_EQ(last.value, c.value);
        expectedLines.push_back(c.valueText + " " + c.name);
    }
    EXPECT_EQ(list.lines(), expectedLines);
    EXPECT_EQ(list.at(0).name, "Standard PSX-EXE index");
    EXPECT_EQ(list.errorRecord().userIndex, 0u);
}

TEST(IndexListTest, AddAcceptsTheLastEntryAndAFileOfExactly2597Bytes) {
    IndexList list;
    addEntries(list, 48);
    EXPECT_NO_THROW(list.add("last", "1"));
    EXPECT_EQ(list.size(), 50u);

    IndexList big;
    addEntries(big, 45, 46);
    ASSERT_EQ(big.fileSize(), 2565u);
    EXPECT_NO_THROW(big.add(name28, "1"));  // "1 " + 28 + CR LF = 32 bytes
    EXPECT_EQ(big.fileSize(), 2597u);
    EXPECT_EQ(big.fileText().size(), 2597u);
}

TEST(IndexListTest, RemoveTakesTheEntryAndItsLineOnly) {
    IndexList list;
    list.add("first", "1");
    list.add("second", "2");
    list.add("third", "3");
    list.setChanged(false);

    list.remove(1);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.at(1).name, "second");
    EXPECT_EQ(list.at(2).name, "third");
    EXPECT_EQ(list.lines(), (std::vector<std::string>{"2 second", "3 third"}));
    EXPECT_TRUE(list.isChanged());

    list.remove(2);
    EXPECT_EQ(list.lines(), (std::vector<std::string>{"2 second"}));
    EXPECT_EQ(list.at(1).value, 2u);
}

TEST(IndexListTest, PositionsOutsideTheListDoNoHarm) {
    IndexList list;
    list.add("a", "A");
    list.setChanged(false);
    const Snapshot before(list);

    for (std::size_t position : {std::size_t{0}, std::size_t{2}, std::size_t{50},
                                 std::numeric_limits<std::size_t>::max()}) {
        list.remove(position);
        EXPECT_TRUE(Snapshot(list) == before) << position;
    }
    for (std::size_t position : {std::size_t{2}, std::numeric_limits<std::size_t>::max()}) {
        EXPECT_EQ(list.at(position).name, "Standard PSX-EXE index") << position;
        EXPECT_EQ(list.at(position).value, 0xF800u) << position;
    }
}

TEST(IndexListTest, ClearErrorEmptiesTheRecord) {
    IndexList list;
    EXPECT_THROW(list.add("", ""), error);
    ASSERT_EQ(list.errorRecord().userIndex, 1u);
    list.clearError();
    EXPECT_EQ(list.errorRecord().userIndex, 0u);
}

TEST(IndexListTest, SaveWritesEveryLineWithCrLfAndClearsChanged) {
    IndexList list;
    list.add("alpha", "10");
    list.add(" two  words ", "0x-1");
    std::ostringstream out(std::ios::binary);
    ASSERT_TRUE(list.save(out));
    EXPECT_EQ(out.str(), "10 alpha\r\n0x-1  two  words \r\n");
    EXPECT_EQ(list.fileSize(), out.str().size());
    EXPECT_FALSE(list.isChanged());
}

TEST(IndexListTest, SaveIntoAFailedStreamKeepsChanged) {
    IndexList list;
    list.add("alpha", "10");
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    EXPECT_FALSE(list.save(out));
    EXPECT_TRUE(list.isChanged());
}

}  // namespace
}  // namespace tollivan

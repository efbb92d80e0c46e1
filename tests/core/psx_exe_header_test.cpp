// The whole PS-X EXE header and what a loader makes of it. The fields and
// their meaning are those of psx-spx "CDROM File Formats", Playstation EXE
// (pc0 010h ... s_size 034h, region text 04Ch, code from 800h, t_size N*800h,
// BSS cleared word by word so address and size are multiples of 4, SP base 0
// = none); the RAM is the 2 MiB of the psx-spx "Memory Map", its first 64K
// the BIOS's. Every fixture is written here.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/psx/exe_header.h"
#include "core/psx/ram_to_disc.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::PsxExeFields;

const char* const japan = "Sony Computer Entertainment Inc. for Japan area";
const char* const europe = "Sony Computer Entertainment Inc. for Europe area";

std::vector<std::string> ruleList(const std::vector<ExeFinding>& findings) {
    std::vector<std::string> rules;
    for (const ExeFinding& finding : findings) rules.push_back((finding.isError ? "error: " : "warning: ") + finding.rule);
    return rules;
}

TEST(ExeHeader, ReadsEveryFieldLittleEndian) {
    PsxExeFields fields;
    fields.pc0 = 0x80012345;
    fields.gp0 = 0x80098765;
    fields.t_addr = 0x80010000;
    fields.t_size = 0x0001F800;
    fields.d_addr = 0x11223344;
    fields.d_size = 0x55667788;
    fields.b_addr = 0x8002F800;
    fields.b_size = 0x00001234;
    fields.s_addr = 0x801FFF00;
    fields.s_size = 0x000000F0;
    const ExeHeader header = readExeHeader(testing::psxExeHeader(fields));
    EXPECT_TRUE(header.identified);
    const std::uint32_t read[] = {header.pc0,    header.gp0,    header.t_addr, header.t_size, header.d_addr,
                                  header.d_size, header.b_addr, header.b_size, header.s_addr, header.s_size};
    const std::uint32_t written[] = {fields.pc0,    fields.gp0,    fields.t_addr, fields.t_size, fields.d_addr,
                                     fields.d_size, fields.b_addr, fields.b_size, fields.s_addr, fields.s_size};
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(read[i], written[i]) << "word " << i;
    EXPECT_EQ(header.region, fields.region);
}

TEST(ExeHeader, ShortFilesReadAsZerosAndTheRegionEndsAtItsZeroOrTheHeader) {
    const ExeHeader tiny = readExeHeader(std::string("PS-X EXE\0\0\0\0\0\0\0\0\x10\x20", 18));
    EXPECT_TRUE(tiny.identified);
    EXPECT_EQ(tiny.pc0, 0x2010u);
    EXPECT_EQ(tiny.t_addr, 0u);
    EXPECT_EQ(tiny.region, "");
    EXPECT_FALSE(readExeHeader("PS-X EX").identified);

    std::string full(0x900, 'A');
    EXPECT_EQ(readExeHeader(full).region, std::string(0x800 - 0x4C, 'A'));
}

TEST(ExeHeader, RegionTextsSortIntoFiveClasses) {
    EXPECT_STREQ(regionMarkerName(regionMarkerOf(japan)), "JP");
    EXPECT_STREQ(regionMarkerName(regionMarkerOf(PsxExeFields{}.region)), "NA");
    EXPECT_STREQ(regionMarkerName(regionMarkerOf(europe)), "EU");
    EXPECT_STREQ(regionMarkerName(regionMarkerOf("Sony Computer Entertainment Inc. for Japan area ")), "other");
    EXPECT_STREQ(regionMarkerName(regionMarkerOf("")), "none");
}

struct RuleCase {
    const char* name;
    std::function<void(PsxExeFields&)> change;
    std::int64_t extraFileBytes;  // added to 0x800 + t_size
    std::vector<std::string> rules;
};

std::ostream& operator<<(std::ostream& out, const RuleCase& c) { return out << c.name; }

class ExeRuleTable : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ExeRuleTable, FindsExactlyTheseRules) {
    const RuleCase& c = GetParam();
    PsxExeFields fields;
    c.change(fields);
    const std::uint64_t fileSize = 0x800 + std::uint64_t{fields.t_size} + c.extraFileBytes;
    EXPECT_EQ(ruleList(checkExeHeader(readExeHeader(testing::psxExeHeader(fields)), fileSize)), c.rules);
}

using Rules = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Rules, ExeRuleTable,
    ::testing::Values(
        RuleCase{"clean", [](PsxExeFields&) {}, 0, {}},
        RuleCase{"japan", [](PsxExeFields& f) { f.region = japan; }, 0, {}},
        RuleCase{"europe", [](PsxExeFields& f) { f.region = europe; }, 0, {}},
        RuleCase{"no_identifier", [](PsxExeFields& f) { f.identifier = "PS-X EXF"; }, 0, {"warning: magic"}},
        RuleCase{"size_not_sectors", [](PsxExeFields& f) { f.t_size = 0x8001; }, 0, {"warning: t_size"}},
        RuleCase{"truncated_by_one", [](PsxExeFields&) {}, -1, {"warning: truncated"}},
        RuleCase{"last_sector_padded", [](PsxExeFields& f) { f.t_size = 0x7F00; }, 0x100, {"warning: t_size"}},
        RuleCase{"one_byte_past_last_sector", [](PsxExeFields&) {}, 1, {"warning: padded"}},
        RuleCase{"ends_at_ram_end",
                 [](PsxExeFields& f) { f.t_addr = f.pc0 = 0x801F8000; f.t_size = 0x8000; }, 0, {}},
        RuleCase{"past_ram_end",
                 [](PsxExeFields& f) { f.t_addr = f.pc0 = 0x801F8000; f.t_size = 0x8800; }, 0, {"error: ram"}},
        // The entry is the loaded part's first byte, in a mirror of the RAM as in the RAM.
        RuleCase{"in_a_mirror", [](PsxExeFields& f) { f.t_addr = f.pc0 = 0x80210000; }, 0, {"error: ram"}},
        RuleCase{"entry_in_a_mirror", [](PsxExeFields& f) { f.pc0 = 0x80610000; }, 0, {}},
        RuleCase{"in_expansion1", [](PsxExeFields& f) { f.t_addr = f.pc0 = 0x1F000000; }, 0, {"error: ram", "warning: entry"}},
        RuleCase{"kseg1_load", [](PsxExeFields& f) { f.t_addr = f.pc0 = 0xA0010000; }, 0, {}},
        RuleCase{"bios_area_last_byte", [](PsxExeFields& f) { f.t_addr = f.pc0 = 0x8000F800; }, 0, {"warning: bios-area"}},
        RuleCase{"entry_last_word", [](PsxExeFields& f) { f.pc0 = 0x80017FFC; }, 0, {}},
        RuleCase{"entry_at_end", [](PsxExeFields& f) { f.pc0 = 0x80018000; }, 0, {"warning: entry"}},
        RuleCase{"entry_before", [](PsxExeFields& f) { f.pc0 = 0x8000FFFC; }, 0, {"warning: entry"}},
        RuleCase{"entry_other_segment", [](PsxExeFields& f) { f.pc0 = 0x00010000; }, 0, {}},
        RuleCase{"bss_after", [](PsxExeFields& f) { f.b_addr = 0x80018000; f.b_size = 0x1000; }, 0, {}},
        RuleCase{"bss_last_word_overlaps",
                 [](PsxExeFields& f) { f.b_addr = 0x80017FFC; f.b_size = 0x1000; }, 0, {"warning: bss-overlap"}},
        RuleCase{"bss_address_unaligned",
                 [](PsxExeFields& f) { f.b_addr = 0x80018002; f.b_size = 0x1000; }, 0, {"warning: bss-alignment"}},
        RuleCase{"bss_size_unaligned",
                 [](PsxExeFields& f) { f.b_addr = 0x80018000; f.b_size = 0x1002; }, 0, {"warning: bss-alignment"}},
        RuleCase{"bss_past_ram", [](PsxExeFields& f) { f.b_addr = 0x801FFFF0; f.b_size = 0x20; }, 0, {"warning: bss-ram"}},
        RuleCase{"no_bss_whatever_address", [](PsxExeFields& f) { f.b_addr = 0xFFFFFFFF; }, 0, {}},
        RuleCase{"no_stack", [](PsxExeFields& f) { f.s_addr = 0; f.s_size = 0x1000; }, 0, {}},
        RuleCase{"stack_at_ram_top", [](PsxExeFields& f) { f.s_addr = 0x80200000; }, 0, {}},
        RuleCase{"stack_base_plus_offset", [](PsxExeFields& f) { f.s_addr = 0x801FFF00; f.s_size = 0xF0; }, 0, {}},
        RuleCase{"stack_past_ram_top", [](PsxExeFields& f) { f.s_addr = 0x80200004; }, 0, {"warning: stack"}},
        RuleCase{"stack_at_ram_start", [](PsxExeFields& f) { f.s_addr = 0x80000000; }, 0, {"warning: stack"}},
        RuleCase{"stack_in_scratchpad", [](PsxExeFields& f) { f.s_addr = 0x1F800400; }, 0, {"warning: stack"}},
        RuleCase{"no_region", [](PsxExeFields& f) { f.region = ""; }, 0, {"warning: region"}},
        RuleCase{"other_region", [](PsxExeFields& f) { f.region = "Homebrew"; }, 0, {"warning: region"}}));

TEST(ExeHeader, ExplanationsNameTheValues) {
    PsxExeFields fields;
    fields.t_addr = fields.pc0 = 0x801F8000;
    fields.t_size = 0x8800;
    fields.s_addr = 0x1F800400;
    const std::vector<ExeFinding> findings = checkExeHeader(readExeHeader(testing::psxExeHeader(fields)), 0x9000);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].explanation, "the loaded part 0x801f8000-0x802007ff reaches 0x800 bytes past the 2 MiB RAM");
    EXPECT_EQ(findings[1].explanation,
              "initial stack pointer 0x1f800400 (0x1f800400 + 0x0) is outside the 2 MiB RAM (scratchpad)");
}

TEST(ExeHeader, RangesEndingPastFourGiBDoNotWrap) {
    PsxExeFields fields;
    fields.t_size = 0xFFFFF800;  // 0x80010000 + 0xfffff800 - 1 = 0x18000f7ff
    const ExeHeader header = readExeHeader(testing::psxExeHeader(fields));
    const std::vector<ExeFinding> findings = checkExeHeader(header, 0x800);
    ASSERT_EQ(ruleList(findings), (Rules{"warning: truncated", "error: ram"}));
    EXPECT_EQ(findings[1].explanation,
              "the loaded part 0x80010000-0x18000f7ff reaches 0xffe0f800 bytes past the 2 MiB RAM");
    EXPECT_EQ(drawRamPicture(header).legend[1], "X: loaded part 0x80010000-0x18000f7ff (runs past the RAM)");
}

TEST(RamPicture, MarksBiosLoadedPartBssAndStack) {
    PsxExeFields fields;  // loaded 0x10000-0x17fff, stack top 0x1ffff0
    fields.b_addr = 0x80018000;
    fields.b_size = 0x10000;
    const RamPicture picture = drawRamPicture(readExeHeader(testing::psxExeHeader(fields)));
    EXPECT_EQ(picture.line, "KKXbb" + std::string(58, '.') + "S");
    EXPECT_EQ(picture.legend, (std::vector<std::string>{
                                  "K: BIOS area 0x0-0xffff",
                                  "X: loaded part 0x80010000-0x80017fff",
                                  "b: BSS 0x80018000-0x80027fff",
                                  "S: stack top 0x801ffff0",
                                  "!: overlap  .: free  (32 KiB a character, RAM offset 0x0 at the left)",
                              }));
}

TEST(RamPicture, ShowsOverlapsOnlyWhereRangesShareBytes) {
    PsxExeFields fields;
    fields.t_addr = fields.pc0 = 0x8000C000;   // over the last 16 KiB of the BIOS area
    fields.b_addr = 0x80014000;                // right after the loaded part, in its last cell
    fields.b_size = 0x8000;
    fields.s_addr = 0;
    const RamPicture over = drawRamPicture(readExeHeader(testing::psxExeHeader(fields)));
    EXPECT_EQ(over.line, "K!Xb" + std::string(60, '.'));
    EXPECT_EQ(over.legend[3], "S: stack none (the caller's)");

    fields.b_addr = 0x80010000;  // BSS inside the loaded part
    EXPECT_EQ(drawRamPicture(readExeHeader(testing::psxExeHeader(fields))).line, "K!!." + std::string(60, '.'));
}

TEST(RamPicture, LegendSaysWhatLiesOutsideTheRam) {
    PsxExeFields fields;
    fields.t_addr = 0x801F8000;
    fields.t_size = 0x10000;
    fields.s_addr = 0x1F800400;
    const RamPicture picture = drawRamPicture(readExeHeader(testing::psxExeHeader(fields)));
    EXPECT_EQ(picture.line, "KK" + std::string(61, '.') + "X");
    EXPECT_EQ(picture.legend[3], "S: stack top 0x1f800400 (not in the RAM)");
    EXPECT_EQ(picture.legend[1], "X: loaded part 0x801f8000-0x80207fff (runs past the RAM)");
}

class ExeFileTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (folder_.path() / name).string();
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    testing::TempFolder folder_{"tollivan-psx-exe"};
};

TEST_F(ExeFileTest, ValidFileGivesTheDialogsIndex) {
    const Checked<ExeReport> report = inspectExeFile(write("good.exe", testing::psxExeHeader(PsxExeFields{}) +
                                                                           std::string(0x8000, '\0')));
    ASSERT_TRUE(report) << report.reason();
    EXPECT_EQ(report->fileSize, 0x8800u);
    EXPECT_EQ(report->index, 0xF800u);
    EXPECT_TRUE(report->findings.empty());
}

TEST_F(ExeFileTest, FilesTheDialogRefusesHaveNoIndexAndItsMessage) {
    PsxExeFields noIdentifier;
    noIdentifier.identifier = "PS-X EXF";
    Checked<ExeReport> report = inspectExeFile(write("bad.exe", testing::psxExeHeader(noIdentifier)));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->index, std::nullopt);
    ASSERT_GE(report->findings.size(), 2u);
    EXPECT_EQ(report->findings[1].rule, "index");
    EXPECT_EQ(report->findings[1].explanation, "File format is not psx.exe");
    EXPECT_FALSE(report->findings[1].isError);

    PsxExeFields lowLoad;
    lowLoad.t_addr = lowLoad.pc0 = 0x80000000;
    report = inspectExeFile(write("low.exe", testing::psxExeHeader(lowLoad) + std::string(0x8000, '\0')));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->index, std::nullopt);
    EXPECT_EQ(ruleList(report->findings), (Rules{"warning: index", "warning: bios-area"}));
    EXPECT_EQ(report->findings[0].explanation, "Incorrect data in psx.exe header");

    report = inspectExeFile(write("short.exe", "PS-X EXE"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->fileSize, 8u);
    EXPECT_EQ(report->findings.front().explanation, "Exe file size is too small");
}

TEST_F(ExeFileTest, MissingFileIsRefused) {
    EXPECT_EQ(inspectExeFile((folder_.path() / "missing.exe").string()).reason(), "cannot open the file");
}

}  // namespace
}  // namespace tollivan

// msf, sector, raw, disc, where and header through runCli: results, refusals
// with their messages and exit statuses, formats and standard input. The
// expected values are worked from the documents' formulas as in the unit tests
// of psx/ (LBA = (M*60+S)*75+F-150; raw = LBA*2352 + 24 for Mode 2 Form 1,
// + 16 for Mode 1; physical = address AND 1FFFFFFFh, the 2 MiB RAM mirrored
// in the first 8 MiB).
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "tests/support/psx_exe_bytes.h"
#include "tests/support/temp_folder.h"

namespace tollivan {
namespace {

using testing::CliCase;
using testing::CliCaseTest;
using testing::runCli;

const std::string outsideDisc = " is outside a disc: LBAs run from -150 (00:00:00) to 449849 (99:59:74)\n";

INSTANTIATE_TEST_SUITE_P(
    Msf, CliCaseTest,
    ::testing::Values(
        CliCase{{"msf", "16"}, "00:02:16\n", "", 0},  // the examples
        CliCase{{"msf", "01:00:00"}, "4350\n", "", 0},
        CliCase{{"msf", "--bcd", "16"}, "00 02 16\n", "", 0},
        CliCase{{"msf", "-150", "0", "4349", "449849", "0x10"}, "00:00:00\n00:02:00\n00:59:74\n99:59:74\n00:02:16\n", "", 0},
        CliCase{{"msf", "00:00:00", "00 02 16", "99:59:74", "1:0:0"}, "-150\n16\n449849\n4350\n", "", 0},
        CliCase{{"msf", "-151", "449850", "16"}, "\n\n00:02:16\n",
             "tollivan-cli: -151: LBA -151" + outsideDisc + "tollivan-cli: 449850: LBA 449850" + outsideDisc, 1},
        CliCase{{"msf", "00:60:00", "00:00:75", "100:00:00", "00 1a 00", "00:02"}, "\n\n\n\n\n",
             "tollivan-cli: 00:60:00: seconds 60 above 59\n"
             "tollivan-cli: 00:00:75: frames 75 above 74\n"
             "tollivan-cli: 100:00:00: minutes 100 above 99\n"
             "tollivan-cli: 00 1a 00: byte 1a is not packed BCD (a digit above 9)\n"
             "tollivan-cli: 00:02: not MM:SS:FF (decimal) or MM SS FF (three BCD bytes)\n",
             1},
        CliCase{{"msf", "sixteen"}, "\n",
             "tollivan-cli: sixteen: not a 32-bit integer (decimal, or hexadecimal after 0x, optionally after -)\n", 1}));

INSTANTIATE_TEST_SUITE_P(
    Sector, CliCaseTest,
    ::testing::Values(
        CliCase{{"sector", "9318"}, "lba=16 byte=0x18 part=data data=0x0\n", "", 0},  // the example
        CliCase{{"sector", "0x930b", "0x930c", "0x9317", "0x9b17", "0x9b18", "0x9b1c", "0x9c2f"},
             "lba=16 byte=0xb part=sync\nlba=16 byte=0xc part=header\nlba=16 byte=0x17 part=subheader\n"
             "lba=16 byte=0x817 part=data data=0x7ff\nlba=16 byte=0x818 part=edc\nlba=16 byte=0x81c part=ecc\n"
             "lba=16 byte=0x92f part=ecc\n",
             "", 0},
        CliCase{{"sector", "--mode", "m1", "0x9310", "0x9b14"},
             "lba=16 byte=0x10 part=data data=0x0\nlba=16 byte=0x814 part=zero\n", "", 0},
        CliCase{{"sector", "--mode", "m2f2", "0x9c2b", "0x9c2c"},
             "lba=16 byte=0x92b part=data data=0x913\nlba=16 byte=0x92c part=edc\n", "", 0},
        CliCase{{"sector", "--sector-size", "2336", "0x9200", "0x9208"},
             "lba=16 byte=0x0 part=subheader\nlba=16 byte=0x8 part=data data=0x0\n", "", 0},
        CliCase{{"sector", "--sector-size", "2048", "0x8000"}, "lba=16 byte=0x0 part=data data=0x0\n", "", 0},
        CliCase{{"sector", "--sector-size", "2336", "--mode", "m1", "0"}, "",
             "tollivan-cli: --mode m1 --sector-size 2336: 2336-byte sectors hold Mode 2 only (they start at the "
             "subheader, which Mode 1 has not)\nRun with --help for more information.\n",
             2},
        CliCase{{"sector", "--sector-size", "2340", "0"}, "",
             "tollivan-cli: --mode m2f1 --sector-size 2340: sector size 2340 is not 2352, 2336 or 2048\n"
             "Run with --help for more information.\n",
             2}));

INSTANTIATE_TEST_SUITE_P(
    Raw, CliCaseTest,
    ::testing::Values(CliCase{{"raw", "16"}, "9318\n", "", 0},  // the examples
                      CliCase{{"raw", "--mode", "m1", "16"}, "9310\n", "", 0},
                      CliCase{{"raw", "0", "0x8000"}, "9318\n", "", 0},
                      CliCase{{"raw", "24", "0x1800"}, "f828\n", "", 0},  // 27*2352+24
                      CliCase{{"raw", "24", "7ff"}, "e497\n", "", 0},  // 24*2352+24+0x7ff
                      CliCase{{"raw", "--sector-size", "2336", "16"}, "9208\n", "", 0},
                      CliCase{{"raw", "--bin-start", "16", "16"}, "18\n", "", 0},
                      CliCase{{"raw", "--bin-start", "16", "15"}, "\n",
                           "tollivan-cli: 15: LBA 15 lies before the image's first sector, LBA 16\n", 1},
                      CliCase{{"raw", "--bin-start", "-151", "16"}, "",
                           "tollivan-cli: --bin-start -151: LBA -151" + outsideDisc +
                               "Run with --help for more information.\n",
                           2},
                      CliCase{{"raw", "16", "zz"}, "\n",
                           "tollivan-cli: 16 zz: not a hexadecimal number of 1 to 8 digits (forms: 80010000, "
                           "0x80010000, $80010000, 80010000h)\n",
                           1}));

INSTANTIATE_TEST_SUITE_P(
    Disc, CliCaseTest,
    ::testing::Values(
        CliCase{{"disc", "80010000", "00010800", "a0010fff", "--lba", "24", "--load", "80010000"},
             "file=0x0 lba=24 raw=0xdc98\nfile=0x800 lba=25 raw=0xe5c8\nfile=0xfff lba=25 raw=0xedc7\n", "", 0},
        CliCase{{"disc", "80010000", "--lba", "24", "--load", "80010000", "--bin-start", "24", "--mode", "m1"},
             "file=0x0 lba=24 raw=0x10\n", "", 0},
        CliCase{{"disc", "8000ffff", "--lba", "24", "--load", "80010000"}, "\n",
             "tollivan-cli: 8000ffff: address 0x8000ffff is before the load address 0x80010000 (file offset below "
             "0)\n",
             1},
        // A mirror of the RAM is the RAM; the BIOS ROM and the scratchpad hold no file.
        CliCase{{"disc", "80210000", "bfc00000", "1f800000", "--lba", "24", "--load", "80010000"},
             "file=0x0 lba=24 raw=0xdc98\n\n\n",
             "tollivan-cli: bfc00000: address 0xbfc00000 reaches physical 0x1fc00000 (bios), where no file is "
             "loaded\n"
             "tollivan-cli: 1f800000: address 0x1f800000 reaches physical 0x1f800000 (scratchpad), where no file "
             "is loaded\n",
             1},
        CliCase{{"disc", "80010000", "--lba", "24"}, "",
             "tollivan-cli: --exe/--load: give one of --exe FILE and --load ADDRESS\n"
             "Run with --help for more information.\n",
             2}));

INSTANTIATE_TEST_SUITE_P(
    Where, CliCaseTest,
    ::testing::Values(
        CliCase{{"where", "80212345", "00012345", "a0012345"},
             "segment=kseg0 physical=0x212345 region=ram ram=0x12345 mirror=1\n"
             "segment=kuseg physical=0x12345 region=ram ram=0x12345 mirror=0\n"
             "segment=kseg1 physical=0x12345 region=ram ram=0x12345 mirror=0\n",
             "", 0},
        CliCase{{"where", "--ram", "8", "80212345"}, "segment=kseg0 physical=0x212345 region=ram ram=0x212345 mirror=0\n",
             "", 0},
        CliCase{{"where", "1f000000", "9f800000", "bf800000", "1f801070", "1f802000", "1fa00000", "bfc00000",
              "fffe0130", "20000000", "c0000000"},
             "segment=kuseg physical=0x1f000000 region=expansion1\n"
             "segment=kseg0 physical=0x1f800000 region=scratchpad\n"
             "segment=kseg1 physical=0x1f800000 region=unmapped\n"
             "segment=kuseg physical=0x1f801070 region=io\n"
             "segment=kuseg physical=0x1f802000 region=expansion2\n"
             "segment=kuseg physical=0x1fa00000 region=expansion3\n"
             "segment=kseg1 physical=0x1fc00000 region=bios\n"
             "segment=kseg2 region=cache-control\n"
             "segment=kuseg region=unmapped\n"
             "segment=kseg2 region=unmapped\n",
             "", 0},
        CliCase{{"where", "--ram", "4", "0"}, "",
             "tollivan-cli: --ram: 4 not in {2,8}\nRun with --help for more information.\n", 2}));

INSTANTIATE_TEST_SUITE_P(
    Formats, CliCaseTest,
    ::testing::Values(
        CliCase{{"--format", "tsv", "where", "80212345", "fffe0000", "x"},
             "input\tsegment\tphysical\tregion\tram\tmirror\tmessage\n"
             "80212345\tkseg0\t0x212345\tram\t0x12345\t1\t\n"
             "fffe0000\tkseg2\t\tcache-control\t\t\t\n"
             "x\t\t\t\t\t\tnot a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, $80010000, "
             "80010000h)\n",
             "tollivan-cli: x: not a hexadecimal number of 1 to 8 digits (forms: 80010000, 0x80010000, $80010000, "
             "80010000h)\n",
             1},
        CliCase{{"--format", "json", "sector", "9318"},
             "{\"input\":\"9318\",\"lba\":16,\"byte\":\"0x18\",\"part\":\"data\",\"data\":\"0x0\",\"error\":null}\n",
             "", 0},
        CliCase{{"--format", "json", "msf", "16", "00:60:00"},
             "{\"input\":\"16\",\"result\":\"00:02:16\",\"error\":null}\n"
             "{\"input\":\"00:60:00\",\"result\":null,\"error\":\"seconds 60 above 59\"}\n",
             "tollivan-cli: 00:60:00: seconds 60 above 59\n", 1}));

TEST(DiscCli, ReadsStandardInputLineByLine) {
    const auto run = runCli({"msf", "-"}, "16\n# the volume descriptor\n\n01:00:00\n00 02 16\n99:99:99\n");
    EXPECT_EQ(run.out, "00:02:16\n\n\n4350\n16\n\n");
    EXPECT_EQ(run.err, "tollivan-cli: line 6: 99:99:99: seconds 99 above 59\n");
    EXPECT_EQ(run.status, 1);

    const auto raw = runCli({"raw", "-"}, "16\n24 0x1800\n");
    EXPECT_EQ(raw.out, "9318\nf828\n");
    EXPECT_EQ(raw.status, 0);
}

TEST(DiscCli, EveryCommandsHelpShowsAnExample) {
    for (const char* command : {"msf", "sector", "raw", "disc", "where", "header"}) {
        const auto run = runCli({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        EXPECT_NE(run.out.find("Example"), std::string::npos) << command;
        EXPECT_NE(run.out.find(std::string("tollivan-cli ") + command), std::string::npos) << command;
    }
}

class HeaderCliTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const testing::PsxExeFields& fields, std::size_t loadedBytes) {
        const std::string path = (folder_.path() / name).string();
        std::ofstream out(path, std::ios::binary);
        const std::string bytes = testing::psxExeHeader(fields) + std::string(loadedBytes, '\0');
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    testing::TempFolder folder_{"tollivan-disc-cli"};
};

TEST_F(HeaderCliTest, RetailProgramHasTheDialogsIndexAndNoFinding) {
    testing::PsxExeFields fields;
    fields.b_addr = 0x80018000;
    fields.b_size = 0x10000;
    const std::string path = write("good.exe", fields, 0x8000);
    const auto run = runCli({"header", "--map", path});
    EXPECT_EQ(run.out,
              "size=0x8800 magic=ok pc0=0x80010000 gp0=0x0 t_addr=0x80010000 t_size=0x8000 d_addr=0x0 d_size=0x0 "
              "b_addr=0x80018000 b_size=0x10000 s_addr=0x801ffff0 s_size=0x0 "
              "region=\"Sony Computer Entertainment Inc. for North America area\" index=0xf800\n"
              "KKXbb" + std::string(58, '.') + "S\n"
              "K: BIOS area 0x0-0xffff\n"
              "X: loaded part 0x80010000-0x80017fff\n"
              "b: BSS 0x80018000-0x80027fff\n"
              "S: stack top 0x801ffff0\n"
              "!: overlap  .: free  (32 KiB a character, RAM offset 0x0 at the left)\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
}

TEST_F(HeaderCliTest, FindingsFollowTheLineAndOnlyAnErrorFails) {
    testing::PsxExeFields homebrew;
    homebrew.identifier = "";
    homebrew.region = "";
    const std::string warned = write("homebrew.exe", homebrew, 0x8000);
    auto run = runCli({"header", warned});
    EXPECT_EQ(run.out,
              "size=0x8800 magic=missing pc0=0x80010000 gp0=0x0 t_addr=0x80010000 t_size=0x8000 d_addr=0x0 "
              "d_size=0x0 b_addr=0x0 b_size=0x0 s_addr=0x801ffff0 s_size=0x0 region=\"\" index=none\n"
              "warning: magic: no \"PS-X EXE\" at offset 0; the BIOS loads it, and retail programs without it exist\n"
              "warning: index: File format is not psx.exe\n"
              "warning: region: no region text at 0x4c\n");
    EXPECT_EQ(run.status, 0);

    testing::PsxExeFields tooBig;
    tooBig.t_addr = tooBig.pc0 = 0x801F8000;
    tooBig.t_size = 0x8800;
    const std::string failed = write("big.exe", tooBig, 0x8800);
    run = runCli({"header", failed, warned});
    EXPECT_NE(run.out.find("error: ram: the loaded part 0x801f8000-0x802007ff reaches 0x800 bytes past the 2 MiB RAM\n"),
              std::string::npos);
    EXPECT_NE(run.out.find("magic=missing"), std::string::npos);  // the next file still runs
    EXPECT_EQ(run.status, 1);
}

TEST_F(HeaderCliTest, JsonNamesTheRegionClassAndTsvJoinsTheFindings) {
    testing::PsxExeFields japan;
    japan.region = "Sony Computer Entertainment Inc. for Japan area";
    japan.t_size = 0x8001;
    const std::string path = write("jp.exe", japan, 0x8800);
    const auto json = runCli({"--format", "json", "header", path});
    EXPECT_NE(json.out.find("\"region\":\"JP\",\"index\":\"0xf800\",\"findings\":[{\"severity\":\"warning\","
                            "\"rule\":\"t_size\",\"explanation\":\"loaded size 0x8001 is not a multiple of 0x800\"}]"),
              std::string::npos)
        << json.out;

    const auto tsv = runCli({"--format", "tsv", "header", path});
    EXPECT_EQ(tsv.out.substr(0, tsv.out.find('\n')),
              "input\tsize\tmagic\tpc0\tgp0\tt_addr\tt_size\td_addr\td_size\tb_addr\tb_size\ts_addr\ts_size\tregion\t"
              "index\tfindings\tmessage");
    EXPECT_NE(tsv.out.find("\t0xf800\twarning: t_size: loaded size 0x8001 is not a multiple of 0x800\t\n"),
              std::string::npos);
}

TEST_F(HeaderCliTest, DiscReadsTheLoadedPartFromTheHeader) {
    const std::string path = write("main.exe", testing::PsxExeFields{}, 0x8000);
    const auto run = runCli({"disc", "80010000", "00017fff", "80018000", "--lba", "24", "--exe", path});
    EXPECT_EQ(run.out, "file=0x800 lba=25 raw=0xe5c8\nfile=0x87ff lba=40 raw=0x17797\n\n");  // 40*2352+24+0x7ff
    EXPECT_EQ(run.err,
              "tollivan-cli: 80018000: address 0x80018000 is at or past the end of the loaded part, 0x80018000 "
              "(0x8000 bytes from 0x80010000; the BSS is not in the file)\n");
    EXPECT_EQ(run.status, 1);
}

TEST_F(HeaderCliTest, UnreadableFilesAreRefusedOneByOne) {
    const std::string missing = (folder_.path() / "missing.exe").string();
    const auto run = runCli({"header", missing});
    EXPECT_EQ(run.out, "\n");
    EXPECT_EQ(run.err, "tollivan-cli: " + missing + ": cannot open the file\n");
    EXPECT_EQ(run.status, 1);

    const auto disc = runCli({"disc", "80010000", "--lba", "24", "--exe", missing});
    EXPECT_EQ(disc.err, "tollivan-cli: " + missing + ": cannot open the file\n");
    EXPECT_EQ(disc.status, 1);
}

TEST_F(HeaderCliTest, FoldersAndDevicesAreNotFiles) {
    std::vector<std::string> notFiles = {folder_.path().string()};
#ifndef _WIN32
    notFiles.push_back("/dev/null");
#endif
    for (const std::string& path : notFiles) {
        const auto run = runCli({"header", path});
        EXPECT_EQ(run.out, "\n");
        EXPECT_EQ(run.err, "tollivan-cli: " + path + ": not a file\n");
        EXPECT_EQ(run.status, 1);

        const auto disc = runCli({"disc", "80010000", "--lba", "24", "--exe", path});
        EXPECT_EQ(disc.err, "tollivan-cli: " + path + ": not a file\n");
        EXPECT_EQ(disc.status, 1);
    }
}

}  // namespace
}  // namespace tollivan

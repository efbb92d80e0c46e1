// The whole PS-X EXE header, checked as the BIOS loader treats it, and a
// picture of where the program lies in the 2 MiB RAM.
//
// Layout (psx-spx "CDROM File Formats", Playstation EXE; little-endian):
//   000h "PS-X EXE", 008h-00Fh zero, 010h pc0, 014h gp0, 018h t_addr (load
//   address), 01Ch t_size (bytes loaded, N*800h), 020h d_addr, 024h d_size,
//   028h b_addr, 02Ch b_size (BSS, zero-filled word by word), 030h s_addr
//   (stack base, 0 = none), 034h s_size (added to s_addr), 04Ch region text,
//   800h the bytes loaded at t_addr.
#ifndef TOLLIVAN_CORE_PSX_EXE_HEADER_H
#define TOLLIVAN_CORE_PSX_EXE_HEADER_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbers/error.h"
#include "core/psx/checked.h"

namespace tollivan {

constexpr std::uint32_t exeHeaderSize = 0x800;

struct ExeHeader {
    bool identified = false;        // "PS-X EXE" at offset 0
    bool identifierClosed = false;  // and a zero byte after it, as the dialog asks
    std::uint32_t pc0 = 0;
    std::uint32_t gp0 = 0;
    std::uint32_t t_addr = 0;
    std::uint32_t t_size = 0;
    std::uint32_t d_addr = 0;
    std::uint32_t d_size = 0;
    std::uint32_t b_addr = 0;
    std::uint32_t b_size = 0;
    std::uint32_t s_addr = 0;
    std::uint32_t s_size = 0;
    std::string region;  // from 04Ch up to its first zero byte
};

// What header's "magic" finding says of a file without "PS-X EXE": the BIOS
// loads it by its header all the same.
extern const char* const missingIdentifierWarning;

// The header from the first bytes of a file; bytes the file does not have read as zero.
ExeHeader readExeHeader(std::string_view bytes);

// Largest and smallest PS-X EXE that the dialog takes an index from, in bytes.
constexpr std::int64_t maxExeFileSize = 0x200000;
constexpr std::int64_t minExeFileSize = 31;

// The dialog's checks of a PS-X EXE's length, raised in `record`
// (exe_file_code::tooLarge, then tooSmall).
void checkExeIndexSize(std::int64_t length, error& record);

// The index the dialog derives from a header, the RAM address of the file's
// byte 0 without its segment: (t_addr & 0xFFFFFF) - 0x800. Raised in `record`:
// no "PS-X EXE" with its zero byte (exe_file_code::notPsxExe), then a load
// address less than 0x800 into its segment (calculation_code::badExeHeader).
std::uint32_t exeIndexOf(const ExeHeader& header, error& record);

enum class RegionMarker { japan, northAmerica, europe, other, none };
RegionMarker regionMarkerOf(std::string_view text);
// "JP", "NA", "EU", "other", "none".
const char* regionMarkerName(RegionMarker marker);

struct ExeFinding {
    bool isError = false;
    std::string rule;
    std::string explanation;
};

// What a loader would make of the header of a file of `fileSize` bytes. Only
// a loaded part outside the 2 MiB RAM is an error: everything else the BIOS
// loads anyway, and is a warning.
std::vector<ExeFinding> checkExeHeader(const ExeHeader& header, std::uint64_t fileSize);

// 64 characters for the 2 MiB RAM, 32 KiB a character, then a legend line per mark.
struct RamPicture {
    std::string line;
    std::vector<std::string> legend;
};
RamPicture drawRamPicture(const ExeHeader& header);

// A PS-X EXE file as `header` shows it.
struct ExeReport {
    std::uint64_t fileSize = 0;
    ExeHeader header;
    // The index the dialog derives from the file, absent when the dialog
    // refuses it; the dialog's message is then among the findings (rule "index").
    std::optional<std::uint32_t> index;
    std::vector<ExeFinding> findings;
};

// Refused only when the file cannot be opened or read.
Checked<ExeReport> inspectExeFile(const std::string& path);
// The same of a file of `fileSize` bytes whose start is in hand (its first
// exeHeaderSize bytes are looked at).
ExeReport inspectExeBytes(std::string_view start, std::uint64_t fileSize);

}  // namespace tollivan

#endif

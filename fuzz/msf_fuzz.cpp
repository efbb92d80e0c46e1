// The MSF and BCD readers: text as typed ("MM:SS:FF", "MM SS FF"), three raw
// header bytes and an LBA. Whatever is accepted must convert back to itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "core/psx/cd_position.h"

namespace {

bool isBcd(std::uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }

void checkRoundTrip(const tollivan::Msf& msf) {
    const tollivan::Checked<std::int64_t> lba = tollivan::lbaFromMsf(msf);
    FUZZ_CHECK(lba.ok());
    FUZZ_CHECK(*lba >= tollivan::firstLba && *lba <= tollivan::lastLba);
    FUZZ_CHECK(*tollivan::msfFromLba(*lba) == msf);
    FUZZ_CHECK(*tollivan::readMsf(tollivan::msfText(msf)) == msf);
    FUZZ_CHECK(*tollivan::readMsf(tollivan::bcdText(msf)) == msf);
    FUZZ_CHECK(*tollivan::msfFromBcd(tollivan::bcdBytes(msf)) == msf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const tollivan::Checked<tollivan::Msf> read = tollivan::readMsf(text);
    if (read) {
        checkRoundTrip(*read);
    } else {
        FUZZ_CHECK(!read.reason().empty());
    }

    if (size >= 3) {
        const std::array<std::uint8_t, 3> bytes{data[0], data[1], data[2]};
        const tollivan::Checked<tollivan::Msf> fromBcd = tollivan::msfFromBcd(bytes);
        const bool digits = isBcd(bytes[0]) && isBcd(bytes[1]) && isBcd(bytes[2]);
        const bool inRange = (bytes[1] >> 4) * 10 + (bytes[1] & 0x0F) < 60 && (bytes[2] >> 4) * 10 + (bytes[2] & 0x0F) < 75;
        FUZZ_CHECK(fromBcd.ok() == (digits && inRange));
        if (fromBcd) {
            FUZZ_CHECK(tollivan::bcdBytes(*fromBcd) == bytes);
            checkRoundTrip(*fromBcd);
        }
    }

    if (size >= 8) {
        std::int64_t lba = 0;
        std::memcpy(&lba, data, sizeof lba);
        const tollivan::Checked<tollivan::Msf> msf = tollivan::msfFromLba(lba);
        FUZZ_CHECK(msf.ok() == (lba >= tollivan::firstLba && lba <= tollivan::lastLba));
        if (msf) FUZZ_CHECK(*tollivan::lbaFromMsf(*msf) == lba);
    }
    return 0;
}

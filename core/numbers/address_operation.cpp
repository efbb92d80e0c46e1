#include "core/numbers/address_operation.h"

namespace tollivan {

namespace {
constexpr std::uint32_t lastRamByte = 0x1FFFFF;  // 2 MiB of main RAM
constexpr std::uint32_t lastKseg0Byte = 0x8FFFFFFF;
}  // namespace

std::uint32_t RamToExeOperation::calculate() {
    value &= 0x0FFFFFFF;
    if (value < index) fail(calculation_code::indexAboveAddress);
    if (value > lastRamByte) fail(calculation_code::addressOutOfRam);
    value -= index;
    return value;
}

std::uint32_t ExeToRamOperation::calculate() {
    const std::uint32_t limit = lastRamByte - index;  // wraps for an index above the RAM
    if (value > limit) fail(calculation_code::resultTooLarge);
    value = (value + index) | 0x80000000u;
    return value;
}

std::uint32_t LoadStoreOperation::calculate() {
    if (value > lastKseg0Byte) fail(calculation_code::addressTooLarge);
    index &= 0xFFFF;
    value += index;
    if (value > lastKseg0Byte) fail(calculation_code::resultTooLarge);
    // The immediate is signed, except just above the start of a 256 MiB segment.
    if ((value & 0x0FFF0000u) != 0 && index > maxPositiveOffset) value -= 0x10000;
    return value;
}

std::uint32_t CdLbaOperation::calculate() {
    if (value < sectorSize) fail(calculation_code::addressTooSmall);
    if (value > maxAddress) fail(calculation_code::addressTooLarge);
    value /= sectorSize;
    return value;
}

OperationSet::OperationSet()
    : operations{std::make_unique<RamToExeOperation>(), std::make_unique<ExeToRamOperation>(),
                 std::make_unique<LoadStoreOperation>(), std::make_unique<CdLbaOperation>()} {}

}  // namespace tollivan

// The four address conversions and the set that owns one object of each.
#ifndef TOLLIVAN_CORE_NUMBERS_ADDRESS_OPERATION_H
#define TOLLIVAN_CORE_NUMBERS_ADDRESS_OPERATION_H

#include <array>
#include <cstdint>
#include <memory>

#include "core/numbers/error.h"

namespace tollivan {

class AddressOperation {
public:
    virtual ~AddressOperation() = default;

    void setInputs(std::uint32_t newValue, std::uint32_t newIndex) {
        value = newValue;
        index = newIndex;
    }
    // Runs the conversion on the stored inputs; throws `error` (calculation field) on refusal.
    virtual std::uint32_t calculate() = 0;
    void clearInputs() { value = 0; index = 0; }
    void clearError() { tollivan::clearError(record); }

    std::uint32_t storedValue() const { return value; }
    std::uint32_t storedIndex() const { return index; }
    const error& errorRecord() const { return record; }

protected:
    [[noreturn]] void fail(std::uint32_t code) { raise(record, &error::calculation, code); }

    std::uint32_t value = 0;
    std::uint32_t index = 0;
    error record;
};

// RAM address (any segment) to offset in a PS-X EXE whose byte 0 lies at `index`.
class RamToExeOperation final : public AddressOperation {
public:
    std::uint32_t calculate() override;
};

// Offset in a PS-X EXE to RAM address in the 0x80000000 segment.
class ExeToRamOperation final : public AddressOperation {
public:
    std::uint32_t calculate() override;
};

// Base register plus the 16-bit immediate of a load/store instruction.
class LoadStoreOperation final : public AddressOperation {
public:
    std::uint32_t calculate() override;
    const std::uint32_t maxPositiveOffset = 0x7FFF;
};

// Byte position in a raw CD image to its sector number.
class CdLbaOperation final : public AddressOperation {
public:
    std::uint32_t calculate() override;
    const std::uint32_t sectorSize = 2352;
    const std::uint32_t maxAddress = 786432000;  // 750 MiB
};

// Positions of the conversions in the set, one per mode.
enum OperationPosition : unsigned {
    ramToExePosition = 0,
    exeToRamPosition = 1,
    loadStorePosition = 2,
    cdLbaPosition = 3,
};

class OperationSet {
public:
    OperationSet();
    AddressOperation& operationAt(unsigned position) { return *operations.at(position); }

private:
    std::array<std::unique_ptr<AddressOperation>, 4> operations;
};

}  // namespace tollivan

#endif

// The symbols of one or more files, looked up by address and by name.
//
// One byte of RAM has many addresses (KUSEG, KSEG0, KSEG1 and the mirrors of
// the 2 MiB): symbols are kept by the byte they name, so each form of an
// address finds the same name.
#ifndef TOLLIVAN_CORE_SYMBOLS_SYMBOL_TABLE_H
#define TOLLIVAN_CORE_SYMBOLS_SYMBOL_TABLE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/symbols/symbol_file.h"

namespace tollivan {

// Where a symbol table looks an address up: the offset in main RAM for RAM
// addresses (mirrors folded), the physical address for other places the
// segments share, the address itself where nothing is shared.
std::uint32_t symbolPlace(std::uint32_t address);

// The symbols that contain an address: those starting at one place, and how
// far into them the address lies.
struct SymbolHit {
    std::size_t group = 0;
    std::uint32_t offset = 0;
};

// Functions of a symbol file that cannot be code of a given EXE.
struct StaleFunctions {
    std::size_t functions = 0;  // all of them
    std::size_t outside = 0;    // outside the loaded part
    std::size_t unaligned = 0;  // inside it, off a word boundary
};

// Two symbols that claim the same bytes, for a listing's findings.
struct SymbolOverlap {
    const Symbol* first = nullptr;
    const Symbol* second = nullptr;
};

class SymbolTable {
public:
    SymbolTable() = default;
    explicit SymbolTable(std::vector<SymbolFile> files);

    bool empty() const { return symbols_.empty(); }
    // Every symbol read, in the order of the files and their lines.
    const std::vector<Symbol>& symbols() const { return symbols_; }

    // The symbols that contain `address`: the nearest at or below it whose size
    // covers it; one without a size reaches up to the next symbol, never past
    // the end of its section nor, when `loaded` is given and it lies there,
    // past the end of the EXE's loaded part. One that nothing bounds names its
    // own address only. Ignored addresses are never named.
    std::optional<SymbolHit> containing(std::uint32_t address, const std::optional<AddressSpan>& loaded = {}) const;

    // "name", "name+0x10", "alias1,alias2+0x10": the names of a hit that
    // reach its address, in the order they were read.
    std::string describe(const SymbolHit& hit, const std::optional<AddressSpan>& loaded = {}) const;
    // The first symbol of a hit that reaches its address.
    const Symbol& first(const SymbolHit& hit, const std::optional<AddressSpan>& loaded = {}) const;

    // The symbols named `name`, one for each place it names, in the order read.
    std::vector<const Symbol*> named(std::string_view name) const;
    // Up to `count` names closest to `name` (edit distance), nearest first;
    // only names near enough to be a misspelling.
    std::vector<std::string> closestNames(std::string_view name, std::size_t count = 3) const;

    // Symbols ordered by place, then by the order read.
    std::vector<const Symbol*> byPlace() const;
    // Names given to more than one place: each such name's symbols.
    std::vector<std::vector<const Symbol*>> duplicateNames() const;
    // Sized symbols running into the next symbol's place.
    std::vector<SymbolOverlap> overlaps() const;

    StaleFunctions staleFunctions(const AddressSpan& loaded) const;

private:
    struct Group {
        std::uint32_t place = 0;
        std::uint32_t firstMember = 0;
        std::uint32_t memberCount = 0;
        std::uint64_t sizedEnd = 0;   // the farthest end of a sized member; 0 if none
        std::uint64_t bound = 0;      // where the unsized members end at most: next symbol, section end
        bool hasUnsized = false;
        bool bounded = false;         // `bound` holds something
        std::int64_t parent = -1;     // the nearest earlier group that may also contain its place
    };

    std::uint64_t unsizedEnd(const Group& group, const std::optional<AddressSpan>& loaded) const;
    std::uint64_t groupEnd(const Group& group, const std::optional<AddressSpan>& loaded) const;
    bool isIgnored(std::uint32_t place) const;
    void sortNames() const;

    // What a lookup without an EXE reads first: each group's place and how
    // far its symbols reach from there; one cache line holds eight. The top
    // bit of `length` says that no earlier group reaches past this one's end,
    // so that an address past it is named by none: most lookups read nothing
    // else.
    struct Reach {
        std::uint32_t place = 0;
        std::uint32_t length = 0;
    };
    static constexpr std::uint32_t lastReach = 0x80000000u;

    std::vector<Symbol> symbols_;
    std::vector<Reach> reaches_;          // of each group, by place: searched on every lookup
    std::vector<Group> groups_;
    std::vector<std::uint64_t> farthestEnd_;  // of the groups up to each: where a backward search stops
    std::vector<std::uint32_t> members_;  // symbol indexes, by group
    std::vector<AddressSpan> ignored_;    // in places, sorted and merged
    mutable std::vector<std::uint32_t> byName_;  // symbol indexes by name, made on first use
};

}  // namespace tollivan

#endif

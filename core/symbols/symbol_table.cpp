#include "core/symbols/symbol_table.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <utility>

#include "core/numbers/hex_text.h"
#include "core/psx/memory_map.h"

namespace tollivan {

namespace {

// Beyond every place: an end that nothing bounds.
constexpr std::uint64_t unbounded = std::uint64_t{1} << 40;

// A span of addresses as places; a span that starts outside what a symbol
// table can hold starts at its own address.
AddressSpan placeSpan(const AddressSpan& span) {
    const std::uint32_t start = symbolPlace(span.start);
    const std::uint64_t length = span.end > span.start ? span.end - span.start : 0;
    return {start, start + length};
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edit distance with transpositions (optimal string alignment), letters
// compared without case; stops early once every path exceeds `most`.
std::size_t editDistance(std::string_view a, std::string_view b, std::size_t most) {
    const std::size_t n = b.size();
    std::vector<std::size_t> before(n + 1), previous(n + 1), current(n + 1);
    for (std::size_t j = 0; j <= n; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        std::size_t rowBest = current[0];
        for (std::size_t j = 1; j <= n; ++j) {
            const std::size_t cost = lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1;
            std::size_t value = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) && lower(a[i - 2]) == lower(b[j - 1]))
                value = std::min(value, before[j - 2] + 1);
            current[j] = value;
            rowBest = std::min(rowBest, value);
        }
        if (rowBest > most) return most + 1;
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[n];
}

}  // namespace

std::uint32_t symbolPlace(std::uint32_t address) {
    // Main RAM by its first 8 MiB in KUSEG, KSEG0 and KSEG1, the common case,
    // without the whole map.
    const std::uint32_t physical = address & physicalMask;
    if (physical < developmentRamSize && (address < 0x20000000 || (address >= 0x80000000 && address < 0xC0000000)))
        return physical % retailRamSize;
    const AddressPlace place = locateAddress(address);
    if (place.ram) return *place.ram;
    if (place.physical) return *place.physical;
    return address;
}

SymbolTable::SymbolTable(std::vector<SymbolFile> files) {
    std::size_t count = 0;
    for (const SymbolFile& file : files) count += file.symbols.size();
    symbols_.reserve(count);
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (Symbol& symbol : files[f].symbols) {
            symbol.file = f;
            symbols_.push_back(std::move(symbol));
        }
        for (const AddressSpan& span : files[f].ignored) ignored_.push_back(placeSpan(span));
    }
    std::sort(ignored_.begin(), ignored_.end(),
              [](const AddressSpan& a, const AddressSpan& b) { return a.start < b.start; });
    std::vector<AddressSpan> merged;
    for (const AddressSpan& span : ignored_) {
        if (!merged.empty() && span.start <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, span.end);
        } else {
            merged.push_back(span);
        }
    }
    ignored_ = std::move(merged);

    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;  // place, symbol index
    entries.reserve(symbols_.size());
    for (std::size_t k = 0; k < symbols_.size(); ++k)
        entries.emplace_back(symbolPlace(symbols_[k].address), static_cast<std::uint32_t>(k));
    std::sort(entries.begin(), entries.end());
    members_.reserve(entries.size());
    groups_.reserve(entries.size());
    reaches_.reserve(entries.size());
    for (std::size_t k = 0; k < entries.size();) {
        Group group;
        group.place = entries[k].first;
        group.firstMember = static_cast<std::uint32_t>(members_.size());
        std::uint64_t sectionEnd = 0;
        bool sectionBounded = true;
        for (; k < entries.size() && entries[k].first == group.place; ++k) {
            const Symbol& symbol = symbols_[entries[k].second];
            members_.push_back(entries[k].second);
            if (symbol.size) {
                group.sizedEnd = std::max(group.sizedEnd, group.place + std::uint64_t{std::max<std::uint32_t>(*symbol.size, 1)});
                continue;
            }
            group.hasUnsized = true;
            if (!symbol.limit) {
                sectionBounded = false;
                continue;
            }
            const std::uint64_t length = *symbol.limit > symbol.address ? *symbol.limit - symbol.address : 0;
            sectionEnd = std::max(sectionEnd, group.place + length);
        }
        group.memberCount = static_cast<std::uint32_t>(members_.size()) - group.firstMember;
        group.bound = sectionBounded ? sectionEnd : unbounded;
        groups_.push_back(group);
        reaches_.push_back({group.place, 0});
    }

    // The next symbol and the next ignored address bound a symbol without a size.
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        Group& group = groups_[g];
        if (g + 1 < groups_.size()) group.bound = std::min<std::uint64_t>(group.bound, reaches_[g + 1].place);
        const auto next = std::upper_bound(ignored_.begin(), ignored_.end(), group.place,
                                           [](std::uint32_t place, const AddressSpan& span) { return place < span.start; });
        if (next != ignored_.end()) group.bound = std::min<std::uint64_t>(group.bound, next->start);
        group.bounded = group.bound < unbounded;
    }

    // Parents and the running farthest end, with each group's end at its
    // largest (no EXE to cut it), so that they hold for every lookup.
    const auto largestEnd = [](const Group& group) {
        return std::max(group.sizedEnd, group.hasUnsized ? std::max<std::uint64_t>(group.bound, group.place + 1) : 0);
    };
    std::vector<std::size_t> open;
    farthestEnd_.reserve(groups_.size());
    std::uint64_t farthestWithoutExe = 0;  // the farthest end of the groups so far, no EXE given
    for (std::size_t g = 0; g < groups_.size(); ++g) {
        while (!open.empty() && largestEnd(groups_[open.back()]) <= groups_[g].place) open.pop_back();
        groups_[g].parent = open.empty() ? -1 : static_cast<std::int64_t>(open.back());
        open.push_back(g);
        farthestEnd_.push_back(std::max(largestEnd(groups_[g]), g == 0 ? 0 : farthestEnd_[g - 1]));
        const std::uint64_t end = groupEnd(groups_[g], std::nullopt);
        const std::uint64_t length = end - groups_[g].place;
        const bool last = farthestWithoutExe <= end && length < lastReach;
        farthestWithoutExe = std::max(farthestWithoutExe, end);
        reaches_[g].length = last ? static_cast<std::uint32_t>(length) | lastReach
                                  : static_cast<std::uint32_t>(std::min<std::uint64_t>(length, lastReach - 1));
    }
}

std::uint64_t SymbolTable::unsizedEnd(const Group& group, const std::optional<AddressSpan>& loaded) const {
    std::uint64_t end = group.bound;
    if (loaded) {
        const AddressSpan span = placeSpan(*loaded);
        if (group.place >= span.start && group.place < span.end) end = std::min(end, span.end);
    }
    if (end >= unbounded) return group.place + 1;
    return std::max<std::uint64_t>(end, group.place + 1);
}

std::uint64_t SymbolTable::groupEnd(const Group& group, const std::optional<AddressSpan>& loaded) const {
    return std::max(group.sizedEnd, group.hasUnsized ? unsizedEnd(group, loaded) : 0);
}

bool SymbolTable::isIgnored(std::uint32_t place) const {
    auto after = std::upper_bound(ignored_.begin(), ignored_.end(), place,
                                  [](std::uint32_t p, const AddressSpan& span) { return p < span.start; });
    return after != ignored_.begin() && place < std::prev(after)->end;
}

std::optional<SymbolHit> SymbolTable::containing(std::uint32_t address, const std::optional<AddressSpan>& loaded) const {
    const std::uint32_t place = symbolPlace(address);
    if (!ignored_.empty() && isIgnored(place)) return std::nullopt;
    const auto above = std::upper_bound(reaches_.begin(), reaches_.end(), place,
                                        [](std::uint32_t p, const Reach& reach) { return p < reach.place; });
    if (above == reaches_.begin()) return std::nullopt;
    const auto nearest = static_cast<std::size_t>(above - reaches_.begin()) - 1;
    // Without an EXE, the nearest group answers most lookups by itself.
    if (!loaded) {
        const Reach reach = reaches_[nearest];
        if (place - reach.place < (reach.length & ~lastReach)) return SymbolHit{nearest, place - reach.place};
        if ((reach.length & lastReach) != 0) return std::nullopt;
    }
    for (auto g = static_cast<std::int64_t>(nearest); g >= 0 && farthestEnd_[static_cast<std::size_t>(g)] > place;
         g = groups_[static_cast<std::size_t>(g)].parent) {
        const Group& group = groups_[static_cast<std::size_t>(g)];
        if (place < groupEnd(group, loaded)) return SymbolHit{static_cast<std::size_t>(g), place - group.place};
    }
    return std::nullopt;
}

std::string SymbolTable::describe(const SymbolHit& hit, const std::optional<AddressSpan>& loaded) const {
    const Group& group = groups_[hit.group];
    const std::uint64_t unsized = group.hasUnsized ? unsizedEnd(group, loaded) - group.place : 0;
    std::string text;
    std::unordered_set<std::string_view> written;  // a name given twice at one place is written once
    for (std::uint32_t m = 0; m < group.memberCount; ++m) {
        const Symbol& symbol = symbols_[members_[group.firstMember + m]];
        const std::uint64_t reach = symbol.size ? std::max<std::uint32_t>(*symbol.size, 1) : unsized;
        if (hit.offset >= reach || !written.insert(symbol.name).second) continue;
        if (!text.empty()) text += ',';
        text += symbol.name;
    }
    if (hit.offset != 0) text += "+0x" + formatHex(hit.offset);
    return text;
}

const Symbol& SymbolTable::first(const SymbolHit& hit, const std::optional<AddressSpan>& loaded) const {
    const Group& group = groups_[hit.group];
    const std::uint64_t unsized = group.hasUnsized ? unsizedEnd(group, loaded) - group.place : 0;
    for (std::uint32_t m = 0; m < group.memberCount; ++m) {
        const Symbol& symbol = symbols_[members_[group.firstMember + m]];
        if (hit.offset < (symbol.size ? std::max<std::uint32_t>(*symbol.size, 1) : unsized)) return symbol;
    }
    return symbols_[members_[group.firstMember]];
}

void SymbolTable::sortNames() const {
    if (byName_.size() == symbols_.size()) return;
    byName_.resize(symbols_.size());
    for (std::size_t k = 0; k < byName_.size(); ++k) byName_[k] = static_cast<std::uint32_t>(k);
    std::stable_sort(byName_.begin(), byName_.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return symbols_[a].name < symbols_[b].name; });
}

std::vector<const Symbol*> SymbolTable::named(std::string_view name) const {
    sortNames();
    struct ByName {
        const std::vector<Symbol>& symbols;
        bool operator()(std::uint32_t index, std::string_view text) const { return symbols[index].name < text; }
        bool operator()(std::string_view text, std::uint32_t index) const { return text < symbols[index].name; }
    };
    const auto range = std::equal_range(byName_.begin(), byName_.end(), name, ByName{symbols_});
    // The first read at each place: sorted by place, then in the order read
    // (symbol indexes are that order), so that k places cost k log k.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> places;  // place, symbol index
    places.reserve(static_cast<std::size_t>(range.second - range.first));
    for (auto it = range.first; it != range.second; ++it) places.emplace_back(symbolPlace(symbols_[*it].address), *it);
    std::sort(places.begin(), places.end());
    const auto samePlace = [](const auto& a, const auto& b) { return a.first == b.first; };
    places.erase(std::unique(places.begin(), places.end(), samePlace), places.end());
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::vector<const Symbol*> found;
    found.reserve(places.size());
    for (const auto& place : places) found.push_back(&symbols_[place.second]);
    return found;
}

std::vector<std::string> SymbolTable::closestNames(std::string_view name, std::size_t count) const {
    sortNames();
    const std::size_t most = std::max<std::size_t>(2, name.size() / 3);
    std::vector<std::pair<std::size_t, std::string_view>> near;
    for (std::size_t k = 0; k < byName_.size(); ++k) {
        const std::string_view candidate = symbols_[byName_[k]].name;
        if (k > 0 && candidate == symbols_[byName_[k - 1]].name) continue;
        const std::size_t gap = candidate.size() > name.size() ? candidate.size() - name.size() : name.size() - candidate.size();
        if (gap > most) continue;
        const std::size_t distance = editDistance(name, candidate, most);
        if (distance <= most) near.emplace_back(distance, candidate);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> names;
    for (std::size_t k = 0; k < near.size() && k < count; ++k) names.emplace_back(near[k].second);
    return names;
}

std::vector<const Symbol*> SymbolTable::byPlace() const {
    std::vector<const Symbol*> list;
    list.reserve(members_.size());
    for (const std::uint32_t index : members_) list.push_back(&symbols_[index]);
    return list;
}

std::vector<std::vector<const Symbol*>> SymbolTable::duplicateNames() const {
    sortNames();
    std::vector<std::vector<const Symbol*>> duplicates;
    for (std::size_t k = 0; k < byName_.size();) {
        std::size_t end = k + 1;
        while (end < byName_.size() && symbols_[byName_[end]].name == symbols_[byName_[k]].name) ++end;
        if (end - k > 1) {
            std::vector<const Symbol*> places = named(symbols_[byName_[k]].name);
            if (places.size() > 1) duplicates.push_back(std::move(places));
        }
        k = end;
    }
    return duplicates;
}

std::vector<SymbolOverlap> SymbolTable::overlaps() const {
    std::vector<SymbolOverlap> found;
    for (std::size_t g = 0; g + 1 < groups_.size(); ++g) {
        const Group& group = groups_[g];
        if (group.sizedEnd <= reaches_[g + 1].place) continue;
        const Symbol* largest = nullptr;
        for (std::uint32_t m = 0; m < group.memberCount; ++m) {
            const Symbol& symbol = symbols_[members_[group.firstMember + m]];
            if (symbol.size && (largest == nullptr || *symbol.size > *largest->size)) largest = &symbol;
        }
        found.push_back({largest, &symbols_[members_[groups_[g + 1].firstMember]]});
    }
    return found;
}

StaleFunctions SymbolTable::staleFunctions(const AddressSpan& loaded) const {
    const AddressSpan span = placeSpan(loaded);
    StaleFunctions stale;
    for (const Symbol& symbol : symbols_) {
        if (!symbol.isFunction) continue;
        ++stale.functions;
        const std::uint32_t place = symbolPlace(symbol.address);
        if (place < span.start || place >= span.end) {
            ++stale.outside;
        } else if (symbol.address % 4 != 0) {
            ++stale.unaligned;
        }
    }
    return stale;
}

}  // namespace tollivan

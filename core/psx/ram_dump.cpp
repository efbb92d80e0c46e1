#include "core/psx/ram_dump.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/codec/wrapped_streams.h"
#include "core/psx/checked.h"
#include "core/psx/memory_map.h"

namespace tollivan {

namespace {

constexpr const char* expected =
    "expected a raw RAM dump of 2 MiB or 8 MiB, or a DuckStation, PCSX-Redux, ePSXe or PCSX save state "
    "(or one of them in gzip, zlib or zstd)";

std::uint32_t little32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

ByteSpan spanOf(const std::vector<std::uint8_t>& bytes) { return ByteSpan{bytes.data(), bytes.size()}; }

std::string mib(std::size_t size) { return std::to_string(size >> 20) + " MiB"; }

bool isRamSize(std::size_t size) { return size == retailRamSize || size == developmentRamSize; }

// A protobuf message (the wire format: a key varint of field number and wire
// type, then a varint, 8 bytes, a length and that many bytes, or 4 bytes)
// holding, at any depth, a length-delimited field of exactly a RAM's size.
// PCSX-Redux keeps its RAM so.
bool varint(const std::uint8_t*& p, const std::uint8_t* end, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64 && p < end; shift += 7) {
        const std::uint8_t byte = *p++;
        value |= std::uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

const std::uint8_t* protobufRam(const std::uint8_t* p, const std::uint8_t* end, int depth, std::size_t& size) {
    if (depth > 8) return nullptr;
    const std::uint8_t* found = nullptr;
    while (p < end) {
        std::uint64_t key = 0, value = 0;
        if (!varint(p, end, key) || (key >> 3) == 0) return nullptr;
        switch (key & 7) {
        case 0:
            if (!varint(p, end, value)) return nullptr;
            break;
        case 1:
            if (end - p < 8) return nullptr;
            p += 8;
            break;
        case 5:
            if (end - p < 4) return nullptr;
            p += 4;
            break;
        case 2: {
            if (!varint(p, end, value) || value > static_cast<std::uint64_t>(end - p)) return nullptr;
            const std::uint8_t* inner = p;
            p += value;
            if (found != nullptr) break;
            if (isRamSize(static_cast<std::size_t>(value))) {
                found = inner;
                size = static_cast<std::size_t>(value);
            } else {
                found = protobufRam(inner, p, depth + 1, size);  // a nested message, or bytes that are not one
            }
            break;
        }
        default:
            return nullptr;
        }
    }
    return found;
}

// Where the RAM starts in `payload`: the anchor's pieces found in it vote for
// a start. Several pieces, so that a program that changed some of its own
// bytes still leaves the others.
std::optional<std::size_t> anchoredStart(const std::vector<std::uint8_t>& payload, const RamAnchor& anchor) {
    const std::optional<std::uint32_t> at = mainRamOffset(anchor.address);
    if (!at || anchor.bytes.size() < 64) return std::nullopt;
    constexpr std::size_t piece = 64;
    std::map<std::size_t, int> votes;
    const std::size_t pieces = 8;
    for (std::size_t k = 0; k < pieces; ++k) {
        const std::size_t from = (anchor.bytes.size() - piece) / pieces * k / 4 * 4;
        const std::string needle = anchor.bytes.substr(from, piece);
        if (std::all_of(needle.begin(), needle.end(), [&](char c) { return c == needle[0]; })) continue;
        const std::uint8_t* data = payload.data();
        const std::size_t size = payload.size();
        for (std::size_t position = 0; position + piece <= size; ++position) {
            const void* first = std::memchr(data + position, static_cast<unsigned char>(needle[0]), size - piece + 1 - position);
            if (first == nullptr) break;
            position = static_cast<std::size_t>(static_cast<const std::uint8_t*>(first) - data);
            if (std::memcmp(data + position, needle.data(), piece) == 0 && position >= *at + from)
                ++votes[position - *at - from];
        }
    }
    std::optional<std::size_t> best;
    int most = 0;
    for (const auto& [start, count] : votes)
        if (count > most) best = start, most = count;
    return best;
}

// The RAM in a state's decoded bytes.
RamDump ramIn(const std::vector<std::uint8_t>& payload, const std::string& form, const RamAnchor& anchor) {
    RamDump dump;
    if (isRamSize(payload.size())) {
        dump.ram = payload;
        dump.form = form + ", a raw " + mib(payload.size()) + " RAM dump";
        return dump;
    }
    const std::optional<std::size_t> start = anchoredStart(payload, anchor);
    if (!start)
        throw DiscError(form + " of " + std::to_string(payload.size()) +
                        " bytes holds no RAM of this disc's game: the boot executable's bytes at " +
                        hexWithPrefix(anchor.address) + " are nowhere in it; " + expected);
    if (*start + retailRamSize > payload.size())
        throw DiscError(form + ": its RAM is cut short (" + std::to_string(payload.size() - *start) +
                        " bytes from where it starts, not " + mib(retailRamSize) + ")");
    dump.ram.assign(payload.begin() + static_cast<std::ptrdiff_t>(*start),
                    payload.begin() + static_cast<std::ptrdiff_t>(*start + retailRamSize));
    dump.form = form;
    return dump;
}

std::vector<std::uint8_t> decoded(const Decoded& out, const std::string& what) {
    if (!out) throw DiscError(what + ": " + out.error);
    return out.bytes;
}

// What a gzip'd, zlib'd or zstd'd state's bytes are, by their first bytes.
std::string stateName(const std::vector<std::uint8_t>& payload) {
    auto startsWith = [&](const char* text) {
        const std::size_t n = std::char_traits<char>::length(text);
        return payload.size() >= n && std::equal(text, text + n, payload.begin());
    };
    if (startsWith("ePSXe")) return "ePSXe state";
    if (startsWith("STv") || startsWith("PCSX")) return "PCSX state";
    return "";
}

RamDump duckStation(const std::vector<std::uint8_t>& bytes, const Decoders& decoders, const RamAnchor& anchor) {
    // The header (DuckStation's save_state_version.h, versions 42 on):
    // magic "DUCC", version, title[128], serial[32], four media words, four
    // screenshot words, then at 200 compression type (0 none, 1 deflate, 2
    // zstd), compressed size, uncompressed size, offset to the data.
    constexpr std::size_t headerSize = 216;
    constexpr std::uint32_t oldest = 42, newest = 99;
    if (bytes.size() < headerSize) throw DiscError("a DuckStation state cut short in its header");
    const std::uint32_t version = little32(&bytes[4]);
    if (version < oldest || version > newest)
        throw DiscError("a DuckStation state of version " + std::to_string(version) + ", which this reader does not know (" +
                        std::to_string(oldest) + " to " + std::to_string(newest) + ")");
    const std::uint32_t type = little32(&bytes[200]);
    const std::uint32_t packed = little32(&bytes[204]);
    const std::uint32_t size = little32(&bytes[208]);
    const std::uint32_t offset = little32(&bytes[212]);
    const std::string form = "DuckStation state (version " + std::to_string(version) + ", " +
                             (type == 0 ? "uncompressed" : type == 1 ? "deflate" : "zstd") + ")";
    if (type > 2) throw DiscError("a DuckStation state of compression type " + std::to_string(type) +
                                  ", which this reader does not know (0 none, 1 deflate, 2 zstd)");
    const std::size_t stored = type == 0 ? size : packed;
    if (offset > bytes.size() || stored > bytes.size() - offset)
        throw DiscError(form + " cut short: its data runs past the file's end");
    if (size > largestDumpFile) throw DiscError(form + " of " + std::to_string(size) + " bytes: more than a state holds");
    const ByteSpan data{bytes.data() + offset, stored};
    std::vector<std::uint8_t> payload;
    if (type == 0) {
        payload.assign(data.data, data.data + data.size);
    } else if (type == 2) {
        payload = decoded(decoders.zstd(data, size), form);
    } else {
        payload = decoded(looksZlib(data) ? unzlib(data, decoders, size) : decoders.inflate(data, size), form);
    }
    if (payload.size() != size)
        throw DiscError(form + ": its data decoded to " + std::to_string(payload.size()) + " bytes, not the " +
                        std::to_string(size) + " its header says");
    return ramIn(payload, form, anchor);
}

}  // namespace

std::optional<std::uint32_t> dumpOffsetOf(std::uint32_t address, std::size_t ramSize) {
    const AddressPlace place = locateAddress(address, static_cast<std::uint32_t>(ramSize));
    if (place.region != Region::ram || !place.ram || *place.ram >= ramSize) return std::nullopt;
    return place.ram;
}

RamDump readRamDump(const std::string& text, const Decoders& decoders, const RamAnchor& anchor) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    if (bytes.empty()) throw DiscError("an empty file; " + std::string(expected));
    if (bytes.size() > largestDumpFile)
        throw DiscError(std::to_string(bytes.size()) + " bytes, more than any RAM dump or save state (" +
                        mib(largestDumpFile) + "); " + expected);
    if (isRamSize(bytes.size())) return RamDump{bytes, "raw " + mib(bytes.size()) + " RAM dump"};
    const ByteSpan span = spanOf(bytes);
    if (bytes.size() >= 4 && little32(bytes.data()) == 0x43435544u) return duckStation(bytes, decoders, anchor);
    std::string wrapper;
    std::vector<std::uint8_t> payload;
    if (looksGzip(span)) {
        wrapper = "gzip";
        payload = decoded(gunzip(span, decoders, largestDumpFile), "gzip'd data");
    } else if (looksZstd(span)) {
        wrapper = "zstd";
        payload = decoded(decoders.zstd(span, largestDumpFile), "zstd data");
    } else if (looksZlib(span)) {
        wrapper = "zlib";
        payload = decoded(unzlib(span, decoders, largestDumpFile), "zlib data");
    } else {
        throw DiscError(std::to_string(bytes.size()) + " bytes, " +
                        (bytes.size() > developmentRamSize ? "more than any PlayStation's RAM (8 MiB), "
                                                           : "not the size of a PlayStation's RAM, ") +
                        "and no save state or compressed stream this reader knows; " + expected);
    }
    if (payload.size() >= 4 && little32(payload.data()) == 0x43435544u) {
        RamDump dump = duckStation(payload, decoders, anchor);
        dump.form = wrapper + "'d " + dump.form;
        return dump;
    }
    std::size_t size = 0;
    if (const std::uint8_t* ram = protobufRam(payload.data(), payload.data() + payload.size(), 0, size)) {
        RamDump dump;
        dump.ram.assign(ram, ram + size);
        dump.form = "PCSX-Redux state (" + wrapper + "'d protobuf)";
        return dump;
    }
    const std::string name = stateName(payload);
    return ramIn(payload, name.empty() ? wrapper + "'d data" : name + " (" + wrapper + ")", anchor);
}

}  // namespace tollivan

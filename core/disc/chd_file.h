// A CHD file ("Compressed Hunks of Data", versions 3, 4 and 5, as MAME
// documents it in src/lib/util/chd.h, chd.cpp and chdcodec.cpp): its header,
// its map of hunks, its metadata and its hunks, decoded one at a time when
// asked for and kept in a small cache.
#ifndef TOLLIVAN_CORE_DISC_CHD_FILE_H
#define TOLLIVAN_CORE_DISC_CHD_FILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/codec/decoders.h"
#include "core/disc/checksums.h"
#include "core/files/disc_files.h"

namespace tollivan {

// A hunk that does not decode or whose check value disagrees: the file is
// damaged there (and only there).
struct ChdHunkError : DiscError {
    ChdHunkError(const std::string& message, std::uint32_t hunk) : DiscError(message), hunk(hunk) {}
    std::uint32_t hunk;
};

using Sha1Digest = std::array<std::uint8_t, 20>;
std::string sha1Text(const Sha1Digest& digest);

class ChdFile {
public:
    // Reads the header, the map and the metadata's places. `parent` is the
    // file a child CHD takes hunks from: null when it needs none; a child
    // without it is refused with a message naming the parent's SHA-1.
    static std::shared_ptr<ChdFile> open(std::shared_ptr<DiscFile> file, const std::string& name,
                                         const Decoders* decoders, std::shared_ptr<ChdFile> parent = nullptr);

    // What the header alone says of a file's place in a chain of parents:
    // its SHA-1 and, for a child, its parent's. Throws DiscError as open does
    // for a header that is not a CHD's.
    struct Identity {
        Sha1Digest sha1{};
        bool needsParent = false;
        Sha1Digest parentSha1{};
    };
    static Identity identify(std::shared_ptr<DiscFile> file, const std::string& name);

    unsigned version() const { return version_; }
    std::uint32_t hunkBytes() const { return hunkBytes_; }
    std::uint32_t unitBytes() const { return unitBytes_; }
    std::uint64_t logicalBytes() const { return logicalBytes_; }
    std::uint32_t hunkCount() const { return hunkCount_; }
    const std::string& name() const { return name_; }
    // The SHA-1 of the data alone (v4, v5; v3: of the data and metadata).
    const Sha1Digest& dataSha1() const { return dataSha1_; }
    const Sha1Digest& sha1() const { return sha1_; }
    bool needsParent() const { return needsParent_; }
    const Sha1Digest& parentSha1() const { return parentSha1_; }
    // "cdlz, cdzl, cdfl" (v5) or "zlib" (v3, v4): the codecs the header names.
    std::string codecNames() const;

    // The texts of the metadata entries with this tag ("CHT2"), in order,
    // without their final NUL.
    std::vector<std::string> metadata(const char tag[4]);

    // A hunk's bytes, decoded and checked; throws ChdHunkError when damaged.
    const std::uint8_t* hunk(std::uint32_t index);
    // Bytes of the logical data, across hunks.
    void read(std::uint64_t offset, std::uint8_t* out, std::size_t count);

    // Hashing while reading: from `startHashing` on, the hunks read in order
    // feed a SHA-1 of the data (those skipped over are read for it too);
    // `finishHashing` reads the rest and tells whether it is the header's.
    // A hunk that does not decode counts as zeros.
    void startHashing();
    bool finishHashing();

private:
    struct MapEntry {
        std::uint8_t kind = 0;  // one of the Kind values
        std::uint8_t codec = 0;  // for compressed: the header's codec 0-3
        std::uint32_t length = 0;
        std::uint64_t offset = 0;  // bytes; a hunk (copy) or a unit (parent)
        std::uint32_t check = 0;   // CRC-16 (v5) or CRC-32 (v3, v4)
        bool checked = true;
    };
    enum Kind : std::uint8_t { compressed, stored, mini, copy, parentUnits, parentHunk, zeros };
    struct Cached {
        std::uint32_t index = 0;
        std::uint64_t used = 0;
        std::vector<std::uint8_t> bytes;
    };

    ChdFile() = default;
public:
    ~ChdFile();
    ChdFile(const ChdFile&) = delete;
    ChdFile& operator=(const ChdFile&) = delete;

private:
    void readHeader();
    void readV5Map();
    void readV34Map();
    void decode(std::uint32_t index, const MapEntry& entry, std::uint8_t* out, std::vector<std::uint8_t>& buffer);
    void decodeWith(std::uint32_t codec, std::uint32_t index, const std::uint8_t* in, std::size_t size,
                    std::uint8_t* out) const;
    // The hunks decoded ahead on another thread during a pass in order
    // (chd_file.cpp); false when `index` is not the next of them.
    bool takeAhead(std::uint32_t index, std::vector<std::uint8_t>* bytes);
    void stopAhead();
    struct Ahead;
    std::unique_ptr<Ahead> ahead_;
    [[noreturn]] void damaged(std::uint32_t index, const std::string& why) const;

    std::shared_ptr<DiscFile> file_;
    std::string name_;
    const Decoders* decoders_ = nullptr;
    std::shared_ptr<ChdFile> parent_;
    unsigned version_ = 0;
    std::uint32_t hunkBytes_ = 0, unitBytes_ = 0, hunkCount_ = 0;
    std::uint64_t logicalBytes_ = 0, mapOffset_ = 0, metaOffset_ = 0;
    std::uint32_t codecs_[4] = {};
    Sha1Digest dataSha1_{}, sha1_{}, parentSha1_{};
    bool needsParent_ = false;
    std::vector<MapEntry> map_;
    std::vector<Cached> cache_;
    std::uint64_t uses_ = 0;
    std::vector<std::uint8_t> compressedBuffer_;
    std::unique_ptr<Sha1> hashing_;
    std::uint32_t hashedHunks_ = 0;
    void feedHash(std::uint32_t upTo);
    void hashHunk(std::uint32_t index, const std::uint8_t* bytes);
};

}  // namespace tollivan

#endif

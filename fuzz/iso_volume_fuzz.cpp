// The ISO 9660 reader on an image whose sectors from 16 on are the input (a
// 2048-byte image): the volume descriptor, the directories (loops, extents
// past the end, records of length 0, sizes near 2^32), a path lookup and
// SYSTEM.CNF. Every entry listed must be consistent, and nothing may read
// outside the image.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/disc/iso9660.h"
#include "fuzz/fuzz_check.h"

namespace {

class MemoryFile : public tollivan::DiscFile {
public:
    explicit MemoryFile(const std::string& bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        FUZZ_CHECK(offset <= bytes_.size() && count <= bytes_.size() - offset);
        std::memcpy(buffer, bytes_.data() + offset, count);
        return true;
    }
    bool writeAt(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return false; }

private:
    const std::string& bytes_;
};

class MemoryFiles : public tollivan::DiscFiles {
public:
    explicit MemoryFiles(std::string bytes) : bytes_(std::move(bytes)) {}
    std::unique_ptr<tollivan::DiscFile> open(const std::string&, bool, std::string&) override {
        return std::make_unique<MemoryFile>(bytes_);
    }
    bool createFile(const std::string&, const std::string&, std::string&) override { return false; }
    bool removeFile(const std::string&) override { return false; }
    bool exists(const std::string&) override { return false; }

private:
    std::string bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string image(16 * 2048, '\0');
    image.append(reinterpret_cast<const char*>(data), size);
    image.resize((image.size() + 2047) / 2048 * 2048, '\0');
    MemoryFiles files(image);
    try {
        tollivan::DiscImage disc = tollivan::DiscImage::open("fuzz.iso", files, 2048);
        tollivan::IsoVolume volume(disc);
        for (const tollivan::IsoEntry& entry : volume.tree()) {
            FUZZ_CHECK(!entry.extents.empty());
            std::uint64_t total = 0;
            for (const tollivan::IsoExtent& extent : entry.extents) total += extent.size;
            FUZZ_CHECK(total == entry.size);
            if (entry.dataSize() > 0) FUZZ_CHECK(tollivan::placeInFile(entry, entry.dataSize() - 1).has_value());
            FUZZ_CHECK(!tollivan::placeInFile(entry, entry.dataSize()).has_value());
        }
        volume.find("DIR/FILE.BIN;1");
        volume.bootFile();
    } catch (const tollivan::DiscError&) {
    }
    return 0;
}

// The compressed map of a CHD version 5 as the input: after a header made
// here (CD codecs, a hunk count from the input's first two bytes) and a
// track's metadata, the map's 16-byte header and its Huffman and run-length
// coded bits. Every hunk is then read: a map that points past the end, at
// a later hunk or nowhere must be refused, never followed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "codecs/front_end_decoders.h"
#include "core/disc/chd_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_files.h"

namespace {

void bigEndian(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<char>(value >> (8 * (bytes - 1 - i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint32_t hunks = 1 + ((std::uint32_t{data[0]} << 8 | data[1]) & 0x3FF);
    std::string file(124, '\0');
    file.replace(0, 8, "MComprHD");
    bigEndian(file, 8, 124, 4);
    bigEndian(file, 12, 5, 4);
    file.replace(16, 16, "cdlzcdzlcdflcdzs");
    bigEndian(file, 32, std::uint64_t{hunks} * 19584, 8);
    bigEndian(file, 40, 124, 8);
    bigEndian(file, 56, 19584, 4);
    bigEndian(file, 60, 2448, 4);
    file.append(reinterpret_cast<const char*>(data) + 2, size - 2);
    tollivan::fuzz::MemoryFiles files(file);
    std::string reason;
    std::shared_ptr<tollivan::DiscFile> opened(files.open("fuzz.chd", false, reason));
    try {
        auto chd = tollivan::ChdFile::open(opened, "fuzz.chd", &tollivan::frontEndDecoders());
        FUZZ_CHECK(chd->hunkCount() == hunks);
        for (std::uint32_t h = 0; h < chd->hunkCount(); ++h) {
            try {
                chd->hunk(h);
            } catch (const tollivan::ChdHunkError& e) {
                FUZZ_CHECK(e.hunk == h);
            }
        }
    } catch (const tollivan::DiscError&) {
    }
    return 0;
}

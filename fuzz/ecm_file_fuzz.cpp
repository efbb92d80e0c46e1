// An ECM file as the input: its records' types and counts (counts near
// 2^31, end marks of other types, records cut short), indexed and read
// whole, its image's EDC checked. Nothing may crash or read outside it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/disc/ecm_file.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/memory_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    try {
        tollivan::EcmFile file(std::make_shared<tollivan::fuzz::MemoryFile>(bytes), "fuzz.ecm");
        // Counts up to 2^31 sectors make images far larger than the file:
        // only the first part is read.
        const std::uint64_t read = std::min<std::uint64_t>(file.size(), 1u << 20);
        std::vector<std::uint8_t> image(static_cast<std::size_t>(read));
        file.startChecking();
        FUZZ_CHECK(read == 0 || file.readAt(0, image.data(), image.size()));
        FUZZ_CHECK(!file.readAt(file.size(), image.data(), 1));
        if (file.size() <= (1u << 20)) file.finishChecking();
    } catch (const tollivan::DiscError&) {
    }
    return 0;
}

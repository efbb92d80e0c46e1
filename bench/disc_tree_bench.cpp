// image ls of a disc whose directories are reached by several paths: L1/L2/
// .../L16, each level with a second record beside it naming the next (A1 in
// the root names L1, L1/A2 names L1/L2, ...), so that 2^16 paths lead to L16.
// Its floor is the same disc with A1..A16 empty directories of their own: as
// many records, and each directory read once.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_support.h"
#include "core/disc/iso9660.h"
#include "core/files/disc_files.h"
#include "tests/support/disc_image_builder.h"

namespace tollivan::bench {

namespace {

constexpr int levels = 16;

std::string writeDisc(const std::string& name, bool linked) {
    testing::IsoBuilder disc;
    std::string path;
    for (int level = 1; level <= levels; ++level) {
        const std::string parent = path;
        path += (path.empty() ? "L" : "/L") + std::to_string(level);
        disc.dir(path);
        const std::string second = (parent.empty() ? "A" : parent + "/A") + std::to_string(level);
        if (linked) disc.link(second, path);
        else disc.dir(second);
    }
    disc.file(path + "/END.DAT", "end");
    const std::string file = (scratchFolder() / name).string();
    testing::writeBytes(file, disc.image(2048));
    return file;
}

std::size_t listed(const std::string& path) {
    RealDiscFiles files;
    DiscImage image = DiscImage::open(path, files);
    IsoVolume volume(image);
    return volume.tree().size();
}

void severalPathsBenchmark(benchmark::State& state) {
    const std::string linked = writeDisc("paths.iso", true);
    const std::string plain = writeDisc("plain.iso", false);
    runSideBySide(
        state, [&] { benchmark::DoNotOptimize(listed(linked)); }, [&] { benchmark::DoNotOptimize(listed(plain)); }, 1);
}

BENCHMARK(severalPathsBenchmark)->Name("IsoVolume::tree/16_levels_of_2_paths_vs_own_directories");

[[maybe_unused]] const bool registered = [] {
    compare({"image ls, 2^16 paths to one directory / as many own directories (at most 1)",
             "IsoVolume::tree/16_levels_of_2_paths_vs_own_directories", 1.2});
    return true;
}();

}  // namespace

}  // namespace tollivan::bench

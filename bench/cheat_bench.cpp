// cheat locate's path on 100,000 codes: the lines read (readCheatFile) and
// each write placed on a disc image (placeOfWrite: the boot EXE's offset,
// its sector and image byte, and the bytes there now). The image holds a
// 1.5 MiB boot EXE and 64 MiB of other data; the codes write all over the
// EXE. Its floor: the same lines read with from_chars and the same bytes
// read from the image at offsets worked out by hand (the EXE's place known
// beforehand). The image's files count what is read: only the sectors the
// codes touch, and the volume's and the EXE header's.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "bench/bench_support.h"
#include "core/disc/cheat_place.h"
#include "core/files/disc_files.h"
#include "core/psx/cheat_file.h"
#include "tests/support/disc_image_builder.h"

namespace tollivan::bench {

namespace {

constexpr std::uint32_t exeSize = 0x180000;
constexpr std::size_t codeCount = 100000;

// Counts the bytes its files are asked for.
class CountingFiles : public RealDiscFiles {
public:
    class File : public DiscFile {
    public:
        File(std::unique_ptr<DiscFile> file, std::uint64_t& read) : file_(std::move(file)), read_(read) {}
        std::uint64_t size() const override { return file_->size(); }
        bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
            read_ += count;
            return file_->readAt(offset, buffer, count);
        }
        bool writeAt(std::uint64_t offset, const void* buffer, std::size_t count) override {
            return file_->writeAt(offset, buffer, count);
        }
        bool flush() override { return file_->flush(); }

    private:
        std::unique_ptr<DiscFile> file_;
        std::uint64_t& read_;
    };
    std::unique_ptr<DiscFile> open(const std::string& path, bool forWriting, std::string& reason) override {
        std::unique_ptr<DiscFile> file = RealDiscFiles::open(path, forWriting, reason);
        if (!file) return file;
        return std::make_unique<File>(std::move(file), read);
    }
    std::uint64_t read = 0;
};

struct Fixture {
    std::string image;
    std::string codes;
    std::uint64_t exeStart = 0;  // of the EXE's first byte in the image
};

const Fixture& fixture() {
    static const Fixture made = [] {
        Fixture f;
        testing::IsoBuilder disc;
        disc.file("SYSTEM.CNF", "BOOT = cdrom:\\MAIN.EXE;1\r\n");
        disc.file("MAIN.EXE", testing::psxExe(0x80010000, exeSize, 0x1000));
        disc.file("DATA.BIN", std::string(64u << 20, 'D'));
        f.image = (scratchFolder() / "cheats.iso").string();
        testing::writeBytes(f.image, disc.image(2048));
        f.exeStart = std::uint64_t{disc.lbaOf("MAIN.EXE")} * 2048;
        std::mt19937 random(27);
        char line[32];
        for (std::size_t i = 0; i < codeCount; ++i) {
            const std::uint32_t address = 0x010000 + (random() % exeSize & ~1u);
            std::snprintf(line, sizeof line, "80%06X %04X\n", address, static_cast<unsigned>(random() & 0xFFFF));
            f.codes += line;
        }
        return f;
    }();
    return made;
}

void cheatLocateBenchmark(benchmark::State& state) {
    const Fixture& f = fixture();
    std::uint64_t bytesRead = 0, fileBytes = 0;
    runSideBySide(
        state,
        [&] {
            CountingFiles files;
            DiscImage image = DiscImage::open(f.image, files);
            IsoVolume volume(image);
            const ResidentLookup resident = residentBoot(volume);
            SectorCache sectors(image);
            const CheatFile file = readCheatFile(f.codes);
            std::size_t found = 0;
            for (const CheatEntry& entry : file.codes)
                for (const CheatWrite& write : constantWrites(entry.code))
                    found += placeOfWrite(sectors, resident, write.address, write.bytes.size()).landing == Landing::file;
            benchmark::DoNotOptimize(found);
            bytesRead = files.read;
            fileBytes = image.file(0).size();
        },
        [&] {
            RealDiscFiles files;
            std::string reason;
            std::unique_ptr<DiscFile> image = files.open(f.image, false, reason);
            std::size_t found = 0;
            const char* at = f.codes.data();
            const char* const end = at + f.codes.size();
            char bytes[2];
            while (at < end) {
                std::uint32_t head = 0, value = 0;
                at = std::from_chars(at, at + 8, head, 16).ptr + 1;
                at = std::from_chars(at, at + 4, value, 16).ptr + 1;
                const std::uint64_t offset = (head & 0xFFFFFF) - 0x10000 + 0x800;
                found += image->readAt(f.exeStart + offset, bytes, 2) && value != 0x10000;
            }
            benchmark::DoNotOptimize(found);
        },
        codeCount);
    state.counters["image_MiB"] = static_cast<double>(fileBytes) / (1 << 20);
    state.counters["read_MiB"] = static_cast<double>(bytesRead) / (1 << 20);
}

BENCHMARK(cheatLocateBenchmark)->Name("cheat::locate/100000_codes_vs_from_chars_and_reads")->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool registered = [] {
    compare({"cheat locate, 100,000 codes read and placed / from_chars and the same reads",
             "cheat::locate/100000_codes_vs_from_chars_and_reads", 0});
    return true;
}();

}  // namespace

}  // namespace tollivan::bench

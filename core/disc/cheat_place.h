// Where a cheat code's write lands: in the bytes of a file the disc loads
// (the boot executable, an overlay), in RAM that no file fills (BSS, heap,
// stack: the game's own at run time), in the BIOS or in I/O ports; and the
// patch of the disc that makes a code's constant writes permanent.
#ifndef TOLLIVAN_CORE_DISC_CHEAT_PLACE_H
#define TOLLIVAN_CORE_DISC_CHEAT_PLACE_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include "core/disc/image_patch.h"
#include "core/disc/iso9660.h"
#include "core/disc/locate.h"
#include "core/disc/resident.h"
#include "core/psx/cheat_code.h"

namespace tollivan {

// A file of the disc resident in RAM, and how it is loaded.
struct ResidentFile {
    IsoEntry entry;
    FileLoading loading;
    bool boot = false;  // the boot executable; else an overlay
};

// The files whose bytes the program may see at an address, most likely
// first (every file known, for no address): the one seam that says which
// file is in RAM where. residentBoot knows the boot executable only; a RAM
// dump can tell which overlay is in.
using ResidentLookup = std::function<std::vector<ResidentFile>(std::optional<std::uint32_t> address)>;

// The boot executable, loaded by its header; none when the disc has none.
ResidentLookup residentBoot(IsoVolume& volume);

// The files a RAM dump shows resident (core/disc/resident.h): at an address,
// those whose bytes the dump holds there, the longest match first, then the
// boot executable; for no address every file the dump holds and the boot
// executable. Sectors that no file holds are left out: nothing loads them
// by a name. `volume` must outlive the lookup.
ResidentLookup residentFromDump(IsoVolume& volume, ResidentMap map);

// ambiguous: several files the dump holds hold the bytes there, and which
// one the write is meant for is not known.
enum class Landing { file, runtime, bios, io, none, ambiguous };
// "file" is written "exe" or "overlay" by its resident file.
const char* landingName(Landing landing);

struct CheatPlace {
    Landing landing = Landing::none;
    std::string reason;  // runtime, bios, io, none: why no file holds the bytes
    std::optional<ResidentFile> file;
    std::uint64_t offset = 0;  // in the file, of the first byte
    ImagePlace place;          // of the first byte
    std::string oldBytes;      // what the file holds there now
};

// The sectors that placing writes reads, each read once however many
// codes land in it (at most `limit` kept; then it starts again).
class SectorCache {
public:
    explicit SectorCache(DiscImage& image, std::size_t limit = 8192) : image_(image), limit_(limit) {}
    // Throws DiscError as DiscImage::readSector does.
    const SectorRead& read(std::int64_t lba);
    DiscImage& image() { return image_; }

private:
    DiscImage& image_;
    std::size_t limit_;
    std::unordered_map<std::int64_t, std::unique_ptr<SectorRead>> sectors_;
};

// Where `size` bytes from `address` land. A write that runs past what a
// file loads is runtime in part: the reason says so.
CheatPlace placeOfWrite(SectorCache& sectors, const ResidentLookup& resident, std::uint32_t address, std::size_t size);

// A code's writes on their way to the disc.
struct CheatPatchItem {
    std::size_t line = 0;        // the code's line
    std::uint32_t address = 0;
    std::string bytes;
    std::optional<std::string> expect;  // bytes a conditional on the same bytes tests
    std::string runtime;         // why nothing is written for it; empty when it is
    CheatPlace place;
};

// The codes in order: each constant write and where it lands; a write
// under a conditional on its own bytes (D0/E0/A0 "==" just before it, or
// A6-A8, AA, AB) expects them; a write under any other conditional or a
// joker, increments, bit operations, masters and writes to RAM no file
// loads are runtime with the reason.
std::vector<CheatPatchItem> cheatPatchItems(SectorCache& sectors, const ResidentLookup& resident,
                                            const std::vector<CheatLine>& codes);

// The plan writing every item that is not runtime: one sector rewritten
// once however many codes touch it. Refuses (DiscError naming the code's
// line) an item whose expected bytes the disc does not hold.
PatchPlan planCheatPatch(DiscImage& image, IsoVolume& volume, const std::vector<CheatPatchItem>& items);

}  // namespace tollivan

#endif

#include "core/psx/ram_to_disc.h"

#include "core/psx/exe_header.h"
#include "core/psx/memory_map.h"

namespace tollivan {

namespace {

// The byte of the 2 MiB RAM that `address` reaches, its mirrors folded as
// the console folds them (psx-spx "Memory Mirrors"); files are loaded into
// the RAM only, never into the BIOS ROM, the scratchpad or the I/O ports.
Checked<std::uint32_t> ramByteOf(std::uint32_t address, const char* what) {
    const AddressPlace place = locateAddress(address);
    if (!place.physical)
        return Refused{std::string(what) + " " + hexWithPrefix(address) + " in " + segmentName(place.segment) +
                       " reaches no memory a file is loaded into"};
    if (!place.ram)
        return Refused{std::string(what) + " " + hexWithPrefix(address) + " reaches physical " +
                       hexWithPrefix(*place.physical) + " (" + regionName(place.region) + "), where no file is loaded"};
    return *place.ram;
}

}  // namespace

LoadedFile loadedExe(const ExeHeader& header) { return LoadedFile{header.t_addr, exeHeaderSize, header.t_size}; }

LoadedFile loadedData(std::uint32_t loadAddress) { return LoadedFile{loadAddress, 0, std::nullopt}; }

Checked<std::uint32_t> fileOffsetOf(std::uint32_t address, const LoadedFile& file) {
    const Checked<std::uint32_t> byte = ramByteOf(address, "address");
    if (!byte) return Refused{byte.reason()};
    const Checked<std::uint32_t> load = ramByteOf(file.loadAddress, "load address");
    if (!load) return Refused{load.reason()};
    if (*byte < *load)
        return Refused{"address " + hexWithPrefix(address) + " is before the load address " +
                       hexWithPrefix(file.loadAddress) + (file.loadedSize ? "" : " (file offset below 0)")};
    const std::uint64_t loadedOffset = std::uint64_t{*byte} - *load;
    if (file.loadedSize && loadedOffset >= *file.loadedSize)
        return Refused{"address " + hexWithPrefix(address) + " is at or past the end of the loaded part, " +
                       hexWithPrefix(std::uint64_t{file.loadAddress} + *file.loadedSize) + " (" +
                       hexWithPrefix(*file.loadedSize) + " bytes from " + hexWithPrefix(file.loadAddress) +
                       "; the BSS is not in the file)"};
    return static_cast<std::uint32_t>(loadedOffset + file.fileStart);
}

Checked<DiscPosition> discPositionOf(std::uint32_t address, const LoadedFile& file, std::int64_t fileLba,
                                     const SectorLayout& layout, std::int64_t firstImageLba) {
    const Checked<std::uint32_t> offset = fileOffsetOf(address, file);
    if (!offset) return Refused{offset.reason()};
    const Checked<std::uint64_t> raw = layout.imagePosition(fileLba, *offset, firstImageLba);
    if (!raw) return Refused{raw.reason()};
    DiscPosition position;
    position.fileOffset = *offset;
    position.lba = fileLba + *offset / layout.userDataSize();
    position.raw = *raw;
    return position;
}

}  // namespace tollivan

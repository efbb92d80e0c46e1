#include "core/disc/chd_disc.h"

#include <algorithm>
#include <cstring>

#include "core/disc/sector_codes.h"

namespace tollivan {

namespace {

// cdrom.h: a frame is 2352 bytes of sector and 96 of subcode; chdman pads
// each track to a whole number of 4 frames (CD_TRACK_PADDING).
constexpr std::uint32_t frameBytes = 2448;
constexpr std::uint32_t trackPadding = 4;

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string msf(std::uint32_t frames) {
    auto two = [](std::uint32_t v) { return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10); };
    return two(frames / 4500) + ":" + two(frames / 75 % 60) + ":" + two(frames % 75);
}

// "KEY:value" words of a metadata text.
std::string field(const std::string& text, const std::string& key) {
    std::size_t at = 0;
    while ((at = text.find(key + ":", at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == ' ') {
            const std::size_t start = at + key.size() + 1;
            return text.substr(start, text.find(' ', start) - start);
        }
        at += key.size();
    }
    return {};
}

bool number(const std::string& text, std::uint32_t& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

// The cue's type of a CHD track type, and the bytes of a sector its frames
// keep (cdrom.cpp: convert_type_string_to_track_info). Mode 2 Form 1 and Form 2
// tracks keep the user data alone and are given as whole sectors rebuilt
// from it, so as MODE2/2352.
const char* cueType(const std::string& type, std::uint32_t& dataSize) {
    if (type == "MODE1_RAW" || type == "MODE1/2352") return dataSize = 2352, "MODE1/2352";
    if (type == "MODE2_RAW" || type == "MODE2/2352" || type == "CDI/2352") return dataSize = 2352, "MODE2/2352";
    if (type == "AUDIO") return dataSize = 2352, "AUDIO";
    if (type == "MODE1" || type == "MODE1/2048") return dataSize = 2048, "MODE1/2048";
    if (type == "MODE2" || type == "MODE2_FORM_MIX" || type == "MODE2/2336" || type == "CDI/2336")
        return dataSize = 2336, "MODE2/2336";
    if (type == "MODE2_FORM1" || type == "MODE2/2048") return dataSize = 2048, "MODE2/2352";
    if (type == "MODE2_FORM2" || type == "MODE2/2324") return dataSize = 2324, "MODE2/2352";
    return nullptr;
}

bool rebuilt(const ChdTrack& track) {
    return track.type == "MODE2_FORM1" || track.type == "MODE2_FORM2" || track.type == "MODE2/2048" ||
           track.type == "MODE2/2324";
}

// A track's sectors as its .bin holds them: the first `dataSize` bytes of
// each frame, audio turned back to least significant byte first (a CHD
// keeps CD audio most significant byte first, as chdman's cue reader swaps it).
// A Mode 2 Form 1 or Form 2 track keeps only each sector's user data (2048
// or 2324 bytes): its sectors are given whole, as the disc holds them, with
// sync, header, subheader and codes made again (psx-spx "CDROM Sector
// Encoding"; ECMA-130, 14). What the data does not tell is lost: the
// subheader's file and channel numbers, coding byte and every submode bit
// but Form 2 (20h) and Data (08h) -- end of record and of file, video, audio,
// real-time, trigger -- are written 0, and a Form 2 sector is given an EDC
// though the disc may have held 0 ("none") there.
class ChdTrackFile : public DiscFile {
public:
    ChdTrackFile(std::shared_ptr<ChdFile> chd, const ChdTrack& track)
        : chd_(std::move(chd)), first_(track.firstFrame), frames_(track.frames), dataSize_(track.dataSize),
          sectorSize_(rebuilt(track) ? 2352 : track.dataSize), audio_(track.type == "AUDIO") {}
    // The disc's sector number of the track file's first sector, which a
    // rebuilt header holds.
    void placeAt(std::int64_t firstLba) { firstLba_ = firstLba, builtIndex_ = noSector; }
    std::uint64_t size() const override { return std::uint64_t{frames_} * sectorSize_; }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset > size() || count > size() - offset) return false;
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::uint8_t frame[2352];
        while (count > 0) {
            const std::uint64_t index = offset / sectorSize_;
            const std::uint32_t within = static_cast<std::uint32_t>(offset % sectorSize_);
            const std::size_t take = std::min<std::size_t>(count, sectorSize_ - within);
            const std::uint64_t at = (first_ + index) * frameBytes;
            if (sectorSize_ != dataSize_) {
                build(index);
                std::memcpy(out, built_ + within, take);
            } else if (!audio_) {
                chd_->read(at + within, out, take);
            } else {
                chd_->read(at, frame, dataSize_);
                for (std::size_t i = 0; i < take; ++i) out[i] = frame[(within + i) ^ 1];
            }
            out += take, offset += take, count -= take;
        }
        return true;
    }
    bool writeAt(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return true; }

private:
    static constexpr std::uint64_t noSector = ~std::uint64_t{0};
    void build(std::uint64_t index) {
        if (index == builtIndex_) return;
        builtIndex_ = noSector;
        const bool form2 = dataSize_ == form2DataSize;
        std::memset(built_, 0, sizeof built_);
        writeSyncAndHeader(built_, firstLba_ + static_cast<std::int64_t>(index), 2);
        built_[18] = built_[22] = form2 ? 0x20 : 0x08;  // the submode's Form 2 or Data bit, in both copies
        chd_->read((first_ + index) * frameBytes, built_ + 24, dataSize_);
        if (form2) built_[0x92C] = 1;  // not 0, "no EDC": the codes compute one
        writeSectorCodes(built_, form2 ? SectorForm::form2 : SectorForm::form1);
        builtIndex_ = index;
    }

    std::shared_ptr<ChdFile> chd_;
    std::uint64_t first_;
    std::uint32_t frames_, dataSize_, sectorSize_;
    bool audio_;
    std::int64_t firstLba_ = 0;
    std::uint8_t built_[2352] = {};
    std::uint64_t builtIndex_ = noSector;
};

class ChdContainer : public ImageContainer {
public:
    explicit ChdContainer(std::shared_ptr<ChdFile> chd) : chd_(std::move(chd)) {}
    const char* kind() const override { return "CHD"; }
    void beginPass() override {
        if (chd_->dataSha1() != Sha1Digest{}) chd_->startHashing();  // zeros: none recorded
    }
    std::string endPass() override {
        if (chd_->finishHashing()) return {};
        return chd_->name() + ": the SHA-1 of its data is not the one its header records (" +
               sha1Text(chd_->dataSha1()) + ")";
    }
    std::string remarks() const override { return remarks_; }
    void remark(const std::string& line) { remarks_ += "REM " + line + "\r\n"; }

private:
    std::shared_ptr<ChdFile> chd_;
    std::string remarks_;
};

}  // namespace

std::vector<ChdTrack> chdTracks(ChdFile& chd) {
    if (chd.unitBytes() != frameBytes || chd.hunkBytes() % frameBytes != 0)
        throw DiscError(chd.name() + ": not a CD-ROM CHD (units of " + std::to_string(chd.unitBytes()) +
                        " bytes, not CD frames of 2448)");
    std::vector<std::string> texts = chd.metadata("CHT2");
    if (texts.empty()) texts = chd.metadata("CHTR");
    if (texts.empty()) {
        if (!chd.metadata("CHCD").empty())
            throw DiscError(chd.name() + ": its tracks are in the old binary metadata (CHCD), which is not read; "
                                         "chdman copy makes a CHD of today from it");
        if (!chd.metadata("CHGD").empty()) throw DiscError(chd.name() + ": a GD-ROM, not a CD-ROM");
        throw DiscError(chd.name() + ": no CD track metadata (CHT2 or CHTR): not a CD-ROM CHD");
    }
    if (texts.size() > 99) throw DiscError(chd.name() + ": more than 99 tracks");
    std::vector<ChdTrack> tracks(texts.size());
    std::vector<bool> seen(texts.size(), false);
    for (const std::string& text : texts) {
        std::uint32_t trackNumber = 0, frames = 0;
        if (!number(field(text, "TRACK"), trackNumber) || trackNumber < 1 || trackNumber > texts.size() ||
            seen[trackNumber - 1] || !number(field(text, "FRAMES"), frames))
            throw DiscError(chd.name() + ": track metadata \"" + text + "\" is not TRACK:n ... FRAMES:n of tracks 1 to " +
                            std::to_string(texts.size()));
        seen[trackNumber - 1] = true;
        ChdTrack& track = tracks[trackNumber - 1];
        track.number = static_cast<int>(trackNumber);
        track.type = field(text, "TYPE");
        track.frames = frames;
        if (cueType(track.type, track.dataSize) == nullptr)
            throw DiscError(chd.name() + ": track " + std::to_string(trackNumber) + " is " + track.type +
                            ", which is not read (MODE1, MODE1_RAW, MODE2, MODE2_FORM1, MODE2_FORM2, MODE2_FORM_MIX, "
                            "MODE2_RAW and AUDIO are)");
        const std::string pregap = field(text, "PREGAP"), postgap = field(text, "POSTGAP");
        if ((!pregap.empty() && !number(pregap, track.pregap)) || (!postgap.empty() && !number(postgap, track.postgap)))
            throw DiscError(chd.name() + ": track metadata \"" + text + "\" has a PREGAP or POSTGAP that is not a number");
        track.pregapKept = field(text, "PGTYPE").compare(0, 1, "V") == 0;
        if (track.pregapKept && track.pregap > track.frames)
            throw DiscError(chd.name() + ": track " + std::to_string(trackNumber) + " has a pregap longer than it");
    }
    std::uint64_t frame = 0;
    for (ChdTrack& track : tracks) {
        track.firstFrame = frame;
        frame += (std::uint64_t{track.frames} + trackPadding - 1) / trackPadding * trackPadding;
        if ((track.firstFrame + track.frames) * frameBytes > chd.logicalBytes())
            throw DiscError(chd.name() + ": track " + std::to_string(track.number) +
                            " runs past the end of the CHD's data (damaged metadata?)");
    }
    return tracks;
}

std::vector<std::string> trackFileNames(const std::string& stem, std::size_t tracks) {
    if (tracks == 1) return {stem + ".bin"};
    std::vector<std::string> names;
    for (std::size_t t = 1; t <= tracks; ++t) {
        const std::string number = tracks >= 10 && t < 10 ? "0" + std::to_string(t) : std::to_string(t);
        names.push_back(stem + " (Track " + number + ").bin");
    }
    return names;
}

std::string chdCueSheet(const std::vector<ChdTrack>& tracks, const std::vector<std::string>& names) {
    std::string cue;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        const ChdTrack& track = tracks[t];
        std::uint32_t dataSize = 0;
        const char* type = cueType(track.type, dataSize);
        const std::string number = (track.number < 10 ? "0" : "") + std::to_string(track.number);
        cue += "FILE \"" + names[t] + "\" BINARY\r\n";
        cue += "  TRACK " + number + " " + type + "\r\n";
        if (track.pregapKept && track.pregap > 0) {
            cue += "    INDEX 00 00:00:00\r\n";
            cue += "    INDEX 01 " + msf(track.pregap) + "\r\n";
        } else {
            if (track.pregap > 0) cue += "    PREGAP " + msf(track.pregap) + "\r\n";
            cue += "    INDEX 01 00:00:00\r\n";
        }
        if (track.postgap > 0) cue += "    POSTGAP " + msf(track.postgap) + "\r\n";
    }
    return cue;
}

namespace {

// A file given as a parent, and what its header says.
struct ParentFile {
    std::string path;
    std::shared_ptr<DiscFile> file;
    ChdFile::Identity identity;
    bool taken = false;
};

// The CHD with the chain of parents it needs, each found among `given` by
// the SHA-1 its child's header records for it (chd.h: the parent's SHA-1).
std::shared_ptr<ChdFile> openChain(std::shared_ptr<DiscFile> file, const std::string& name,
                                   const ChdFile::Identity& identity, std::vector<ParentFile>& given,
                                   const Decoders* decoders) {
    std::shared_ptr<ChdFile> parent;
    if (identity.needsParent && !given.empty()) {
        auto found = std::find_if(given.begin(), given.end(), [&](const ParentFile& candidate) {
            return !candidate.taken && candidate.identity.sha1 == identity.parentSha1;
        });
        if (found == given.end()) {
            std::string list;
            for (const ParentFile& candidate : given)
                list += (list.empty() ? "" : ", ") + candidate.path + " is " + sha1Text(candidate.identity.sha1);
            throw DiscError(name + " is a child CHD: its parent, the CHD whose SHA-1 is " +
                            sha1Text(identity.parentSha1) + ", is none of the parents given (" + list + ")");
        }
        found->taken = true;  // once only: a damaged chain cannot loop
        parent = openChain(found->file, found->path, found->identity, given, decoders);
    }
    return ChdFile::open(std::move(file), name, decoders, std::move(parent));
}

}  // namespace

DiscImage openChdImage(const std::string& path, std::shared_ptr<DiscFile> file, DiscFiles& files,
                       const ImageOptions& options) {
    std::vector<ParentFile> given;
    for (const std::string& parent : options.parents) {
        std::string reason;
        std::shared_ptr<DiscFile> parentFile = files.open(parent, false, reason);
        if (!parentFile) throw DiscError("cannot open the parent " + parent + ": " + reason);
        given.push_back(ParentFile{parent, parentFile, ChdFile::identify(parentFile, parent)});
    }
    const ChdFile::Identity identity = ChdFile::identify(file, nameOf(path));
    if (!given.empty() && !identity.needsParent) {
        std::string names;
        for (const ParentFile& parent : given) names += (names.empty() ? "" : ", ") + parent.path;
        throw DiscError(nameOf(path) + " is not a child CHD: it takes nothing from " + names);
    }
    std::shared_ptr<ChdFile> chd = openChain(std::move(file), nameOf(path), identity, given, options.decoders);
    const std::vector<ChdTrack> tracks = chdTracks(*chd);
    std::string stem = nameOf(path);
    if (stem.size() > 4 && (stem.substr(stem.size() - 4) == ".chd" || stem.substr(stem.size() - 4) == ".CHD"))
        stem.resize(stem.size() - 4);
    const std::vector<std::string> names = trackFileNames(stem, tracks.size());
    auto container = std::make_shared<ChdContainer>(chd);
    std::vector<ContainedFile> contents;
    std::vector<std::shared_ptr<ChdTrackFile>> trackFiles;
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        trackFiles.push_back(std::make_shared<ChdTrackFile>(chd, tracks[t]));
        contents.push_back(ContainedFile{names[t], trackFiles.back()});
        if (rebuilt(tracks[t]))
            container->remark("Track " + std::to_string(tracks[t].number) + ": the CHD held " + tracks[t].type +
                              " user data only; sync, header, subheader (submode " +
                              (tracks[t].dataSize == form2DataSize ? "20h" : "08h") + ") and EDC/ECC were rebuilt");
    }
    DiscImage image = DiscImage::contained(path, chdCueSheet(tracks, names), std::move(contents), container);
    // Each track has a file of its own: the disc's sector number of its first
    // byte is its extent's first less the sectors before it in the file.
    for (const ImageExtent& extent : image.extents()) {
        const std::uint64_t before = extent.byteStart / storedSectorSize(extent.type);
        trackFiles.at(extent.file)->placeAt(extent.firstLba - static_cast<std::int64_t>(before));
    }
    return image;
}

}  // namespace tollivan

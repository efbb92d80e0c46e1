#include "core/disc/chd_disc.h"

#include <algorithm>
#include <cstring>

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

// The cue's type of a CHD track type (cdrom.cpp: convert_type_string_to_track_info).
const char* cueType(const std::string& type, std::uint32_t& dataSize) {
    if (type == "MODE1_RAW" || type == "MODE1/2352") return dataSize = 2352, "MODE1/2352";
    if (type == "MODE2_RAW" || type == "MODE2/2352" || type == "CDI/2352") return dataSize = 2352, "MODE2/2352";
    if (type == "AUDIO") return dataSize = 2352, "AUDIO";
    if (type == "MODE1" || type == "MODE1/2048") return dataSize = 2048, "MODE1/2048";
    if (type == "MODE2" || type == "MODE2_FORM_MIX" || type == "MODE2/2336" || type == "CDI/2336")
        return dataSize = 2336, "MODE2/2336";
    return nullptr;
}

// A track's sectors as its .bin holds them: the first `dataSize` bytes of
// each frame, audio turned back to least significant byte first (a CHD
// keeps CD audio most significant byte first, as chdman's cue reader swaps it).
class ChdTrackFile : public DiscFile {
public:
    ChdTrackFile(std::shared_ptr<ChdFile> chd, const ChdTrack& track)
        : chd_(std::move(chd)), first_(track.firstFrame), frames_(track.frames), dataSize_(track.dataSize),
          audio_(track.type == "AUDIO") {}
    std::uint64_t size() const override { return std::uint64_t{frames_} * dataSize_; }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        if (offset > size() || count > size() - offset) return false;
        auto* out = static_cast<std::uint8_t*>(buffer);
        std::uint8_t frame[2352];
        while (count > 0) {
            const std::uint64_t index = offset / dataSize_;
            const std::uint32_t within = static_cast<std::uint32_t>(offset % dataSize_);
            const std::size_t take = std::min<std::size_t>(count, dataSize_ - within);
            const std::uint64_t at = (first_ + index) * frameBytes;
            if (!audio_) {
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
    std::shared_ptr<ChdFile> chd_;
    std::uint64_t first_;
    std::uint32_t frames_, dataSize_;
    bool audio_;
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
    ChdFile& chd() { return *chd_; }

private:
    std::shared_ptr<ChdFile> chd_;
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
                            ", which is not read (MODE1, MODE1_RAW, MODE2, MODE2_FORM_MIX, MODE2_RAW and AUDIO are)");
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

DiscImage openChdImage(const std::string& path, std::shared_ptr<DiscFile> file, DiscFiles& files,
                       const ImageOptions& options) {
    std::shared_ptr<ChdFile> parent;
    if (!options.parent.empty()) {
        std::string reason;
        std::shared_ptr<DiscFile> parentFile = files.open(options.parent, false, reason);
        if (!parentFile) throw DiscError("cannot open the parent " + options.parent + ": " + reason);
        parent = ChdFile::open(std::move(parentFile), options.parent, options.decoders);
    }
    std::shared_ptr<ChdFile> chd = ChdFile::open(std::move(file), nameOf(path), options.decoders, parent);
    if (parent && !chd->needsParent())
        throw DiscError(nameOf(path) + " is not a child CHD: it takes nothing from " + options.parent);
    const std::vector<ChdTrack> tracks = chdTracks(*chd);
    std::string stem = nameOf(path);
    if (stem.size() > 4 && (stem.substr(stem.size() - 4) == ".chd" || stem.substr(stem.size() - 4) == ".CHD"))
        stem.resize(stem.size() - 4);
    const std::vector<std::string> names = trackFileNames(stem, tracks.size());
    std::vector<ContainedFile> contents;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        contents.push_back(ContainedFile{names[t], std::make_shared<ChdTrackFile>(chd, tracks[t])});
    return DiscImage::contained(path, chdCueSheet(tracks, names), std::move(contents),
                                std::make_shared<ChdContainer>(chd));
}

}  // namespace tollivan

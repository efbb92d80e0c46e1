#include "core/disc/image_convert.h"

#include <algorithm>
#include <map>

#include "core/disc/chd_disc.h"
#include "core/disc/journal.h"

namespace tollivan {

namespace {

std::string msf(std::int64_t frames) {
    auto two = [](std::int64_t v) { return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10); };
    return two(frames / 4500) + ":" + two(frames / 75 % 60) + ":" + two(frames % 75);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The cue's word for a bare image's 2352-byte sectors: the mode byte of its
// volume descriptor's sector (ECMA-130, 14.2: the header's fourth byte).
const char* rawTypeOf(DiscImage& image, const ImageExtent& extent) {
    SectorRead sector;
    const std::int64_t lba = extent.firstLba + std::min<std::int64_t>(16, extent.count - 1);
    image.readSector(lba, sector);
    return sector.bytes[15] == 1 ? "MODE1/2352" : "MODE2/2352";
}

}  // namespace

ConversionPlan planConversion(DiscImage& image, const std::string& stem) {
    if (image.unread())
        throw DiscError("track " + std::to_string(image.unread()->track) + " is in " +
                        image.files().at(image.unread()->file).name + ", " + image.unread()->what +
                        ", whose length is not read: it cannot be converted");
    ConversionPlan plan;
    const std::vector<std::string> names = trackFileNames(stem, image.extents().size());
    std::map<int, std::int64_t> pregaps, postgaps;
    for (const ImageGap& gap : image.gaps()) {
        const ImageExtent* extent = image.extentOf(gap.firstLba + gap.count);
        if (extent != nullptr && extent->track == gap.track) pregaps[gap.track] += gap.count;
        else postgaps[gap.track] += gap.count;
    }
    for (std::size_t t = 0; t < image.extents().size(); ++t) {
        const ImageExtent& extent = image.extents()[t];
        ConvertedTrack track;
        track.track = extent.track;
        track.name = names[t];
        track.file = extent.file;
        track.byteStart = extent.byteStart;
        track.bytes = static_cast<std::uint64_t>(extent.count) * storedSectorSize(extent.type);
        plan.bytes += track.bytes;
        const std::string number = (extent.track < 10 ? "0" : "") + std::to_string(extent.track);
        const char* type = extent.type == TrackType::anyRaw ? rawTypeOf(image, extent) : trackTypeName(extent.type);
        plan.cue += "FILE \"" + track.name + "\" BINARY\r\n  TRACK " + number + " " + type + "\r\n";
        if (pregaps.count(extent.track) != 0) plan.cue += "    PREGAP " + msf(pregaps[extent.track]) + "\r\n";
        if (extent.pregap > 0) plan.cue += "    INDEX 00 00:00:00\r\n";
        plan.cue += "    INDEX 01 " + msf(extent.pregap) + "\r\n";
        if (postgaps.count(extent.track) != 0) plan.cue += "    POSTGAP " + msf(postgaps[extent.track]) + "\r\n";
        plan.tracks.push_back(track);
    }
    return plan;
}

void writeConversion(DiscImage& image, const ConversionPlan& plan, const std::string& cuePath, DiscFiles& files,
                     bool force, const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    const std::string folder = folderOf(cuePath);
    std::vector<std::string> targets;
    for (const ConvertedTrack& track : plan.tracks) targets.push_back(folder + track.name);
    targets.push_back(cuePath);
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (std::size_t k = 0; k < image.files().size(); ++k)
            if (files.realPath(targets[i]) == files.realPath(image.files()[k].path))
                throw DiscError(targets[i] + " is a file of the image itself; nothing written");
    ImageLocks locks;
    std::string reason;
    if (!locks.take(targets, files, reason)) throw DiscError(reason + "; nothing written");
    for (const std::string& target : targets)
        if (files.exists(target) && !force)
            throw DiscError(target + " exists; give --force to write over it; nothing written");
    std::vector<std::string> fresh;
    auto removeFresh = [&] {
        for (const std::string& path : fresh) files.removeFile(path);
    };
    try {
        std::uint64_t done = 0;
        std::vector<std::uint8_t> buffer(1u << 20);
        for (std::size_t i = 0; i < plan.tracks.size(); ++i) {
            const ConvertedTrack& track = plan.tracks[i];
            const std::string temporary = targets[i] + ".new";
            if (files.exists(temporary)) files.removeFile(temporary);  // left by a stopped conversion
            if (!files.createFile(temporary, std::string(), reason))
                throw DiscError("cannot write " + temporary + ": " + reason);
            fresh.push_back(temporary);
            std::unique_ptr<DiscFile> out = files.open(temporary, true, reason);
            if (!out) throw DiscError("cannot write " + temporary + ": " + reason);
            for (std::uint64_t at = 0; at < track.bytes;) {
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), track.bytes - at));
                readExactly(image.file(track.file), track.byteStart + at, buffer.data(), take,
                            image.files()[track.file].name);
                if (!out->writeAt(at, buffer.data(), take)) throw DiscError("cannot write " + temporary);
                at += take, done += take;
                if (progress) progress(done, plan.bytes);
            }
            if (!out->flush()) throw DiscError("cannot write " + temporary + " to the disk");
        }
        const std::string temporary = cuePath + ".new";
        if (files.exists(temporary)) files.removeFile(temporary);
        if (!files.createFile(temporary, plan.cue, reason)) throw DiscError("cannot write " + temporary + ": " + reason);
        fresh.push_back(temporary);
        // Every file written and flushed: each put in its place in one step,
        // the sheet that names them last.
        for (std::size_t i = 0; i < targets.size(); ++i) {
            if (!files.replaceFile(fresh[i], targets[i], reason)) {
                fresh.erase(fresh.begin(), fresh.begin() + static_cast<std::ptrdiff_t>(i));
                throw DiscError(reason + (i == 0 ? "; nothing written" : "; the files before it were written"));
            }
        }
        fresh.clear();
    } catch (...) {
        removeFresh();
        throw;
    }
}

}  // namespace tollivan

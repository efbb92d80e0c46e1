/*
 * Turns an opened image into a cue sheet with one binary file per track, then writes them.
 * planConversion works from the image's extents and gaps alone, building the sheet's text and the
 * list of byte ranges to copy. writeConversion copies each range into a temporary beside its
 * target, creates the sheet last and puts them all in place in one step. The plan has to be made
 * from the same image that is passed to writeConversion, since its tracks name that image's file
 * indexes and byte offsets.
 */
#include "core/disc/image_convert.h"

#include <algorithm>
#include <map>

#include "core/disc/chd_disc.h"
#include "core/disc/journal.h"
#include "core/disc/journal_format.h"
#include "core/disc/replace_together.h"

namespace tollivan {

using journal_format::folderOf;

namespace {

// Writes a count of frames as minutes:seconds:frames at 75 frames a second, two digits each: 150
// frames give 00:02:00 and 4650 give 01:02:00.
std::string msf(std::int64_t frames) {
    auto two = [](std::int64_t v) { return std::string(1, char('0' + v / 10 % 10)) + char('0' + v % 10); };
    return two(frames / 4500) + ":" + two(frames / 75 % 60) + ":" + two(frames % 75);
}

// The cue's word for a bare image's 2352-byte sectors: the mode byte of its
// volume descriptor's sector (ECMA-130, 14.2: the header's fourth byte).
const char* rawTypeOf(DiscImage& image, const ImageExtent& extent) {
    SectorRead sector;
    // Uses sector 16 of the track, or the track's last sector when the track is shorter than that.
    const std::int64_t lba = extent.firstLba + std::min<std::int64_t>(16, extent.count - 1);
    image.readSector(lba, sector);
    // Byte 15 follows the 12 sync bytes and the 3-byte address, and any mode other than 1 is
    // written as MODE2/2352.
    return sector.bytes[15] == 1 ? "MODE1/2352" : "MODE2/2352";
}

}  // namespace

ConversionPlan planConversion(DiscImage& image, const std::string& stem) {
    // Refused before anything is planned, because a track whose length is not read has no known
    // byte range to copy.
    if (image.unread())
        throw DiscError("track " + std::to_string(image.unread()->track) + " is in " +
                        image.files().at(image.unread()->file).name + ", " + image.unread()->what +
                        ", whose length is not read: it cannot be converted");
    ConversionPlan plan;
    const std::vector<std::string> names = trackFileNames(stem, image.extents().size());
    if (image.container() != nullptr) plan.cue += image.container()->remarks();
    std::map<int, std::int64_t> pregaps, postgaps;
    // A gap whose next sector lies in an extent of its own track is a pregap of that track;
    // otherwise it is a postgap, and several gaps of one track add up. A 150-sector gap of track 2
    // just before track 2's extent becomes PREGAP 00:02:00.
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
        // The bytes copied are the track's stored sectors as they lie in the image file, count
        // times the stored sector size, so no sector changes size.
        track.bytes = static_cast<std::uint64_t>(extent.count) * storedSectorSize(extent.type);
        plan.bytes += track.bytes;
        const std::string number = (extent.track < 10 ? "0" : "") + std::to_string(extent.track);
        const char* type = extent.type == TrackType::anyRaw ? rawTypeOf(image, extent) : trackTypeName(extent.type);
        plan.cue += "FILE \"" + track.name + "\" BINARY\r\n  TRACK " + number + " " + type + "\r\n";
        if (pregaps.count(extent.track) != 0) plan.cue += "    PREGAP " + msf(pregaps[extent.track]) + "\r\n";
        // A pregap held in the file starts that file as INDEX 00, and the track proper begins at
        // INDEX 01 that many frames in; without one, INDEX 01 is at 00:00:00.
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
    // A target that resolves to a file of the image itself would be overwritten while it is still
    // being read, so it is refused before any lock or write.
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (std::size_t k = 0; k < image.files().size(); ++k)
            if (files.realPath(targets[i]) == files.realPath(image.files()[k].path))
                throw DiscError(targets[i] + " is a file of the image itself; nothing written");
    // Every target is locked before recovery and before the exists test, so the test sees the
    // files as recovery left them.
    ImageLocks locks;
    std::string reason;
    if (!locks.take(targets, files, reason)) throw DiscError(reason + "; nothing written");
    // A conversion stopped before is finished or dropped first.
    for (const std::string& target : targets) recoverJournal(target, files, locks);
    for (const std::string& target : targets)
        if (files.exists(target) && !force)
            throw DiscError(target + " exists; give --force to write over it; nothing written");
    std::vector<FileReplacement> replacements;
    // Removes every temporary created so far, while the targets themselves stay untouched until
    // replaceTogether.
    auto removeFresh = [&] {
        for (const FileReplacement& replacement : replacements) files.removeFile(replacement.fresh);
    };
    try {
        std::uint64_t done = 0;
        std::vector<std::uint8_t> buffer(1u << 20);
        for (std::size_t i = 0; i < targets.size(); ++i) {
            const std::string temporary = freshPathFor(targets[i], files);
            if (files.exists(temporary)) files.removeFile(temporary);  // left by a conversion stopped early
            // The tracks' files come first in targets and the sheet sits at index tracks.size().
            // The sheet is created with its whole text and the loop ends there.
            const bool isSheet = i == plan.tracks.size();
            if (!files.createFile(temporary, isSheet ? plan.cue : std::string(), reason))
                throw DiscError("cannot write " + temporary + ": " + reason + "; nothing written");
            // The temporary is recorded right after it is created, so a failure in the open or the
            // writes below still gets it removed.
            replacements.push_back(FileReplacement{targets[i], temporary});
            if (isSheet) break;
            const ConvertedTrack& track = plan.tracks[i];
            std::unique_ptr<DiscFile> out = files.open(temporary, true, reason);
            if (!out) throw DiscError("cannot write " + temporary + ": " + reason + "; nothing written");
            // Copies in pieces of up to the 1 MiB buffer, to the same offsets in the temporary as
            // from byteStart in the source. progress measures the tracks' bytes against
            // plan.bytes.
            for (std::uint64_t at = 0; at < track.bytes;) {
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), track.bytes - at));
                readExactly(image.file(track.file), track.byteStart + at, buffer.data(), take,
                            image.files()[track.file].name);
                if (!out->writeAt(at, buffer.data(), take))
                    throw DiscError("cannot write " + temporary + "; nothing written");
                at += take, done += take;
                if (progress) progress(done, plan.bytes);
            }
            // Each track file is flushed before the next is started. A failed flush throws, which
            // removes all the temporaries.
            if (!out->flush()) throw DiscError("cannot write " + temporary + " to the disk; nothing written");
        }
    } catch (...) {
        removeFresh();
        throw;
    }
    // Every file written and flushed: all put in place together, the sheet
    // that names them last.
    replaceTogether(replacements, files, locks);
}

}  // namespace tollivan

/*
 * Inserts blank sectors after a cue image's data track and moves the audio tracks behind it in the
 * same file. trackShiftFor checks that such a move is possible and lists each moved track's old
 * and new INDEX 01 address. writeShifted then builds a new bin with the zeros inserted and applies
 * the caller's writes, rewrites the sheet through shiftedSheet so its INDEX times follow the moved
 * bytes, and replaces both files together under their locks. Nothing is replaced until both new
 * files are fully written.
 */
#include "core/disc/track_shift.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

#include "core/disc/replace_together.h"

namespace tollivan {

namespace {

// A cue sheet's MM:SS:FF: 75 frames a second (ECMA-130 14.2 counts the
// same), minutes as many digits as they need.
std::string cueTime(std::int64_t frames) {
    char text[32];
    // Minutes are frames / 4500 (75 frames times 60 seconds), uncapped: 4650 frames gives
    // "01:02:00".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                  static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
    return text;
}

// MM:SS:FF as frames; -1 when it is not one.
std::int64_t framesOf(const std::string& text) {
    unsigned long long m = 0, s = 0, f = 0;
    char end = 0;
    // The trailing %c makes sscanf return 4 when anything follows the third number, so "01:02:00x"
    // is rejected; "01:02:00" gives 4500 + 150 = 4650.
    if (std::sscanf(text.c_str(), "%llu:%llu:%llu%c", &m, &s, &f, &end) != 3 || s > 59 || f > 74) return -1;
    return static_cast<std::int64_t>(m * 4500 + s * 75 + f);
}

std::string upperWord(const std::string& text) {
    std::string out;
    // Upper-cased so cue keywords such as "file" or "index" match in any case.
    for (char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string readAll(DiscFiles& files, const std::string& path) {
    std::string reason;
    std::unique_ptr<DiscFile> file = files.open(path, false, reason);
    if (!file) throw DiscError("cannot read " + path + ": " + reason);
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    readExactly(*file, 0, text.data(), text.size(), path);
    return text;
}

}  // namespace

std::optional<TrackShift> trackShiftFor(DiscImage& image, const ImageExtent& track, std::uint64_t sectors) {
    const std::uint32_t size = storedSectorSize(track.type);
    const std::uint64_t end = track.byteStart + static_cast<std::uint64_t>(track.count) * size;
    // No sectors to add, or the track already ends its file: nothing after it would move, so no
    // shift is needed.
    if (sectors == 0 || end >= image.files()[track.file].size) return std::nullopt;
    if (!image.isCue()) throw DiscError(image.files()[track.file].name + " holds bytes after the data track, and no sheet says what they are");
    if (size != cdSectorSize)
        throw DiscError("the data track is stored " + std::to_string(size) +
                        " bytes a sector: the tracks after it in its file are only moved in 2352-byte images");
    TrackShift shift;
    shift.file = track.file;
    shift.at = end;
    shift.sectors = sectors;
    for (const ImageExtent& other : image.extents()) {
        // Only tracks in the same file that start at or past the data track's end are moved.
        if (other.file != track.file || other.byteStart < end) continue;
        // Data tracks behind it are refused, because their headers carry their own addresses and
        // moving them would break those.
        if (other.type != TrackType::audio)
            throw DiscError("track " + std::to_string(other.track) + ", after the data track in " +
                            image.files()[track.file].name +
                            ", holds data whose sector headers name their places: it is not moved");
        if (storedSectorSize(other.type) != cdSectorSize)
            throw DiscError("track " + std::to_string(other.track) + " is not stored 2352 bytes a sector");
        // index1 is where the track's INDEX 01 starts; the new address adds the inserted sector
        // count. For example, firstLba 20000, pregap 150 and 300 sectors give 20150 → 20450.
        const std::int64_t index1 = other.firstLba + other.pregap;
        shift.moved.push_back(MovedTrack{other.track, index1, index1 + static_cast<std::int64_t>(sectors)});
    }
    return shift;
}

std::string shiftedSheet(const std::string& sheet, std::size_t file, std::int64_t from, std::int64_t frames) {
    std::string out;
    std::size_t files = 0;
    bool inFile = false;
    for (std::size_t next = 0; next < sheet.size();) {
        // The last line may lack a newline; newline below keeps the output byte for byte the same
        // except for replaced times.
        const std::size_t end = std::min(sheet.find('\n', next), sheet.size());
        std::string line = sheet.substr(next, end - next);
        const std::string newline = end < sheet.size() ? "\n" : "";
        next = end + 1;
        // The words of the line and where each starts.
        std::vector<std::pair<std::size_t, std::string>> words;
        for (std::size_t at = 0; at < line.size();) {
            at = line.find_first_not_of(" \t\r", at);
            if (at == std::string::npos) break;
            std::size_t stop = line.find_first_of(" \t\r", at);
            if (stop == std::string::npos) stop = line.size();
            words.emplace_back(at, line.substr(at, stop - at));
            at = stop;
        }
        const std::string keyword = words.empty() ? std::string() : upperWord(words[0].second);
        // Counts FILE lines from zero, so inFile holds only from the file-th FILE up to the next
        // FILE.
        if (keyword == "FILE") inFile = files++ == file;
        if (keyword == "INDEX" && inFile && words.size() >= 3) {
            const std::int64_t at = framesOf(words[2].second);
            // Only the time word is replaced, so spacing and a CR stay as they were. An unparsable
            // time gives -1, which is below any non-negative from and is left unchanged. For
            // example, from 1000, shift 150 and INDEX 01 00:20:00 (1500) becomes 00:22:00.
            if (at >= from) line.replace(words[2].first, words[2].second.size(), cueTime(at + frames));
        }
        out += line + newline;
    }
    return out;
}

void writeShifted(DiscImage& image, const TrackShift& shift, const std::vector<RangeWrite>& writes, DiscFiles& files,
                  ImageLocks& locks, const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
    const ImageFile& bin = image.files()[shift.file];
    const std::uint64_t inserted = shift.sectors * cdSectorSize;
    // Each write must target this bin and lie wholly before the insertion point or wholly inside
    // the inserted zeros. Bytes after the insertion move, so offsets read from the old file would
    // no longer point at them.
    for (const RangeWrite& write : writes)
        if (files.realPath(write.path) != files.realPath(bin.path) ||
            write.position + write.bytes.size() > shift.at + inserted ||
            (write.position < shift.at && write.position + write.bytes.size() > shift.at))
            throw DiscError("a write of " + write.path + " at " + std::to_string(write.position) +
                            " is not in the data track of " + bin.name + "; nothing written");
    const std::string sheet = readAll(files, image.path());
    // The sheet is read and rewritten before locks are taken. A parse or read failure then leaves
    // no files created.
    const std::string newSheet =
        shiftedSheet(sheet, shift.file, static_cast<std::int64_t>(shift.at / cdSectorSize), static_cast<std::int64_t>(shift.sectors));

    std::string reason;
    if (!locks.take({bin.path, image.path()}, files, reason)) throw DiscError(reason + "; nothing written");
    const std::vector<FileReplacement> replacements = {{bin.path, freshPathFor(bin.path, files)},
                                                       {image.path(), freshPathFor(image.path(), files)}};
    for (const FileReplacement& replacement : replacements)
        if (files.exists(replacement.fresh)) files.removeFile(replacement.fresh);  // left by a write stopped early
    auto fail = [](const std::string& why) { throw DiscError(why); };
    try {
        const std::string& fresh = replacements[0].fresh;
        if (!files.createFile(fresh, std::string(), reason)) fail("cannot write " + fresh + ": " + reason);
        std::unique_ptr<DiscFile> out = files.open(fresh, true, reason);
        if (!out) fail("cannot write " + fresh + ": " + reason);
        DiscFile& in = image.file(shift.file);
        const std::uint64_t total = bin.size + inserted;
        std::string buffer(1u << 20, '\0');
        // The bytes before the new sectors, then zeros for them, then the rest moved back.
        const auto copy = [&](std::uint64_t from, std::uint64_t to, std::uint64_t count) {
            for (std::uint64_t done = 0; done < count;) {
                const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), count - done));
                readExactly(in, from + done, buffer.data(), take, bin.name);
                if (!out->writeAt(to + done, buffer.data(), take)) fail("cannot write " + fresh);
                done += take;
                // Progress reports output bytes against the final size. The zero fill below
                // reports none.
                if (progress) progress(to + done, total);
            }
        };
        copy(0, 0, shift.at);
        std::fill(buffer.begin(), buffer.end(), '\0');
        for (std::uint64_t done = 0; done < inserted;) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), inserted - done));
            if (!out->writeAt(shift.at + done, buffer.data(), take)) fail("cannot write " + fresh);
            done += take;
        }
        // The tail keeps its order, shifted up by inserted bytes.
        copy(shift.at, shift.at + inserted, bin.size - shift.at);
        for (const RangeWrite& write : writes) {
            std::string now(write.expected.size(), '\0');
            // The bytes now at the write's place must equal what the caller expected, which for
            // the inserted range means zeros. Any mismatch abandons the whole rewrite.
            if (!out->readAt(write.position, now.data(), now.size()) || now != write.expected)
                fail(bin.name + " changed since it was read");
            if (!out->writeAt(write.position, write.bytes.data(), write.bytes.size())) fail("cannot write " + fresh);
        }
        if (!out->flush()) fail("cannot write " + fresh + " to the disk");
        // Closes the new bin before the sheet is written and the files are swapped in.
        out.reset();
        if (!files.createFile(replacements[1].fresh, newSheet, reason))
            fail("cannot write " + replacements[1].fresh + ": " + reason);
    } catch (const DiscError& error) {
        // On any failure both fresh files are removed, so the originals remain untouched.
        for (const FileReplacement& replacement : replacements)
            if (files.exists(replacement.fresh)) files.removeFile(replacement.fresh);
        throw DiscError(std::string(error.what()) + "; nothing written");
    }
    // The image's open handles are closed so the files under them can be replaced.
    image.closeFiles();
    replaceTogether(replacements, files, locks);
}

}  // namespace tollivan

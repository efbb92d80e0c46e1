/*
 * Opens a disc image and maps each logical sector number (LBA) to bytes in one of its files.
 * DiscImage::open reads the first bytes of the file. It hands a CHD file to the CHD reader and
 * replaces an ECM file by its decoded image. It parses a cue sheet, chosen by its extension or
 * first keyword, through layOutCue. Anything else is a bare image whose sector size comes from
 * where the "\1CD001" descriptor of sector 16 is found. layOutCue turns the cue into extents (runs
 * of sectors stored in a file from a byte offset), gaps (pregap and postgap sectors no file
 * stores) and possibly an unread tail, and asks a callback for each FILE's bytes, so open and
 * contained share it with different file sources. readSector then finds the extent holding an LBA,
 * reads its stored bytes and marks where the user data lies.
 */
#include "core/disc/disc_image.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

#include "core/disc/chd_disc.h"
#include "core/disc/ecm_file.h"
#include "core/disc/wave_file.h"
#include "core/numbers/words.h"

namespace tollivan {

namespace {

// The 12-byte sync field that opens every raw 2352-byte CD sector; a bare image beginning with it
// is taken as raw even when no descriptor is found.
constexpr std::uint8_t syncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
// A file claimed as a cue but larger than this is refused before the whole of it is read into
// memory.
constexpr std::uint64_t largestCue = 64 * 1024;  // a 99-track cue is a few KiB

// Each char goes through unsigned char first, because passing a negative char (a byte above 127)
// to std::toupper is undefined.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The size check comes first, so substr never gets a start past the end; "GAME.Cue" ends with
// ".CUE".
bool endsWithNoCase(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && upper(text.substr(text.size() - end.size())) == upper(end);
}

// Keeps the trailing separator so a cue's FILE name can be appended directly, and gives an empty
// string when there is none, leaving relative names as they are.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The cue is read by hand, not with streams: they would add 117 KB to the
// page's WebAssembly.
bool isSpace(char c) { return isStreamSpace(c); }

// Decimal digits at the front of `rest`, taken off; false when there are none
// or the value is above `limit`.
bool takeDigits(std::string_view& rest, unsigned long long limit, unsigned long long& value) {
    std::size_t length = 0;
    value = 0;
    bool over = false;
    while (length < rest.size() && rest[length] >= '0' && rest[length] <= '9') {
        value = value * 10 + static_cast<unsigned>(rest[length] - '0');
        // Past the limit the value is pinned at limit + 1 so it cannot wrap, while the remaining
        // digits are still consumed; "123" with limit 99 reaches 123, is pinned at 100 and returns
        // false.
        if (value > limit) over = true, value = limit + 1;
        ++length;
    }
    rest.remove_prefix(length);
    return length > 0 && !over;
}

// A number as `>>` into an int reads it: spaces, a sign, decimal digits, and
// refused when it does not fit.
bool nextInt(std::string_view& rest, int& value) {
    std::size_t start = 0;
    while (start < rest.size() && isSpace(rest[start])) ++start;
    rest.remove_prefix(start);
    // A lone sign with no digits after it fails in takeDigits, as `>>` would.
    const bool negative = !rest.empty() && rest.front() == '-';
    if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
    unsigned long long magnitude = 0;
    // A negative number may reach the magnitude of INT_MIN, one more than INT_MAX; 0ull minus
    // INT_MIN as unsigned gives 2147483648 without signed overflow.
    if (!takeDigits(rest, negative ? 0ull - static_cast<unsigned long long>(INT_MIN) : INT_MAX, magnitude)) return false;
    // The negation is done in long long, so -2147483648 never passes through an overflowing int.
    value = negative ? static_cast<int>(0ll - static_cast<long long>(magnitude)) : static_cast<int>(magnitude);
    return true;
}

// "MM:SS:FF" of a cue sheet: frames counted from 00:00:00.
std::int64_t cueFrames(const std::string& text, std::size_t line) {
    unsigned long long m = 0, s = 0, f = 0;
    std::string_view rest = text;
    auto colon = [&rest] {
        if (rest.empty() || rest.front() != ':') return false;
        rest.remove_prefix(1);
        return true;
    };
    // Minutes up to 99, seconds up to 59, frames up to 74, and nothing may follow the frames.
    if (!(takeDigits(rest, 99, m) && colon() && takeDigits(rest, 59, s) && colon() && takeDigits(rest, 74, f)) ||
        !rest.empty())
        throw DiscError("cue line " + std::to_string(line) + ": \"" + text + "\" is not MM:SS:FF");
    // 75 frames a second: "01:02:03" is (60 + 2) * 75 + 3 = 4653.
    return (static_cast<std::int64_t>(m) * 60 + static_cast<std::int64_t>(s)) * 75 + static_cast<std::int64_t>(f);
}

// One TRACK of the cue as read: its type, the index of the FILE it is in, its INDEX 00 and 01 as
// frames into that file, and its PREGAP and POSTGAP lengths in frames. first() needs index1 to be
// set, which the parser makes sure of before layout begins.
struct CueTrack {
    int number = 0;
    TrackType type = TrackType::audio;
    std::size_t file = 0;
    std::optional<std::int64_t> index0, index1;
    std::int64_t pregap = 0, postgap = 0;
    std::int64_t first() const { return index0 ? std::min(*index0, *index1) : *index1; }
};

// Matched without regard to case; anyRaw has no cue spelling, so it never comes from a cue.
TrackType cueTrackType(const std::string& word, std::size_t line) {
    const std::string type = upper(word);
    if (type == "MODE1/2352") return TrackType::mode1Raw;
    if (type == "MODE2/2352") return TrackType::mode2Raw;
    if (type == "MODE2/2336") return TrackType::mode2Plain;
    if (type == "MODE1/2048") return TrackType::userData;
    if (type == "AUDIO") return TrackType::audio;
    throw DiscError("cue line " + std::to_string(line) + ": track type " + word +
                    " is not MODE1/2352, MODE2/2352, MODE2/2336, MODE1/2048 or AUDIO");
}

// The rest of a FILE line: a quoted name or a word, then the file type.
std::string cueFileName(const std::string& rest, std::size_t line) {
    std::string name;
    std::size_t end;
    // A quoted name runs to the next quote and may hold spaces; an empty pair of quotes is refused
    // below.
    if (!rest.empty() && rest.front() == '"') {
        end = rest.find('"', 1);
        if (end == std::string::npos) throw DiscError("cue line " + std::to_string(line) + ": no closing quote");
        name = rest.substr(1, end - 1);
    } else {
        const std::size_t last = rest.find_last_of(" \t");
        // Unquoted: everything before the file type, so that a name with
        // spaces still works.
        name = last == std::string::npos ? rest : rest.substr(0, rest.find_last_not_of(" \t", last) + 1);
    }
    if (name.empty()) throw DiscError("cue line " + std::to_string(line) + ": FILE without a name");
    return name;
}

// The file type after the name, in capitals; BINARY when there is none.
std::string cueFileType(const std::string& rest) {
    std::size_t after = 0;
    if (!rest.empty() && rest.front() == '"') {
        // The name is read before the type at each FILE line, so a missing closing quote has
        // already been refused when this runs.
        after = rest.find('"', 1) + 1;
    } else {
        const std::size_t last = rest.find_last_of(" \t");
        // A FILE line with a single word has no type and is taken as BINARY.
        if (last == std::string::npos) return "BINARY";
        after = last + 1;
    }
    std::string_view words = std::string_view(rest).substr(after);
    const std::string type = upper(std::string(nextWord(words)));
    return type.empty() ? std::string("BINARY") : type;
}

}  // namespace

// Bytes each sector takes in its file: raw and audio tracks 2352, the others fewer because their
// leading bytes are not stored.
std::uint32_t storedSectorSize(TrackType type) {
    switch (type) {
    case TrackType::mode2Plain:
        return 2336;
    case TrackType::userData:
        return 2048;
    default:
        return 2352;
    }
}

// Where the stored bytes go in a full 2352-byte sector: readSector zeroes the bytes before this,
// so a 2336-byte sector sits after the 16 bytes it leaves out and a 2048-byte one at 24, where
// setUserData looks for it.
std::uint32_t storedSectorStart(TrackType type) {
    switch (type) {
    case TrackType::mode2Plain:
        return 16;
    case TrackType::userData:
        return 24;
    default:
        return 0;
    }
}

// The cue's own spelling, for messages; anyRaw comes only from bare images, so it gets just its
// size.
const char* trackTypeName(TrackType type) {
    switch (type) {
    case TrackType::mode1Raw:
        return "MODE1/2352";
    case TrackType::mode2Raw:
        return "MODE2/2352";
    case TrackType::anyRaw:
        return "2352";
    case TrackType::mode2Plain:
        return "MODE2/2336";
    case TrackType::userData:
        return "MODE1/2048";
    case TrackType::audio:
        return "AUDIO";
    }
    return "";
}

CueSheet layOutCue(const std::string& text, CueFileBytesOf fileBytes, void* context) {
    CueSheet sheet;
    std::vector<CueTrack> tracks;
    std::size_t next = 0;
    std::size_t number = 0;
    while (next < text.size()) {
        // A last line without a newline runs to the end of the text; next then passes the size and
        // ends the loop.
        const std::size_t end = std::min(text.find('\n', next), text.size());
        std::string line = text.substr(next, end - next);
        next = end + 1;
        ++number;
        // A UTF-8 byte order mark on the first line is dropped so that its keyword is still
        // recognised.
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        std::string_view words = line;
        const std::string_view word = nextWord(words);
        // Blank lines are skipped, but they were counted, so messages still name the right line.
        if (word.empty()) continue;
        const std::string keyword = upper(std::string(word));
        std::string rest(words);
        rest.erase(0, rest.find_first_not_of(" \t"));
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
        const std::string where = "cue line " + std::to_string(number) + ": ";
        if (keyword == "FILE") {
            // Names and types are pushed together, so one index f names a FILE in both vectors.
            sheet.fileNames.push_back(cueFileName(rest, number));
            sheet.fileTypes.push_back(cueFileType(rest));
        } else if (keyword == "TRACK") {
            if (sheet.fileNames.empty()) throw DiscError(where + "TRACK before any FILE");
            std::string_view fields = rest;
            int trackNumber = 0;
            std::string type;
            if (!nextInt(fields, trackNumber) || (type = std::string(nextWord(fields))).empty() || trackNumber < 1 ||
                trackNumber > 99)
                throw DiscError(where + "not TRACK nn TYPE");
            // A new TRACK may begin only once the previous one has an INDEX 01; the last track is
            // checked after the loop.
            if (!tracks.empty() && !tracks.back().index1)
                throw DiscError("cue: track " + std::to_string(tracks.back().number) + " has no INDEX 01");
            CueTrack track;
            track.number = trackNumber;
            track.type = cueTrackType(type, number);
            // A track belongs to the latest FILE above it, so each file's tracks lie next to each
            // other in `tracks`.
            track.file = sheet.fileNames.size() - 1;
            tracks.push_back(track);
        } else if (keyword == "INDEX" || keyword == "PREGAP" || keyword == "POSTGAP") {
            if (tracks.empty()) throw DiscError(where + keyword + " before any TRACK");
            CueTrack& track = tracks.back();
            // Only INDEX lines are tied to the track's FILE; a PREGAP or POSTGAP after a later
            // FILE line still applies to the track.
            if (track.file != sheet.fileNames.size() - 1 && keyword == "INDEX")
                throw DiscError(where + "INDEX of track " + std::to_string(track.number) + " in another FILE");
            std::string_view fields = rest;
            if (keyword == "INDEX") {
                int index = -1;
                std::string time;
                if (!nextInt(fields, index) || (time = std::string(nextWord(fields))).empty()) throw DiscError(where + "not INDEX nn MM:SS:FF");
                const std::int64_t frames = cueFrames(time, number);
                // Indexes other than 00 and 01 are parsed and checked but not kept.
                if (index == 0) track.index0 = frames;
                if (index == 1) track.index1 = frames;
            } else {
                // PREGAP and POSTGAP give a length in MM:SS:FF, read like a position.
                const std::string time(nextWord(fields));
                (keyword == "PREGAP" ? track.pregap : track.postgap) = cueFrames(time, number);
            }
        }
        // REM, CATALOG, TITLE, PERFORMER, FLAGS, ISRC... say nothing of places.
    }
    if (tracks.empty()) throw DiscError("cue: no TRACK");
    if (!tracks.back().index1)
        throw DiscError("cue: track " + std::to_string(tracks.back().number) + " has no INDEX 01");

    // Absolute positions: each FILE follows the previous one; PREGAP and
    // POSTGAP sectors are in no file. LBA 0 is track 1's INDEX 01.
    std::int64_t fileBase = 0;
    std::int64_t lbaZero = 0;
    std::size_t t = 0;
    // Files are laid out in cue order, each starting where the previous one ended plus any gaps
    // inserted before that point.
    for (std::size_t f = 0; f < sheet.fileNames.size(); ++f) {
        std::size_t end = t;
        while (end < tracks.size() && tracks[end].file == f) ++end;
        // The callback runs for every FILE in order, even one with no tracks, until a file of
        // unknown length stops the loop, so file indexes match what the callback records.
        const CueFileBytes bytes = fileBytes(sheet.fileNames[f], sheet.fileTypes[f], context);
        // Only BINARY and MOTOROLA files can hold data sectors; other types may carry audio tracks
        // only.
        const bool binary = sheet.fileTypes[f] == "BINARY" || sheet.fileTypes[f] == "MOTOROLA";
        for (std::size_t k = t; k < end; ++k)
            if (!binary && tracks[k].type != TrackType::audio)
                throw DiscError("cue: track " + std::to_string(tracks[k].number) + " is " +
                                trackTypeName(tracks[k].type) + ", but " + sheet.fileNames[f] + " is " +
                                sheet.fileTypes[f] + " audio");
        // A length of nothing means the callback could not read it, as for audio not in CD form.
        if (!bytes.length) {
            // Its length unknown, neither its tracks nor any after them have places.
            if (end > t) {
                // If the very first track has no known place, the disc has no layout at all and is
                // refused.
                if (t == 0)
                    throw DiscError("cue: track " + std::to_string(tracks[t].number) + " is in " + sheet.fileNames[f] +
                                    ", " + bytes.what + ", whose length is not read");
                // Its firstLba is still relative to the file layout; it is moved to the LBA 0
                // frame with the extents below. Dropping the tracks lets the ones before them stay
                // readable.
                sheet.unread = UnreadTracks{fileBase + tracks[t].first(), tracks[t].number, f, bytes.what};
                tracks.resize(t);
            }
            break;
        }
        const std::uint64_t size = *bytes.length;
        std::int64_t shift = 0;
        std::uint64_t byte = 0;
        std::int64_t framesInFile = 0;
        std::int64_t padded = 0;
        for (std::size_t k = t; k < end; ++k) {
            const CueTrack& track = tracks[k];
            const std::uint32_t sectorSize = storedSectorSize(track.type);
            if (k == t) {
                // The first track of a file starts first() sectors into it, each counted at that
                // track's sector size.
                byte = static_cast<std::uint64_t>(track.first()) * sectorSize;
            } else {
                const CueTrack& before = tracks[k - 1];
                if (track.first() < before.first())
                    throw DiscError("cue: track " + std::to_string(track.number) + " starts before track " +
                                    std::to_string(before.number));
                // Bytes between two tracks' starts are the earlier track's sectors: track 1
                // MODE2/2352 at 0 and track 2 starting at 1000 frames put track 2 at byte 1000 *
                // 2352.
                byte += static_cast<std::uint64_t>(track.first() - before.first()) * storedSectorSize(before.type);
            }
            if (track.index0 && *track.index0 > *track.index1)
                throw DiscError("cue: track " + std::to_string(track.number) + " has INDEX 00 after INDEX 01");
            std::int64_t count;
            if (k + 1 < end) {
                // A track runs up to the next track's first frame, so the next track's INDEX 00
                // sectors belong to that next track's extent.
                count = tracks[k + 1].first() - track.first();
            } else {
                // A WAVE file's audio may end inside a sector, which a
                // burner pads with silence: the sector counts for the places
                // of what follows, and is not read.
                if (byte > size || (binary && (size - byte) % sectorSize != 0))
                    throw DiscError("cue: " + sheet.fileNames[f] + " (" + std::to_string(size) +
                                    " bytes) does not end on a whole " + std::to_string(sectorSize) +
                                    "-byte sector of track " + std::to_string(track.number) + " (a truncated file?)");
                // A WAVE with 10 sectors and 100 bytes left gives count 10 and padded 1.
                count = static_cast<std::int64_t>((size - byte) / sectorSize);
                padded = (size - byte) % sectorSize != 0 ? 1 : 0;
            }
            // A pregap inserts sectors before the track that no file stores, moving this track and
            // everything after it later.
            if (track.pregap > 0) {
                sheet.gaps.push_back(ImageGap{fileBase + shift + track.first(), track.pregap, track.number});
                shift += track.pregap;
            }
            const std::int64_t first = fileBase + shift + track.first();
            // Only the sheet's very first track has k == 0, and its INDEX 01 becomes LBA 0: INDEX
            // 00 at 00:00:00 and INDEX 01 at 00:02:00 give lbaZero 150, and the first extent
            // begins at LBA -150.
            if (k == 0) lbaZero = fileBase + shift + *track.index1;
            if (count > 0)
                sheet.extents.push_back(ImageExtent{first, count, f, bytes.start + byte, track.type, track.number,
                                                    track.index0 ? *track.index1 - *track.index0 : 0});
            // Rewritten for each track, so after the loop it holds the last track's end, the
            // file's length in frames with any partial sector counted.
            framesInFile = track.first() + count + padded;
            // A postgap follows the track's stored sectors and moves what comes after.
            if (track.postgap > 0) {
                sheet.gaps.push_back(ImageGap{first + count, track.postgap, track.number});
                shift += track.postgap;
            }
        }
        if (end == t) framesInFile = 0;  // a FILE with no track holds nothing of the disc
        fileBase += shift + framesInFile;
        t = end;
    }
    // Every position is moved so that the first track's INDEX 01 is LBA 0.
    for (ImageExtent& extent : sheet.extents) extent.firstLba -= lbaZero;
    for (ImageGap& gap : sheet.gaps) gap.firstLba -= lbaZero;
    if (sheet.unread) sheet.unread->firstLba -= lbaZero;
    // A cue whose extents are all audio holds no data to read, so it is refused.
    const bool hasData = std::any_of(sheet.extents.begin(), sheet.extents.end(),
                                     [](const ImageExtent& e) { return e.type != TrackType::audio; });
    if (!hasData) throw DiscError("cue: no data track (audio tracks only)");
    return sheet;
}

namespace {

// What CueLayout::bytesOf needs through its void* context: pointers into the DiscImage being
// built, and the cue's folder for relative names.
struct CueFiles {
    DiscImage* image;
    DiscFiles* access;
    std::string folder;
    std::vector<std::shared_ptr<DiscFile>>* open;
    std::vector<ImageFile>* files;
};

// The ECM files an image's sectors are in: a bare image's one, or those a
// cue's FILEs name with ".ecm" added.
class EcmContainer : public ImageContainer {
public:
    void add(std::shared_ptr<EcmFile> ecm) { files_.push_back(std::move(ecm)); }
    const char* kind() const override { return "ECM"; }
    // Each pass starts the checking of every ECM file and ends by collecting their problems.
    void beginPass() override {
        for (auto& file : files_) file->startChecking();
    }
    std::string endPass() override {
        std::string problems;
        for (auto& file : files_) {
            const std::string problem = file->finishChecking();
            // Problems are joined with "; "; an empty string means no file reported one.
            if (!problem.empty()) problems += (problems.empty() ? "" : "; ") + problem;
        }
        return problems;
    }

private:
    std::vector<std::shared_ptr<EcmFile>> files_;
};

}  // namespace

struct CueLayout {
    // A name starting with a slash or backslash, or with a colon as its second character as in a
    // drive letter, is taken as it is; any other is read from the cue's folder.
    static CueFileBytes bytesOf(const std::string& name, const std::string& type, void* context) {
        auto* cue = static_cast<CueFiles*>(context);
        std::string path = name;
        const bool absolute = !name.empty() && (name[0] == '/' || name[0] == '\\' || name.find(':') == 1);
        if (!absolute) path = cue->folder + name;
        std::string reason;
        std::shared_ptr<DiscFile> file = cue->access->open(path, false, reason);
        if (!file) {
            // Kept as an ECM file beside the cue ("game.bin.ecm"), as emulators take it.
            std::string ignored;
            std::shared_ptr<DiscFile> ecm = cue->access->open(path + ".ecm", false, ignored);
            std::string start(4, '\0');
            // The ECM file must hold at least 4 bytes and begin as an ECM file; otherwise the
            // error gives the reason the plain name could not be opened.
            if (!ecm || ecm->size() < 4 || !ecm->readAt(0, &start[0], 4) || !isEcm(start))
                throw DiscError("cannot open " + name + ", named by the cue: " + reason);
            auto decoded = std::make_shared<EcmFile>(ecm, name + ".ecm");
            // One container is made per image and shared by all of its ECM files, so a pass checks
            // them together.
            if (!cue->image->container_) cue->image->container_ = std::make_shared<EcmContainer>();
            static_cast<EcmContainer&>(*cue->image->container_).add(decoded);
            file = decoded;
            // The recorded path names the file actually read.
            path += ".ecm";
        }
        CueFileBytes bytes;
        const std::uint64_t size = file->size();
        // BINARY and MOTOROLA are whole; for WAVE only the sample data counts, and only in CD
        // form. Any other type leaves the length unset, which layOutCue treats as unread.
        if (type == "BINARY" || type == "MOTOROLA") {
            bytes.length = size;
        } else if (type == "WAVE") {
            const WaveData wave = readWaveData(*file, name);
            if (wave.cdAudio) bytes.start = wave.start, bytes.length = wave.length;
            else bytes.what = "WAVE audio but not in CD form (PCM, 2 channels, 44100 Hz, 16 bits)";
        } else {
            bytes.what = type + " audio";
        }
        // Every file opened is recorded and kept open in the same order as the FILE lines, so file
        // index f of an extent selects files_[f] and open_[f].
        cue->files->push_back(ImageFile{path, name, size, type});
        cue->open->push_back(std::move(file));
        return bytes;
    }
};

namespace {

struct ContainedFiles {
    std::vector<ContainedFile>* contents;
    std::vector<std::shared_ptr<DiscFile>>* open;
    std::vector<ImageFile>* files;
    std::string path;
};

// Finds the FILE by exact name among the container's contents and takes the whole file as its
// bytes, whatever type the cue gives it.
CueFileBytes containedBytes(const std::string& name, const std::string& type, void* context) {
    auto* contained = static_cast<ContainedFiles*>(context);
    for (ContainedFile& content : *contained->contents)
        if (content.name == name) {
            const std::uint64_t size = content.file->size();
            // The shown path is the container's path, then "#" and the name inside it.
            contained->files->push_back(ImageFile{contained->path + "#" + name, name, size, type});
            contained->open->push_back(content.file);
            CueFileBytes bytes;
            bytes.length = size;
            return bytes;
        }
    throw DiscError("the container holds no " + name);
}

}  // namespace

// Lays out an image whose cue and files come from a container already opened, with the same layout
// as a cue on disc.
DiscImage DiscImage::contained(const std::string& path, const std::string& cue, std::vector<ContainedFile> contents,
                               std::shared_ptr<ImageContainer> container) {
    DiscImage image;
    image.path_ = path;
    image.isCue_ = true;
    image.container_ = std::move(container);
    ContainedFiles context{&contents, &image.open_, &image.files_, path};
    CueSheet sheet = layOutCue(cue, &containedBytes, &context);
    image.extents_ = std::move(sheet.extents);
    image.gaps_ = std::move(sheet.gaps);
    image.unread_ = std::move(sheet.unread);
    return image;
}

std::string DiscImage::writeRefusal() const {
    // An image with no container gives an empty refusal, meaning it can be written in place.
    if (!container_) return {};
    const std::string kind = container_->kind();
    return std::string(kind == "ECM" ? "an " : "a ") + kind +
           " file cannot be written in place (its sectors are encoded): write a PPF with --ppf, or "
           "turn it into a .cue and .bin files with image convert";
}

// Takes only a sector size and leaves all other options at their defaults.
DiscImage DiscImage::open(const std::string& path, DiscFiles& files, std::optional<std::uint32_t> sectorSize) {
    ImageOptions options;
    options.sectorSize = sectorSize;
    return open(path, files, options);
}

DiscImage DiscImage::open(const std::string& path, DiscFiles& files, const ImageOptions& options) {
    const std::optional<std::uint32_t> sectorSize = options.sectorSize;
    DiscImage image;
    image.path_ = path;
    std::string reason;
    std::shared_ptr<DiscFile> file = files.open(path, false, reason);
    if (!file) throw DiscError("cannot open " + path + ": " + reason);
    // An empty file is refused before its first bytes are read.
    if (file->size() == 0) throw DiscError(path + ": empty file, not a disc image");

    // At most the first 512 bytes are read, enough for the signature checks and a cue's first
    // word.
    std::string start(static_cast<std::size_t>(std::min<std::uint64_t>(file->size(), 512)), '\0');
    readExactly(*file, 0, &start[0], start.size(), path);
    std::string firstWord;
    {
        std::string_view head = start;
        // The byte order mark is skipped only for finding the first word; the cue parser drops it
        // again itself.
        if (start.compare(0, 3, "\xEF\xBB\xBF") == 0) head.remove_prefix(3);
        firstWord = upper(std::string(nextWord(head)));
    }
    // The CHD header tag is checked only when no sector size is forced.
    if (!sectorSize && start.compare(0, 8, "MComprHD") == 0) return openChdImage(path, std::move(file), files, options);
    std::string name = nameOf(path);
    // The decoded ECM view replaces the file from here on, and the name loses ".ecm" so that it
    // names the decoded image.
    if (isEcm(start)) {
        // The image an ECM file was made from, read as a bare one: its
        // name without ".ecm".
        auto ecm = std::make_shared<EcmFile>(file, name);
        auto container = std::make_shared<EcmContainer>();
        container->add(ecm);
        image.container_ = container;
        file = ecm;
        if (endsWithNoCase(name, ".ecm")) name.resize(name.size() - 4);
        const std::uint64_t decoded = ecm->size();
        if (decoded == 0) throw DiscError(path + ": an empty image");
        start.assign(static_cast<std::size_t>(std::min<std::uint64_t>(decoded, 512)), '\0');
        readExactly(*file, 0, &start[0], start.size(), name);
        // The first word is cleared, so a decoded image is taken as a cue only when its path ends
        // in ".cue".
        firstWord.clear();
    }
    const std::uint64_t size = file->size();
    // A cue is known by its extension or by a keyword that can start one.
    const bool cueWord = firstWord == "FILE" || firstWord == "REM" || firstWord == "CATALOG" ||
                         firstWord == "TITLE" || firstWord == "PERFORMER" || firstWord == "CDTEXTFILE";
    if (!sectorSize && (endsWithNoCase(path, ".cue") || cueWord)) {
        if (size > largestCue) throw DiscError(path + ": larger than a cue sheet can be (64 KiB)");
        std::string text(static_cast<std::size_t>(size), '\0');
        readExactly(*file, 0, &text[0], text.size(), path);
        image.isCue_ = true;
        CueFiles context{&image, &files, folderOf(path), &image.open_, &image.files_};
        CueSheet sheet = layOutCue(text, &CueLayout::bytesOf, &context);
        image.extents_ = std::move(sheet.extents);
        image.gaps_ = std::move(sheet.gaps);
        image.unread_ = std::move(sheet.unread);
        return image;
    }

    // A bare image: the volume descriptor "\1CD001" at sector 16 tells the
    // sector size (ECMA-119, 8.1: type, then the standard identifier).
    auto descriptorAt = [&](std::uint64_t position) {
        char id[6];
        return position + 6 <= size && file->readAt(position, id, 6) && std::memcmp(id, "\x01" "CD001", 6) == 0;
    };
    TrackType type = TrackType::anyRaw;
    // A forced sector size skips the search and allows only the three stored sizes.
    if (sectorSize) {
        if (*sectorSize == 2352) type = TrackType::anyRaw;
        else if (*sectorSize == 2336) type = TrackType::mode2Plain;
        else if (*sectorSize == 2048) type = TrackType::userData;
        else throw DiscError("sector size " + std::to_string(*sectorSize) + " is not 2352, 2336 or 2048");
    } else if (descriptorAt(16 * 2352 + 24) || descriptorAt(16 * 2352 + 16) ||
               (start.size() >= 12 && std::memcmp(start.data(), syncPattern, 12) == 0)) {
        type = TrackType::anyRaw;
    } else if (descriptorAt(16 * 2336 + 8)) {
        type = TrackType::mode2Plain;
    } else if (descriptorAt(16 * 2048)) {
        type = TrackType::userData;
    } else {
        throw DiscError(path +
                        ": not a disc image: expected a .cue sheet, or a volume descriptor (CD001) at sector 16 "
                        "of 2352-, 2336- or 2048-byte sectors (--sector-size names the size of other images)");
    }
    const std::uint32_t stored = storedSectorSize(type);
    // An image must hold whole sectors of its size.
    if (size % stored != 0)
        throw DiscError(path + ": " + std::to_string(size) + " bytes are not a whole number of " +
                        std::to_string(stored) + "-byte sectors (a truncated image?)");
    image.files_.push_back(ImageFile{image.container_ ? path + "#" + name : path, name, size});
    image.open_.push_back(std::move(file));
    // A bare image is one extent from LBA 0 over all of its sectors, in file 0 from byte 0, as
    // track 1.
    image.extents_.push_back(ImageExtent{0, static_cast<std::int64_t>(size / stored), 0, 0, type, 1});
    return image;
}

// Linear search; the subtraction form keeps the comparison from overflowing. nullptr means the LBA
// is in a gap or outside the image.
const ImageExtent* DiscImage::extentOf(std::int64_t lba) const {
    for (const ImageExtent& extent : extents_)
        if (lba >= extent.firstLba && lba - extent.firstLba < extent.count) return &extent;
    return nullptr;
}

const ImageGap* DiscImage::gapOf(std::int64_t lba) const {
    for (const ImageGap& gap : gaps_)
        if (lba >= gap.firstLba && lba - gap.firstLba < gap.count) return &gap;
    return nullptr;
}

// The reverse lookup: the extent of file `file` that stores the byte at `position`, found by
// counting whole sectors from its byteStart.
const ImageExtent* DiscImage::extentAt(std::size_t file, std::uint64_t position) const {
    for (const ImageExtent& extent : extents_) {
        if (extent.file != file || position < extent.byteStart) continue;
        if ((position - extent.byteStart) / storedSectorSize(extent.type) < static_cast<std::uint64_t>(extent.count))
            return &extent;
    }
    return nullptr;
}

// The LBA must lie within the extent: an extent from LBA -150 at byte 0 in 2352-byte sectors puts
// LBA 0 at byte 150 * 2352 = 352800.
std::uint64_t DiscImage::sectorPosition(const ImageExtent& extent, std::int64_t lba) const {
    return extent.byteStart + static_cast<std::uint64_t>(lba - extent.firstLba) * storedSectorSize(extent.type);
}

// An index past the open files throws std::out_of_range.
DiscFile& DiscImage::file(std::size_t index) { return *open_.at(index); }

// Sets form, dataStart and dataSize of a sector just read. Audio has no user data, and 2048-byte
// images are always taken as Form 1 at byte 24, where readSector put their data.
void setUserData(SectorRead& sector, TrackType type) {
    if (type == TrackType::audio) {
        sector.form = SectorForm::other;
        sector.dataStart = 0;
        sector.dataSize = 0;
        return;
    }
    if (type == TrackType::userData) {
        sector.form = SectorForm::form1;
        sector.dataStart = 24;
        sector.dataSize = 2048;
        return;
    }
    sector.form = sectorFormOf(sector.bytes, type != TrackType::mode2Plain);
    // A track's declared mode wins over a damaged mode byte.
    if (type == TrackType::mode1Raw) sector.form = SectorForm::mode1;
    if ((type == TrackType::mode2Raw || type == TrackType::mode2Plain) && sector.form == SectorForm::mode1)
        sector.form = SectorForm::other;
    switch (sector.form) {
    case SectorForm::mode1:
        sector.dataStart = 16;
        sector.dataSize = 2048;
        break;
    case SectorForm::form1:
        sector.dataStart = 24;
        sector.dataSize = 2048;
        break;
    case SectorForm::form2:
        sector.dataStart = 24;
        sector.dataSize = static_cast<std::uint32_t>(form2DataSize);
        break;
    case SectorForm::other:
        sector.dataStart = 0;
        sector.dataSize = 0;
        break;
    }
}

// Explains a failed lookup: a gap is named first, then any LBA at or after the unread tail, and
// otherwise the LBA lies outside every extent.
std::string DiscImage::missingSector(std::int64_t lba) const {
    const std::string sector = "sector " + std::to_string(lba);
    if (const ImageGap* gap = gapOf(lba))
        return sector + " is in a pregap or postgap of track " + std::to_string(gap->track) + ", which no file stores";
    if (unread_ && lba >= unread_->firstLba)
        return sector + " is in track " + std::to_string(unread_->track) + " or one after it, which have no places: " +
               files_.at(unread_->file).name + " is " + unread_->what +
               ", whose length is not read (only BINARY and CD-audio WAVE files are)";
    return sector + " is outside the image";
}

void DiscImage::readSector(std::int64_t lba, SectorRead& sector) {
    const ImageExtent* extent = extentOf(lba);
    if (extent == nullptr) throw DiscError(missingSector(lba));
    const std::uint32_t start = storedSectorStart(extent->type);
    // The bytes that a 2336- or 2048-byte file does not store are zeroed, so every sector sits at
    // its raw positions.
    std::memset(sector.bytes, 0, start);
    readExactly(file(extent->file), sectorPosition(*extent, lba), sector.bytes + start, storedSectorSize(extent->type),
                files_.at(extent->file).name);
    setUserData(sector, extent->type);
}

}  // namespace tollivan

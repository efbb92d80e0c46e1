// What the image commands share: the image argument, opening an image (and
// rolling back a write that was stopped), the file a RAM address is read
// through, and the fields their records use. Each family of image commands
// sits in a file of its own and adds itself under `image`.
#ifndef TOLLIVAN_CLI_IMAGE_COMMON_H
#define TOLLIVAN_CLI_IMAGE_COMMON_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cli/command.h"
#include "cli/record.h"
#include "core/disc/disc_image.h"
#include "core/disc/image_patch.h"
#include "core/disc/iso9660.h"
#include "core/disc/journal.h"
#include "core/disc/locate.h"
#include "core/disc/resident.h"
#include "core/files/disc_files.h"

namespace CLI {
class App;
}

namespace tollivan::cli {

extern const char* const form2Note;

Field wideHexField(std::string key, std::uint64_t value);

// A name: a bare word, or quoted when it holds a space, a quote or a byte
// that is escaped (so that "\x1b" is one byte and not four).
Field nameField(std::string key, std::string value);

Field xaField(std::uint16_t xa);

// --sector-size of a bare image, shared by all image commands.
struct ImageArgs {
    std::string image;
    std::uint32_t sectorSize = 0;
    std::vector<std::string> parents;  // a child CHD's parent, and its parent's...
};

void addImageArgs(CLI::App& command, ImageArgs& args);

// Opens the image, rolling back a write that a journal says was stopped.
// A command that writes passes `writing`: the image's files are locked
// before anything is read and stay locked until it has written. A reader
// takes the locks only when it finds a journal, and gives up when a write
// under way holds them: until it ends the image is half written.
DiscImage openImage(Context& context, const ImageArgs& args, DiscFiles& files, ImageLocks* writing = nullptr);

Record entryRecord(const IsoEntry& entry);

// --load ADDRESS, checked by its option.
std::optional<std::uint32_t> loadAddressOf(const std::string& load);

std::string msfOf(std::int64_t lba);

IsoEntry fileNamed(IsoVolume& volume, const std::string& path);

// The core's refusal of one address is that input's refusal; the others go on.
template <typename Step>
auto refusing(Step step) {
    try {
        return step();
    } catch (const DiscError& e) {
        throw Refusal(e.what());
    }
}

// Runs a command's body: a DiscError is the command's failure, status 1.
template <typename Body>
void guarded(Context& context, const std::string& image, Body body) {
    try {
        body();
    } catch (const DiscError& e) {
        context.fail(image + ": " + e.what());
    } catch (const Refusal& e) {
        context.fail(image + ": " + e.what());
    }
}

// --bin NAME of a cue: the index of the file it names, 0 without a name;
// a DiscError when the cue names no such file.
std::size_t chosenBin(const DiscImage& image, const std::string& name);

// --file and --load: the file a RAM address is read through; or --dump: a
// RAM dump or save state whose bytes say which file is loaded where.
struct FileChoice {
    std::string file;
    std::string load;
    std::string dump;
};

void addFileChoice(CLI::App& command, FileChoice& choice, const char* fileHelp);

IsoEntry chosenFile(IsoVolume& volume, const FileChoice& choice);

void warnOfLoading(Context& context, const IsoEntry& entry, const FileLoading& loading);

// image extract and replace (cli/image_edit_commands.cpp), added under `image`.
void addImageEditCommands(CLI::App& image, Context& context);

FileLoading chosenLoading(Context& context, IsoVolume& volume, const IsoEntry& entry, const FileChoice& choice);

// Writes the PPF 3.0 patch of `writes` (whole sectors of one file) to `out`
// (a new file, never over one), with undo data and the image's validation
// block; refused when there are no writes. The number of records.
std::size_t writePatchFile(DiscImage& image, const std::vector<RangeWrite>& writes, const std::string& out,
                           const std::string& description, DiscFiles& files);

// The dump of --dump read and matched with the disc; null without --dump.
std::unique_ptr<ResidentMap> chosenDump(DiscImage& image, IsoVolume& volume, DiscFiles& files, const FileChoice& choice);

// The one file behind `address` in the dump; refused when there is none, or
// several (each named).
AddressSource dumpSource(const ResidentMap& map, std::uint32_t address);

// image whence and image resident (cli/overlay_commands.cpp).
void addOverlayCommands(CLI::App& image, Context& context);

// A progress line on standard error for work that takes more than about a
// second ("verify: 42%"), rewritten in place at most ten times a second and
// cleared by `done`; nothing when standard error is not a terminal.
class ProgressLine {
public:
    ProgressLine(Context& context, std::string what);
    ~ProgressLine() { done(); }
    void operator()(std::uint64_t done, std::uint64_t total);
    // Clears the line (before the results are written).
    void done();

private:
    Context& context_;
    std::string what_;
    std::int64_t start_ = 0, last_ = 0;
    bool shown_ = false;
};

// image convert (cli/image_convert_commands.cpp).
void addImageConvert(CLI::App& parent, Context& context);

}  // namespace tollivan::cli

#endif

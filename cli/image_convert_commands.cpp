// image convert: any image Tollivan reads (a CHD, an ECM file, a .cue, a
// bare image) written as a .cue sheet with one .bin file a track.
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/command.h"
#include "cli/image_common.h"
#include "cli/option_checks.h"
#include "core/disc/image_convert.h"

namespace tollivan::cli {

namespace {

// Takes the name after the last "/" or "\" and drops a final ".cue" in any letter case:
// "out/Game.CUE" gives "Game". A name of exactly four characters, such as ".cue" itself, is kept
// whole because the check needs more than four. planConversion names the .bin files after this
// stem.
std::string stemOf(const std::string& cuePath) {
    const std::size_t slash = cuePath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? cuePath : cuePath.substr(slash + 1);
    if (name.size() > 4) {
        std::string end = name.substr(name.size() - 4);
        // Only ASCII A-Z are lowered, and only in these last four characters, so ".CUE" and ".Cue"
        // match while the rest of the name keeps its case.
        for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        if (end == ".cue") name.resize(name.size() - 4);
    }
    return name;
}

}  // namespace

void addImageConvert(CLI::App& parent, Context& context) {
    struct Settings {
        ImageArgs image;
        std::string out;
        bool force = false;
    };
    // The options are bound to this object's fields, and the callback holds the shared_ptr by
    // value. That keeps the settings alive after this function returns, until CLI11 parses and
    // runs the callback.
    auto settings = std::make_shared<Settings>();
    CLI::App* command = parent.add_subcommand(
        "convert", "Write the image as a .cue sheet and one .bin a track (a CHD or ECM file back to its .bin/.cue)");
    addImageArgs(*command, settings->image);
    command->add_option("OUT", settings->out, "The .cue to write; the .bin files go beside it")
        ->required()
        ->check(nonEmpty)
        ->type_name("OUT.cue");
    command->add_flag("--force", settings->force, "Write over files that exist");
    command->footer(
        "The .bin files are named after the sheet: game.bin for one track, \"game (Track 1).bin\" and on\n"
        "for several. Each file is written whole beside its place (NAME.new), and once all are written\n"
        "they are put in place together under a journal: a conversion stopped before that leaves the\n"
        "files that were there, one stopped after it is finished by the next command that opens the sheet.\n"
        "Example:\n"
        "  tollivan-cli image convert game.chd out/game.cue\n"
        "      prints tracks=2 bytes=N cue=out/game.cue");
    command->callback([&context, settings] {
        guarded(context, settings->image.image, [&] {
            RealDiscFiles files;
            // No ImageLocks is passed, so the image is opened as a reader: locks are taken only if
            // a journal is found.
            DiscImage image = openImage(context, settings->image, files);
            // Only the stem of OUT reaches the plan; writeConversion gets the full path and puts
            // the .bin files beside it.
            const ConversionPlan plan = planConversion(image, stemOf(settings->out));
            ProgressLine progress(context, "convert");
            writeConversion(image, plan, settings->out, files, settings->force,
                            [&](std::uint64_t done, std::uint64_t total) { progress(done, total); });
            // Clears the progress line before the record is listed, so the two do not share the
            // terminal line. The destructor would clear it too, but only later.
            progress.done();
            Record record;
            record.fields = {decimalField("tracks", static_cast<std::int64_t>(plan.tracks.size())),
                             decimalField("bytes", static_cast<std::int64_t>(plan.bytes)),
                             nameField("cue", settings->out)};
            context.list({"tracks", "bytes", "cue"}, {record});
        });
    });
}

}  // namespace tollivan::cli

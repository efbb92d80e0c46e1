// The page's cheat codes: pasted beside the open disc image, each code's
// writes placed as `cheat ppf IMAGE --codes FILE --ppf NAME` places them,
// and the PPF 3.0 patch of the constant writes to download. Nothing is
// written to the image.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/disc/cheat_place.h"
#include "core/disc/image_patch.h"
#include "core/disc/ppf.h"
#include "core/numbers/number_forms.h"
#include "core/psx/checked.h"
#include "core/psx/cheat_file.h"
#include "web/binding_shared.h"

using namespace tollivan;

namespace {

std::string quoted(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b == '"' || b == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\u00";
            out += digits[b >> 4];
            out += digits[b & 0xF];
        } else {
            out += c;
        }
    }
    return out + '"';
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// Encodes the fields as a JSON array of two-string arrays, so {"line","3"} becomes [["line","3"]].
std::string fieldsJson(const Fields& fields) {
    std::string out = "[";
    // Once out holds more than the opening bracket, each later pair is preceded by a comma.
    for (const auto& [key, value] : fields) out += (out.size() > 1 ? "," : "") + ("[" + quoted(key) + "," + quoted(value) + "]");
    return out + "]";
}

// Namespace-scope storage, so the pointer returned to the caller outlives the call. Each call
// overwrites it, which invalidates any earlier pointer.
std::string answer;

}  // namespace

extern "C" {

// {"records": [FIELDS...], "ppf": HEX} with a record per code's write (as
// `cheat ppf`) and one per problem of the pasted text; {"error": TEXT} when
// no image is open or the image refuses the patch.
const char* tv_cheat_ppf(const char* textData, int textLength, const char* nameData, int nameLength) {
    // A zero or negative length yields an empty string rather than reading from the data pointer.
    const std::string text(textData, textLength > 0 ? static_cast<std::size_t>(textLength) : 0);
    const std::string name(nameData, nameLength > 0 ? static_cast<std::size_t>(nameLength) : 0);
    try {
        DiscImage* image = page::openImage();
        IsoVolume* volume = page::openVolume();
        // Both the image and its volume are needed. The DiscError is caught below and becomes the
        // {"error": ...} answer.
        if (image == nullptr || volume == nullptr) throw DiscError("no disc image is open");
        const CheatFile file = readCheatFile(text);
        std::vector<CheatLine> codes;
        // Only each entry's code goes on to placement; its problems are reported separately from
        // file.problems.
        for (const CheatEntry& entry : file.codes) codes.push_back(entry.code);
        SectorCache sectors(*image);
        const std::vector<CheatPatchItem> items = cheatPatchItems(sectors, residentBoot(*volume), codes);
        // The plan turns the placed items into range writes on image files and lists the sectors
        // they touch.
        const PatchPlan plan = planCheatPatch(*image, *volume, items);
        std::string records = "[";
        // The same comma rule as fieldsJson. The closing bracket of records is only appended when
        // the answer is assembled.
        auto add = [&](const Fields& fields) { records += (records.size() > 1 ? "," : "") + fieldsJson(fields); };
        // Problems of the pasted text come before the per-write records, each tagged "error" or
        // "warning" by its flag.
        for (const CheatProblem& problem : file.problems)
            add({{"line", std::to_string(problem.line)}, {problem.isError ? "error" : "warning", problem.message}});
        std::size_t written = 0, runtime = 0;
        for (const CheatPatchItem& item : items) {
            Fields fields{{"line", std::to_string(item.line)}, {"address", hexWithPrefix(item.address)}};
            // An item with runtime text is only counted and reported. It has no place in the
            // image, so it gets no file, offset or byte fields.
            if (!item.runtime.empty()) {
                ++runtime;
                fields.emplace_back("runtime", item.runtime);
            } else {
                ++written;
                fields.emplace_back("file", item.place.file->entry.path);
                fields.emplace_back("offset", hexWithPrefix(item.place.offset));
                fields.emplace_back("lba", std::to_string(item.place.place.lba));
                fields.emplace_back("raw", hexWithPrefix(item.place.place.raw));
                fields.emplace_back("old", hexBytesText(item.place.oldBytes));
                fields.emplace_back("new", hexBytesText(item.bytes));
                if (item.expect) fields.emplace_back("expect", hexBytesText(*item.expect));
            }
            add(fields);
        }
        std::string ppf;
        std::size_t ppfRecords = 0;
        // With no planned writes, no PPF is built and the summary gets no "ppf" or "records"
        // fields.
        if (!plan.writes.empty()) {
            // As the CLI's: one file, its validation block, undo data.
            const std::string& bin = plan.writes.front().path;
            // Every write must target the first write's file, because one PPF patches one file.
            for (const RangeWrite& write : plan.writes)
                if (write.path != bin)
                    throw DiscError("the patch spans " + bin + " and " + write.path + "; a PPF patches one file");
            PpfPatch patch;
            patch.description = "tollivan page cheat ppf";
            patch.hasUndo = true;
            patch.records = ppfRecordsOf(plan.writes);
            ppfRecords = patch.records.size();
            for (std::size_t i = 0; i < image->files().size(); ++i) {
                DiscFile& data = image->file(i);
                // The validation block is filled only from an image file with the patched path
                // that is long enough to hold the whole block. Otherwise it stays empty.
                if (image->files()[i].path == bin && data.size() >= ppfBinBlockOffset + ppfBlockSize) {
                    patch.block.assign(ppfBlockSize, '\0');
                    readExactly(data, ppfBinBlockOffset, &patch.block[0], ppfBlockSize, bin);
                }
            }
            ppf = writePpf3(patch);
        }
        Fields summary{{"codes", std::to_string(written)},
                       {"runtime", std::to_string(runtime)},
                       {"sectors", std::to_string(plan.sectors.size())},
                       {"written", "no"}};
        if (!ppf.empty()) {
            summary.emplace_back("ppf", name);
            summary.emplace_back("records", std::to_string(ppfRecords));
        }
        add(summary);
        // Closes records with "]" and sends the PPF bytes as a quoted hex text.
        answer = "{\"records\":" + records + "],\"ppf\":" + quoted(hexBytesText(ppf)) + "}";
    } catch (const DiscError& e) {
        answer = "{\"error\":" + quoted(page::pageText(e.what())) + "}";
    }
    return answer.c_str();
}

}  // extern "C"

// The page's door to the core: a few C functions that take the texts and bytes
// the page has and give back the answers as JSON. Each answer is what the same
// command of tollivan-cli gives for the same text, through the same core calls;
// fields are written as its plain output writes them. No argument parser: that
// keeps the page small.
//
// Every function takes (pointer, length) pairs of bytes and returns a
// NUL-terminated ASCII JSON text that stays valid until the next call. Bytes of
// 0x80 and above in a text (a name from user.ind) are written as \u00XX, so the
// page gets them back as they were.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <emscripten.h>

#include "web/binding_shared.h"

#include "core/disc/chd_file.h"
#include "core/disc/image_patch.h"
#include "core/disc/locate.h"
#include "core/disc/iso9660.h"
#include "core/disc/ppf.h"
#include "core/disc/resident.h"
#include "codecs/front_end_decoders.h"
#include "core/disc/file_extract.h"
#include "core/index/index_list.h"
#include "core/index/typed_entry.h"
#include "core/index/user_index_store.h"
#include "core/mips/address_halves.h"
#include "core/mips/disassembler.h"
#include "core/mips/instruction.h"
#include "core/mips/program_image.h"
#include "core/mips/references.h"
#include "core/mips/registers.h"
#include "core/numbers/address_operation.h"
#include "core/numbers/error.h"
#include "core/numbers/hex_text.h"
#include "core/numbers/number_forms.h"
#include "core/psx/cd_position.h"
#include "core/psx/exe_header.h"
#include "core/psx/memory_map.h"
#include "core/psx/ram_to_disc.h"

using namespace tollivan;

// The page's files, read synchronously by the worker that runs the core
// (FileReaderSync on Blob.slice): only the bytes asked for leave the file.
EM_JS(int, tv_read_file, (int file, double offset, char* buffer, int count), {
    return Module["readFile"](file, offset, buffer, count);
});

namespace {

// ---- JSON out ----

class Json {
public:
    Json& raw(std::string_view text) {
        out_ += text;
        return *this;
    }
    Json& str(std::string_view text) {
        static const char digits[] = "0123456789abcdef";
        out_ += '"';
        for (const char c : text) {
            const auto b = static_cast<unsigned char>(c);
            if (b == '"' || b == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (b < 0x20 || b >= 0x7F) {
                out_ += "\\u00";
                out_ += digits[b >> 4];
                out_ += digits[b & 0xF];
            } else {
                out_ += c;
            }
        }
        out_ += '"';
        return *this;
    }
    // "key": (with a comma before every key but the first of an object).
    Json& key(std::string_view name) {
        if (!out_.empty() && out_.back() != '{' && out_.back() != '[') out_ += ',';
        return str(name).raw(":");
    }
    Json& item() {
        if (!out_.empty() && out_.back() != '{' && out_.back() != '[') out_ += ',';
        return *this;
    }
    const char* done() {
        result_ = std::move(out_);
        out_.clear();
        return result_.c_str();
    }

private:
    std::string out_;
    std::string result_;
};

Json json;

// A field as the CLI's plain output writes its value.
using Fields = std::vector<std::pair<std::string, std::string>>;

std::string hex(std::uint32_t value) { return "0x" + formatHex(value); }

std::string signedHex(std::int32_t value) {
    const auto magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    return (value < 0 ? "-0x" : "0x") + formatHex(magnitude);
}

std::string wordHex(std::uint32_t word) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "0x%08x", static_cast<unsigned>(word));
    return digits;
}

void writeFields(const Fields& fields) {
    json.raw("[");
    for (const auto& [name, value] : fields) json.item().raw("[").str(name).raw(",").str(value).raw("]");
    json.raw("]");
}

// One answer: {"result": TEXT}, {"fields": [[KEY, VALUE]...]} or {"error": TEXT, "field": WHICH}.
struct Answer {
    std::optional<std::string> result;
    Fields fields;
    std::string error;
    std::string field;  // the input the error concerns: value, index, offset

    static Answer of(std::string text) { return Answer{std::move(text), {}, {}, {}}; }
    static Answer of(Fields list) { return Answer{std::nullopt, std::move(list), {}, {}}; }
    static Answer refused(std::string message, std::string which) {
        return Answer{std::nullopt, {}, std::move(message), std::move(which)};
    }
};

void writeAnswer(const char* name, const Answer& answer) {
    json.key(name).raw("{");
    if (!answer.error.empty()) {
        json.key("error").str(answer.error).key("field").str(answer.field);
    } else if (answer.result) {
        json.key("result").str(*answer.result);
    } else {
        json.key("fields");
        writeFields(answer.fields);
    }
    json.raw("}");
}

// ---- bytes in ----

std::string_view bytes(const char* data, int length) {
    return length > 0 ? std::string_view(data, static_cast<std::size_t>(length)) : std::string_view();
}

// ---- the typed value's answers ----

// One of the dialog's conversions, its error record cleared after, as the CLI runs it.
Answer convert(AddressOperation& operation, std::uint32_t value, std::uint32_t index, unsigned radix) {
    operation.setInputs(value, index);
    try {
        const std::uint32_t result = operation.calculate();
        operation.clearInputs();
        return Answer::of(formatNumber(result, radix));
    } catch (const error& record) {
        operation.clearInputs();
        operation.clearError();
        return Answer::refused(reportedMessage(record), "value");
    }
}

Answer msfAnswer(std::string_view text) {
    if (text.find_first_of(": ") != std::string_view::npos) {
        const Checked<Msf> msf = readMsf(text);
        if (!msf) return Answer::refused(msf.reason(), "value");
        const Checked<std::int64_t> lba = lbaFromMsf(*msf);
        if (!lba) return Answer::refused(lba.reason(), "value");
        return Answer::of(std::to_string(*lba));
    }
    const auto lba = readInteger(text);
    if (!lba) return Answer::refused(notIntegerMessage, "value");
    const Checked<Msf> msf = msfFromLba(*lba);
    if (!msf) return Answer::refused(msf.reason(), "value");
    return Answer::of(msfText(*msf));
}

Answer sectorAnswer(std::uint32_t offset) {
    const SectorByte found = SectorLayout::of(SectorMode::mode2Form1, rawSectorSize)->locate(offset);
    Fields fields = {{"lba", std::to_string(found.lba)}, {"byte", hex(found.byte)}, {"part", sectorPartName(found.part)}};
    if (found.dataOffset) fields.emplace_back("data", hex(*found.dataOffset));
    return Answer::of(fields);
}

Answer whereAnswer(std::uint32_t address) {
    const AddressPlace place = locateAddress(address, retailRamSize);
    Fields fields = {{"segment", segmentName(place.segment)}};
    if (place.physical) fields.emplace_back("physical", hex(*place.physical));
    fields.emplace_back("region", regionName(place.region));
    if (place.ram) fields.emplace_back("ram", hex(*place.ram));
    if (place.mirror) fields.emplace_back("mirror", std::to_string(*place.mirror));
    return Answer::of(fields);
}

Answer hiloAnswer(std::uint32_t address) {
    const mips::AddressHalves halves = mips::splitAddress(address);
    return Answer::of(Fields{{"hi", hex(halves.hi)},
                             {"lo", hex(halves.lo)},
                             {"lo_signed", signedHex(halves.loSigned)},
                             {"ori_hi", hex(halves.oriHi)},
                             {"ori_lo", hex(halves.oriLo)}});
}

Fields decodedFields(const mips::DecodedLine& line) {
    Fields fields = {{"pc", hex(line.pc)}, {"word", wordHex(line.word)}, {"asm", line.text}};
    if (line.target) fields.emplace_back("target", hex(*line.target));
    if (line.ea) fields.emplace_back("ea", hex(*line.ea));
    return fields;
}

// ---- the PS-X EXE chosen last ----

struct Exe {
    std::optional<mips::ProgramImage> image;
    std::string imageError;
};
Exe exe;

// ---- the user index ----

// The list a user.ind text gives, read as the CLI reads the file.
UserIndexRead readIndexText(std::string_view text, IndexList& list) {
    return readUserIndexBytes(text, text.size(), list);
}

void writeIndex(const IndexList& list, const UserIndexRead* read) {
    json.raw("{");
    if (read != nullptr && read->status == UserIndexStatus::damaged) {
        std::string message = read->line != 0 ? "line " + std::to_string(read->line) + ": " : std::string();
        json.key("error").str(message + read->message);
    }
    if (read != nullptr && read->hiddenBytes != 0)
        json.key("hidden").raw(std::to_string(read->hiddenBytes));
    if (const std::string unread = unreadEntriesMessage(list); !unread.empty()) json.key("unread").str(unread);
    json.key("entries").raw("[");
    for (std::size_t position = 1; position < list.size(); ++position)
        json.item().raw("[").str(list.at(position).name).raw(",").str(hex(list.at(position).value)).raw("]");
    json.raw("]").key("text").str(list.fileText()).raw("}");
}


// A changed list as the next read of its text gives it: an entry kept behind
// the 49th comes into the list when one before it is deleted.
void writeChangedIndex(const IndexList& changed) {
    IndexList list;
    readIndexText(changed.fileText(), list);
    writeIndex(list, nullptr);
}

// The CLI's option names in the core's refusals, as the page's own controls.
std::string pageWords(std::string text) {
    static const std::pair<const char*, const char*> words[] = {
        {"; --force patches it anyway", ""},
        {" (--sector-size names the size of other images)", ""},
        {"--expect", "\"Bytes expected there\""},
        {"--bytes", "\"Bytes to write\""},
        {"--load ADDRESS", "\"Loaded whole at\""},
        {"--load", "\"Loaded whole at\""},
        {"--file", "\"File loaded\""},
    };
    for (const auto& [option, control] : words)
        for (std::size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + std::strlen(control)))
            text.replace(at, std::strlen(option), control);
    return text;
}

// ---- the dropped disc image ----

class PageFile : public DiscFile {
public:
    PageFile(int id, std::uint64_t size) : id_(id), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        return offset + count <= size_ &&
               tv_read_file(id_, static_cast<double>(offset), static_cast<char*>(buffer), static_cast<int>(count)) != 0;
    }
    bool writeAt(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return false; }

private:
    int id_;
    std::uint64_t size_;
};

// The dropped files by name; the page never writes to them.
class PageFiles : public DiscFiles {
public:
    std::vector<std::pair<std::string, std::uint64_t>> dropped;

    std::unique_ptr<DiscFile> open(const std::string& path, bool forWriting, std::string& reason) override {
        const std::size_t slash = path.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // The last of that name: a dump dropped beside the disc comes after its files.
        for (std::size_t id = dropped.size(); id-- > 0;)
            if (dropped[id].first == name) {
                if (forWriting) break;
                return std::make_unique<PageFile>(static_cast<int>(id), dropped[id].second);
            }
        reason = forWriting ? "the page never writes to your files" : "not among the dropped files";
        return nullptr;
    }
    bool createFile(const std::string&, const std::string&, std::string& reason) override {
        reason = "the page never writes to your files";
        return false;
    }
    bool removeFile(const std::string&) override { return false; }
    bool exists(const std::string& path) override {
        std::string reason;
        return open(path, false, reason) != nullptr;
    }
};

struct Disc {
    PageFiles files;
    std::optional<DiscImage> image;
    std::optional<IsoVolume> volume;
    std::size_t imageFiles = 0;        // the dropped files of the image; a dump comes after them
    std::optional<ResidentMap> dump;  // the dump dropped beside it, matched
};
Disc disc;

std::string nameText(const IsoEntry& entry) { return entry.path; }

Fields entryFields(const IsoEntry& entry) {
    Fields fields = {{"path", nameText(entry)},
                     {"lba", std::to_string(entry.lba())},
                     {"size", std::to_string(entry.size)},
                     {"sectors", std::to_string(entry.sectors())},
                     {"kind", entryKindName(entry.kind)}};
    if (entry.xa) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%04x", static_cast<unsigned>(*entry.xa));
        fields.emplace_back("xa", text);
    }
    fields.emplace_back("file", std::to_string(entry.fileNumber));
    if (entry.kind == EntryKind::form2) fields.emplace_back("data", std::to_string(entry.dataSize()));
    return fields;
}

// The chosen file (the boot executable when none) and how it loads, as
// image locate and image patch choose them.
struct Chosen {
    IsoEntry entry;
    FileLoading loading;
};

Chosen chosenFile(std::string_view fileText, std::string_view loadText) {
    IsoVolume& volume = *disc.volume;
    Chosen chosen;
    if (fileText.empty()) {
        chosen.entry = volume.bootFile();
    } else {
        const std::string path(fileText);
        const std::optional<IsoEntry> entry = volume.find(path);
        if (!entry) throw DiscError("no such file on the disc: " + path);
        if (entry->kind == EntryKind::dir) throw DiscError(path + " is a directory");
        chosen.entry = *entry;
    }
    std::optional<std::uint32_t> load;
    if (!loadText.empty()) {
        load = readHexNumber(loadText);
        if (!load) throw DiscError("\"Loaded whole at\": " + std::string(notHexNumberMessage));
    }
    const std::optional<FileLoading> loading = loadingOf(volume, chosen.entry, load);
    if (!loading)
        throw DiscError(chosen.entry.path + " is not a PS-X EXE: type where it is loaded in \"Loaded whole at\"");
    chosen.loading = *loading;
    return chosen;
}

Fields locateFields(std::uint32_t address, const Chosen& chosen) {
    const std::uint64_t offset = offsetOfAddress(address, chosen.entry, chosen.loading);
    const ImagePlace place = placeOf(*disc.image, chosen.entry, offset);
    const Checked<Msf> msf = msfFromLba(place.lba);
    return {{"file", chosen.entry.path},
            {"offset", hexWithPrefix(offset)},
            {"lba", std::to_string(place.lba)},
            {"msf", msf ? msfText(*msf) : std::string("none")},
            {"byte", hex(place.byte)},
            {"raw", hexWithPrefix(place.raw)},
            {"bin", place.bin}};
}

// Runs one disc request: a DiscError is its refusal, {"error": TEXT}.
template <typename Body>
const char* discRequest(Body body) {
    json.raw("{");
    try {
        if (!disc.volume) throw DiscError("no disc image is open");
        body();
    } catch (const DiscError& e) {
        json = Json();
        json.raw("{").key("error").str(pageWords(e.what()));
    }
    json.raw("}");
    return json.done();
}
}  // namespace

// ---- shared with the other bindings (binding_shared.h) ----

namespace tollivan::page {
DiscImage* openImage() { return disc.image ? &*disc.image : nullptr; }
IsoVolume* openVolume() { return disc.volume ? &*disc.volume : nullptr; }
std::string pageText(std::string text) { return pageWords(std::move(text)); }
}  // namespace tollivan::page

extern "C" {

// Every answer for the typed value: the four conversions (ram2exe and exe2ram
// with `indexText`, ldst with `offsetText`), where, hilo, msf, sector and decode.
const char* tv_answers(const char* textData, int textLength, const char* indexData, int indexLength,
                       const char* offsetData, int offsetLength) {
    const std::string_view text = bytes(textData, textLength);
    const auto value = readHexNumber(text);
    const auto index = readHexNumber(bytes(indexData, indexLength));
    const auto offset = readLoadStoreOffset(bytes(offsetData, offsetLength));
    const Answer badValue = Answer::refused(notHexNumberMessage, "value");

    static RamToExeOperation ramToExe;
    static ExeToRamOperation exeToRam;
    static LoadStoreOperation loadStore;
    static CdLbaOperation cdLba;

    json.raw("{");
    for (auto [name, operation] : {std::pair<const char*, AddressOperation*>{"ram2exe", &ramToExe},
                                   std::pair<const char*, AddressOperation*>{"exe2ram", &exeToRam}}) {
        if (!value)
            writeAnswer(name, badValue);
        else if (!index)  // the CLI's words for a bad --index
            writeAnswer(name, Answer::refused("\"" + std::string(bytes(indexData, indexLength)) +
                                                  "\" is not a hexadecimal number of 1 to 8 digits",
                                              "index"));
        else
            writeAnswer(name, convert(*operation, *value, *index, 16));
    }
    // ldst reads BASE and OFFSET as the two words of one line: a space inside
    // either makes more words, which the CLI refuses as a whole.
    const bool spaced = text.find_first_of(" \t") != std::string_view::npos ||
                        bytes(offsetData, offsetLength).find_first_of(" \t") != std::string_view::npos;
    if (spaced)
        writeAnswer("ldst", Answer::refused("not a pair of BASE and OFFSET", "value"));
    else if (!value)
        writeAnswer("ldst", badValue);
    else if (!offset)
        writeAnswer("ldst", Answer::refused(notOffsetMessage, "offset"));
    else
        writeAnswer("ldst", convert(loadStore, *value, *offset, 16));
    writeAnswer("lba", value ? convert(cdLba, *value, 0, 10) : badValue);
    writeAnswer("where", value ? whereAnswer(*value) : badValue);
    writeAnswer("hilo", value ? hiloAnswer(*value) : badValue);
    writeAnswer("msf", msfAnswer(text));
    writeAnswer("sector", value ? sectorAnswer(*value) : badValue);
    if (value) {
        mips::Disassembler disassembler;
        writeAnswer("decode", Answer::of(decodedFields(disassembler.next(*value))));
    } else {
        writeAnswer("decode", badValue);
    }
    json.raw("}");
    return json.done();
}

// Reads a PS-X EXE of `size` bytes from its start (up to mips::psxExeReadLimit
// bytes): its header report as `header --map` gives it, and its code for
// tv_refs and tv_exe_decode.
const char* tv_exe_open(const char* nameData, int nameLength, const char* data, int length, double size) {
    const std::string_view start = bytes(data, length);
    const ExeReport report = inspectExeBytes(start, static_cast<std::uint64_t>(size));
    exe = Exe{};
    try {
        exe.image = mips::loadedPsxExe(start, std::string(bytes(nameData, nameLength)));
    } catch (const mips::ImageError& e) {
        exe.imageError = e.what();
    }
    json.raw("{");
    const ExeHeader& h = report.header;
    json.key("fields");
    writeFields({{"size", hexWithPrefix(report.fileSize)},
                 {"magic", h.identified ? "ok" : "missing"},
                 {"pc0", hex(h.pc0)},
                 {"gp0", hex(h.gp0)},
                 {"t_addr", hex(h.t_addr)},
                 {"t_size", hex(h.t_size)},
                 {"d_addr", hex(h.d_addr)},
                 {"d_size", hex(h.d_size)},
                 {"b_addr", hex(h.b_addr)},
                 {"b_size", hex(h.b_size)},
                 {"s_addr", hex(h.s_addr)},
                 {"s_size", hex(h.s_size)},
                 {"region", h.region},
                 {"index", report.index ? hex(*report.index) : "none"}});
    if (report.index) json.key("index").str(formatHex(*report.index));
    json.key("findings").raw("[");
    for (const ExeFinding& finding : report.findings)
        json.item().raw("[").str(finding.isError ? "error" : "warning").raw(",").str(finding.rule).raw(",")
            .str(finding.explanation).raw("]");
    const RamPicture picture = drawRamPicture(h);
    json.raw("]").key("map").raw("[").str(picture.line);
    for (const std::string& line : picture.legend) json.raw(",").str(line);
    json.raw("]");
    if (!exe.imageError.empty()) json.key("codeError").str(exe.imageError);
    json.raw("}");
    return json.done();
}

// refs of the open PS-X EXE for one address, as `refs FILE ADDRESS`.
const char* tv_refs(const char* textData, int textLength) {
    json.raw("{");
    const auto address = readHexNumber(bytes(textData, textLength));
    if (!exe.image) {
        json.key("error").str(exe.imageError);
    } else if (!address) {
        json.key("error").str(notHexNumberMessage);
    } else {
        json.key("records").raw("[");
        for (const mips::Reference& place : mips::findReferences(*exe.image, *address)) {
            Fields fields = {{"address", hex(place.address)}, {"file", hex(place.fileOffset)}, {"kind", place.kind}};
            if (place.reg) fields.emplace_back("reg", mips::registerName(*place.reg));
            fields.emplace_back("asm", mips::assembly(mips::decode(place.word), place.address));
            json.item();
            writeFields(fields);
        }
        json.raw("]");
    }
    json.raw("}");
    return json.done();
}

// Up to `count` words of the open PS-X EXE from the typed address on, decoded as
// `decode --pc ADDRESS WORD...` decodes them.
const char* tv_exe_decode(const char* textData, int textLength, int count) {
    json.raw("{");
    const auto address = readHexNumber(bytes(textData, textLength));
    if (!exe.image) {
        json.key("error").str(exe.imageError);
    } else if (!address) {
        json.key("error").str(notHexNumberMessage);
    } else {
        const mips::ProgramImage& image = *exe.image;
        const std::uint32_t start = mips::segmentFree(image.loadAddress);
        const std::uint32_t end = start + static_cast<std::uint32_t>(image.wordCount() * 4);
        const std::uint32_t at = mips::segmentFree(*address);
        if (*address % 4 != 0) {
            json.key("error").str("not a word's address (a multiple of 4)");
        } else if (at < start || at >= end) {
            json.key("error").str("not in the loaded code " + hex(image.loadAddress) + "-" +
                                  hex(image.loadAddress + (end - start) - 1));
        } else {
            mips::Disassembler disassembler(*address);
            json.key("records").raw("[");
            for (std::size_t word = (at - start) / 4; word < image.wordCount() && count > 0; ++word, --count) {
                json.item();
                writeFields(decodedFields(disassembler.next(image.word(word))));
            }
            json.raw("]");
        }
    }
    json.raw("}");
    return json.done();
}

// The entries of a user.ind text as the dialog and the CLI read the file, and
// the text the list gives back: {"entries": [[NAME, VALUE]...], "text": BYTES}
// with "error" for a damaged file and "hidden" for bytes behind a Ctrl-Z.
const char* tv_index_read(const char* data, int length) {
    IndexList list;
    const auto read = readIndexText(bytes(data, length), list);
    writeIndex(list, &read);
    return json.done();
}

// `index add NAME VALUE` on the list of a user.ind text: the CLI's checks, then
// "Add index"'s. {"error": MESSAGE, "field": "name"|"value"} or the new list.
const char* tv_index_add(const char* data, int length, const char* nameData, int nameLength,
                         const char* valueData, int valueLength) {
    IndexList list;
    const auto read = readIndexText(bytes(data, length), list);
    const std::string name(bytes(nameData, nameLength));
    const std::string valueText(bytes(valueData, valueLength));
    std::string fault = indexNameFault(name);
    std::string field = "name";
    const auto value = readHexNumber(valueText);
    if (read.status == UserIndexStatus::damaged) {
        fault = read.message;
        field = "file";
    } else if (fault.empty() && !value) {
        fault = "not a hexadecimal number of 1 to 8 digits";
        field = "value";
    } else if (fault.empty()) {
        try {
            list.add(name, storedIndexValueText(*value));
        } catch (const error& record) {
            fault = reportedMessage(record);
            field = record.userIndex == user_index_code::badValue || record.userIndex == user_index_code::emptyValue
                        ? "value"
                        : "name";
        }
    }
    if (!fault.empty()) {
        json.raw("{").key("error").str(fault).key("field").str(field).raw("}");
        return json.done();
    }
    writeIndex(list, nullptr);
    return json.done();
}

// `index delete` of the entry at `position` (1 for the first user entry).
const char* tv_index_remove(const char* data, int length, int position) {
    IndexList list;
    readIndexText(bytes(data, length), list);
    list.remove(static_cast<std::size_t>(position));
    writeChangedIndex(list);
    return json.done();
}

namespace {

bool isChdName(const std::string& name) {
    return name.size() > 4 &&
           (name.compare(name.size() - 4, 4, ".chd") == 0 || name.compare(name.size() - 4, 4, ".CHD") == 0);
}

// Of .chd files dropped together, the one to open is the last child of a
// chain: from `which` on to the dropped CHD that names it as its parent, and
// so on. Files that are no CHD are left to the opening to report.
std::size_t youngestChd(std::size_t which) {
    std::vector<std::optional<ChdFile::Identity>> identities;
    for (const auto& [name, size] : disc.files.dropped) {
        std::string reason;
        std::shared_ptr<DiscFile> file = isChdName(name) ? disc.files.open(name, false, reason) : nullptr;
        try {
            identities.push_back(file ? std::optional<ChdFile::Identity>(ChdFile::identify(file, name)) : std::nullopt);
        } catch (const DiscError&) {
            identities.push_back(std::nullopt);
        }
    }
    for (std::size_t step = 0; step < identities.size() && identities[which]; ++step) {
        const auto child = std::find_if(identities.begin(), identities.end(), [&](const auto& identity) {
            return identity && identity->needsParent && identity->parentSha1 == identities[which]->sha1;
        });
        if (child == identities.end()) break;
        which = static_cast<std::size_t>(child - identities.begin());
    }
    return which;
}

}  // namespace

// Opens a dropped disc image: `names` holds the dropped files' names, one a
// line, and `sizes` their sizes (doubles); `which` is the one to open (the
// .cue, or a bare .bin/.iso; of several .chd files, the child among them is).
// Then {"image": NAME, "files": [NAME...]} or {"error": TEXT}.
const char* tv_disc_open(const char* namesData, int namesLength, const char* sizesData, int sizesLength, int which) {
    disc.dump.reset();
    disc.volume.reset();
    disc.image.reset();
    disc.files.dropped.clear();
    const std::string_view names = bytes(namesData, namesLength);
    std::size_t start = 0;
    for (std::size_t id = 0; start <= names.size() && (id + 1) * sizeof(double) <= std::size_t(sizesLength); ++id) {
        std::size_t end = names.find('\n', start);
        if (end == std::string_view::npos) end = names.size();
        double size = 0;
        std::memcpy(&size, sizesData + id * sizeof(double), sizeof size);
        disc.files.dropped.emplace_back(std::string(names.substr(start, end - start)), static_cast<std::uint64_t>(size));
        start = end + 1;
    }
    json.raw("{");
    try {
        const std::string& path = disc.files.dropped.at(youngestChd(static_cast<std::size_t>(which))).first;
        ImageOptions options;
        options.decoders = &frontEndDecoders();
        try {
            disc.image.emplace(DiscImage::open(path, disc.files, options));
        } catch (const DiscError&) {
            // A child CHD takes what it does not hold from its parent, which
            // may be a child in turn: the parents are found by their SHA-1
            // among the other .chd files dropped with it.
            for (const auto& file : disc.files.dropped)
                if (file.first != path && isChdName(file.first)) options.parents.push_back(file.first);
            if (options.parents.empty()) throw;
            disc.image.emplace(DiscImage::open(path, disc.files, options));
        }
        disc.volume.emplace(*disc.image);
        disc.imageFiles = disc.files.dropped.size();
        json.key("image").str(path);
        json.key("files").raw("[");
        for (const ImageFile& file : disc.image->files()) json.item().str(file.name);
        json.raw("]");
    } catch (const DiscError& e) {
        disc.volume.reset();
        disc.image.reset();
        json.key("error").str(pageWords(e.what()));
    }
    json.raw("}");
    return json.done();
}

// The whole tree, as `image ls IMAGE`: {"records": [FIELDS...]}.
const char* tv_disc_ls() {
    return discRequest([] {
        json.key("records").raw("[");
        for (const IsoEntry& entry : disc.volume->tree()) {
            json.item();
            writeFields(entryFields(entry));
        }
        json.raw("]");
    });
}

// `image locate IMAGE ADDRESS [--file PATH] [--load ADDRESS]`: {"fields": ...}
// or {"error": TEXT} ("refused": the address's own, not the image's).
const char* tv_disc_locate(const char* textData, int textLength, const char* fileData, int fileLength,
                           const char* loadData, int loadLength) {
    return discRequest([&] {
        const Chosen chosen = chosenFile(bytes(fileData, fileLength), bytes(loadData, loadLength));
        const auto address = readHexNumber(bytes(textData, textLength));
        try {
            if (!address) throw DiscError(notHexNumberMessage);
            const Fields fields = locateFields(*address, chosen);
            json.key("fields");
            writeFields(fields);
        } catch (const DiscError& e) {
            json.key("refused").str(pageWords(e.what()));
        }
    });
}

// `image patch IMAGE ADDRESS --bytes HEX [--expect HEX] [--file] [--load] --ppf NAME`:
// the sectors' lines and the summary as records, and the PPF 3.0 file's bytes
// in hexadecimal; nothing is written to the image.
const char* tv_disc_patch(const char* textData, int textLength, const char* bytesData, int bytesLength,
                          const char* expectData, int expectLength, const char* fileData, int fileLength,
                          const char* loadData, int loadLength, const char* ppfData, int ppfLength) {
    return discRequest([&] {
        const std::optional<std::string> patchBytes = readHexBytes(bytes(bytesData, bytesLength));
        if (!patchBytes) throw DiscError("\"Bytes to write\": not whole hexadecimal bytes");
        std::optional<std::string> expect;
        if (expectLength > 0) {
            expect = readHexBytes(bytes(expectData, expectLength));
            if (!expect) throw DiscError("\"Bytes expected there\": not whole hexadecimal bytes");
        }
        const auto address = readHexNumber(bytes(textData, textLength));
        if (!address) throw DiscError(notHexNumberMessage);
        DiscImage& image = *disc.image;
        const Chosen chosen = chosenFile(bytes(fileData, fileLength), bytes(loadData, loadLength));
        const std::uint64_t offset = offsetOfAddress(*address, chosen.entry, chosen.loading);
        const LoadedFile& loaded = chosen.loading.loaded;
        if (loaded.loadedSize && offset - loaded.fileStart + patchBytes->size() > *loaded.loadedSize)
            throw DiscError("the patch runs past the loaded part of " + chosen.entry.path);
        const PatchPlan plan = planPatch(image, chosen.entry, offset, *patchBytes, expect, false);
        // As the CLI's --ppf: one file, its validation block, undo data.
        for (const RangeWrite& write : plan.writes)
            if (write.path != plan.writes.front().path)
                throw DiscError("the patch spans " + plan.writes.front().path + " and " + write.path +
                                "; a PPF patches one file: nothing written");
        PpfPatch patch;
        patch.description = "tollivan page image patch";
        patch.hasUndo = true;
        patch.records = ppfRecordsOf(plan.writes);
        for (std::size_t i = 0; i < image.files().size(); ++i) {
            DiscFile& file = image.file(i);
            if (image.files()[i].path == plan.writes.front().path && file.size() >= ppfBinBlockOffset + ppfBlockSize) {
                patch.block.assign(ppfBlockSize, '\0');
                readExactly(file, ppfBinBlockOffset, &patch.block[0], ppfBlockSize, plan.writes.front().path);
            }
        }
        const std::string ppf = writePpf3(patch);
        json.key("records").raw("[");
        for (const PatchedSector& sector : plan.sectors) {
            json.item();
            writeFields({{"lba", std::to_string(sector.lba)},
                         {"bin", image.files()[sector.file].name},
                         {"raw", hexWithPrefix(sector.firstChanged)},
                         {"old", hexBytesText(sector.oldBytes)},
                         {"new", hexBytesText(sector.newBytes)}});
        }
        json.item();
        writeFields({{"sectors", std::to_string(plan.sectors.size())},
                     {"bytes", std::to_string(patchBytes->size())},
                     {"written", "no"},
                     {"ppf", std::string(bytes(ppfData, ppfLength))},
                     {"records", std::to_string(patch.records.size())}});
        json.raw("]").key("ppf").str(hexBytesText(ppf));
    });
}

// A RAM dump or save state dropped beside the open image (the dropped files
// are the image's, then it), matched with the disc as `image resident IMAGE
// DUMP`: {"records": [FIELDS...]} or {"error": TEXT}.
const char* tv_dump_open(const char* nameData, int nameLength, double size) {
    return discRequest([&] {
        disc.dump.reset();
        const std::string name(bytes(nameData, nameLength));
        disc.files.dropped.resize(disc.imageFiles);
        disc.files.dropped.emplace_back(name, static_cast<std::uint64_t>(size));
        const RamDump dump = loadRamDump(disc.files, name, *disc.volume, frontEndDecoders());
        disc.dump = residentMap(*disc.image, *disc.volume, dump.ram);
        const ResidentMap& map = *disc.dump;
        json.key("records").raw("[");
        for (const ResidentRun& run : map.runs) {
            const ResidentSource& source = map.sources[run.source];
            Fields fields = {{"start", hex(0x80000000u + run.start)},
                             {"end", hex(0x80000000u + run.end)},
                             {"file", source.unreferenced ? std::string("unreferenced") : source.entry.path},
                             {"offset", hexWithPrefix(run.offsetAt(run.start))},
                             {"load", hex(0x80000000u + static_cast<std::uint32_t>(run.load))},
                             {"differ", std::to_string(run.differ.size())}};
            if (source.unreferenced) fields.emplace_back("lba", std::to_string(source.entry.lba()));
            if (run.ambiguous) fields.emplace_back("ambiguous", "yes");
            json.item();
            writeFields(fields);
        }
        for (const UnreferencedRange& range : map.unreferenced) {
            json.item();
            writeFields({{"file", "unreferenced"}, {"lba", std::to_string(range.lba)}, {"sectors", std::to_string(range.sectors)}});
        }
        json.item();
        writeFields({{"form", dump.form}, {"ram", std::to_string(dump.ram.size())}});
        json.raw("]");
    });
}

// `image whence IMAGE DUMP ADDRESS` with the dropped dump: {"records": [...]}
// or {"refused": TEXT}.
const char* tv_dump_whence(const char* textData, int textLength) {
    return discRequest([&] {
        if (!disc.dump) throw DiscError("no RAM dump is open");
        const auto address = readHexNumber(bytes(textData, textLength));
        try {
            if (!address) throw DiscError(notHexNumberMessage);
            const std::vector<AddressSource> found = sourcesOf(*disc.dump, *address);
            if (found.empty()) throw DiscError(unplacedAddress(*address, *disc.dump));
            json.key("records").raw("[");
            for (const AddressSource& source : found) {
                const ImagePlace place = placeOf(*disc.image, source.entry, source.offset);
                Fields fields = {{"address", hex(*address)},
                                 {"file", source.unreferenced ? std::string("unreferenced") : source.entry.path},
                                 {"offset", hexWithPrefix(source.offset)},
                                 {"lba", std::to_string(place.lba)},
                                 {"raw", hexWithPrefix(place.raw)},
                                 {"load", hex(source.load)},
                                 {"match", std::to_string(source.match)}};
                if (source.ambiguous) fields.emplace_back("ambiguous", "yes");
                json.item();
                writeFields(fields);
            }
            json.raw("]");
        } catch (const DiscError& e) {
            json = Json();
            json.raw("{").key("refused").str(pageWords(e.what()));
        }
    });
}

// `image extract IMAGE PATH`: the file's record as the CLI's (out= its own
// name, the download's) and its bytes in hexadecimal; {"error": TEXT}.
const char* tv_disc_extract(const char* pathData, int pathLength) {
    return discRequest([&] {
        const std::string path(bytes(pathData, pathLength));
        const std::optional<IsoEntry> entry = disc.volume->find(path);
        if (!entry) throw DiscError("no such file on the disc: " + path);
        if (entry->kind == EntryKind::dir) throw DiscError(path + " is a directory");
        const std::string data = extractedBytes(*disc.image, *disc.volume, *entry, false);
        const std::string name = entry->path.substr(entry->path.rfind('/') + 1);
        json.key("records").raw("[").item();
        writeFields({{"path", entry->path}, {"out", name}, {"bytes", std::to_string(data.size())}});
        json.raw("]").key("name").str(name).key("bytes").str(hexBytesText(data));
    });
}

}  // extern "C"

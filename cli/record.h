// What one input of a command gives: a single result written like the dialog
// writes it, or named fields written as key=value pairs, tsv columns or JSON.
#ifndef TOLLIVAN_CLI_RECORD_H
#define TOLLIVAN_CLI_RECORD_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tollivan::cli {

// How a field's value is written.
//   hex:     plain and tsv 0x9318, JSON "0x9318"
//   decimal: plain and tsv 16, JSON 16 (the value must be a decimal integer)
//   word:    plain and tsv data, JSON "data" (a bare token: part=data, kind=lui+addiu)
//   text:    plain "TEXT" (double quotes), tsv TEXT, JSON "TEXT"
enum class FieldKind { hex, decimal, word, text };

struct Field {
    std::string key;
    std::string value;
    FieldKind kind = FieldKind::word;
    // When not empty, JSON shows this string instead of `value` (for instance a
    // region's class where plain output shows its text).
    std::string jsonValue;
};

Field hexField(std::string key, std::uint32_t value);
Field decimalField(std::string key, std::int64_t value);
Field wordField(std::string key, std::string value);
Field textField(std::string key, std::string value);

// Text read from a file (a name on a disc, a BOOT line, a symbol) as it may
// reach a terminal: control bytes, DEL, C1 controls (U+0080-U+009F, which
// include CSI) and bytes that are not UTF-8 (a lone 9Bh is CSI to an 8-bit
// terminal) as \xNN, so that no escape sequence of a file acts on the
// terminal. Other UTF-8 and backslashes stay as they are.
std::string terminalText(std::string_view text);

// A remark about an input, written after its line in plain output
// ("warning: RULE: explanation"), as a "findings" array in JSON and joined
// with "; " in a tsv column of its own. An error finding makes the exit status 1.
struct Finding {
    bool isError = false;
    std::string rule;
    std::string explanation;
};

struct Record {
    std::vector<Field> fields;
    std::vector<Finding> findings;
    // Plain output only: lines written after the findings (a picture). JSON
    // gets them as the array "map".
    std::vector<std::string> extraLines;
};

// What a command's handler returns for one input: either `result` (one value,
// written like the dialog: "800", "334367"), or any number of records (refs
// gives one per place found, possibly none).
struct Outcome {
    bool single = false;
    std::string result;
    std::vector<Record> records;

    static Outcome of(std::string text) { return Outcome{true, std::move(text), {}}; }
    static Outcome of(Record record) { return Outcome{false, {}, {std::move(record)}}; }
    static Outcome of(std::vector<Record> list) { return Outcome{false, {}, std::move(list)}; }
};

// Thrown by a handler to refuse one input; the message names what is wrong.
// The other inputs go on. (tollivan::error, thrown by the shared code, is
// refused the same way, with the dialog's message.)
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace tollivan::cli

#endif

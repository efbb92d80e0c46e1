#include "cli/command.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/numbers/error.h"

namespace tollivan::cli {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view programName = "tollivan-cli";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// By hand: find_first_not_of looks each character up in the set with memchr,
// a cost paid on every line of standard input.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A text for plain output: in double quotes, with quotes, backslashes and
// control bytes escaped so that the line stays one line.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return terminalText(out) + '"';
}

// A tsv cell: tabs and line ends would split the row; other control bytes
// are escaped as in plain output.
std::string cell(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return terminalText(text);
}

Json jsonValue(const Field& field) {
    if (!field.jsonValue.empty()) return field.jsonValue;
    if (field.kind == FieldKind::decimal) return std::stoll(field.value);
    return field.value;
}

// One line of JSON Lines. A byte that is not UTF-8 (a Latin-1 name, a stray
// byte of standard input) becomes U+FFFD instead of throwing, so that every
// input still gets its object.
void writeJsonLine(std::ostream& out, const Json& object) {
    out << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
}

std::string findingLine(const Finding& finding) {
    return std::string(finding.isError ? "error: " : "warning: ") + finding.rule + ": " +
           finding.explanation;
}

const Field* fieldNamed(const Record& record, const std::string& key) {
    for (const Field& field : record.fields)
        if (field.key == key) return &field;
    return nullptr;
}

// No value is longer than a path, and no path longer than 4095 bytes (Linux's
// PATH_MAX, which counts the terminator; Windows' MAX_PATH is 260).
constexpr std::size_t longestLine = 4096;
// How much of a longer line its refusal shows.
constexpr std::size_t shownBytes = 32;

enum class LineRead { line, tooLong, end };

// The lines of standard input, read through its buffer a block at a time: one
// search for the '\n' a line and no per-line sentry (a million lines are
// benchmarked), and a line longer than longestLine is refused after its first
// longestLine bytes and skipped, never kept whole.
class LineReader {
public:
    // `beforeWaiting`, when not null, is flushed before the reader waits for
    // input, so that someone typing values sees each result.
    LineReader(std::streambuf& source, std::ostream* beforeWaiting)
        : source_(source), beforeWaiting_(beforeWaiting), block_(new char[blockSize]) {}

    // The next line without its '\n'; for tooLong, its first longestLine
    // bytes. `line` lasts until the next call.
    LineRead next(std::string_view& line) {
        for (;;) {
            const char* const block = block_.get();
            const void* const found = std::memchr(block + begin_, '\n', end_ - begin_);
            if (found != nullptr) {
                const auto stop = static_cast<std::size_t>(static_cast<const char*>(found) - block);
                const std::size_t start = begin_;
                begin_ = stop + 1;
                if (skipping_) {
                    skipping_ = false;
                    continue;
                }
                line = std::string_view(block + start, stop - start);
                return LineRead::line;
            }
            if (skipping_) {
                begin_ = end_ = 0;
            } else if (end_ - begin_ > longestLine) {
                skipping_ = true;
                line = std::string_view(block + begin_, longestLine);
                return LineRead::tooLong;
            }
            if (!fill()) {
                if (skipping_ || begin_ == end_) return LineRead::end;
                line = std::string_view(block + begin_, end_ - begin_);  // the last line, with no '\n'
                begin_ = end_;
                return LineRead::line;
            }
        }
    }

    bool failed() const { return failed_; }

private:
    static constexpr std::size_t blockSize = 64 * 1024;

    // Moves the unfinished line to the front and adds what the source has
    // ready, waiting for at least one byte; false at the end or on an error.
    bool fill() {
        std::memmove(block_.get(), block_.get() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        try {
            std::streamsize ready = source_.in_avail();
            if (ready <= 0) {
                if (beforeWaiting_ != nullptr) beforeWaiting_->flush();
                if (source_.sgetc() == std::streambuf::traits_type::eof()) return false;
                ready = std::max<std::streamsize>(source_.in_avail(), 1);
            }
            const auto room = static_cast<std::streamsize>(blockSize - end_);
            const std::streamsize got = source_.sgetn(block_.get() + end_, std::min(ready, room));
            end_ += static_cast<std::size_t>(got);
            return got > 0;
        } catch (const std::exception&) {
            failed_ = true;  // a stream buffer reports a read error by throwing
            return false;
        }
    }

    std::streambuf& source_;
    std::ostream* beforeWaiting_;
    std::unique_ptr<char[]> block_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool skipping_ = false;
    bool failed_ = false;
};

// Writes what one run of a command gives, in the chosen format.
class Writer {
public:
    // `hasInputs` false: records that answer no input (a listing), written
    // without the input and message columns.
    Writer(Context& context, const std::vector<std::string>& columns, bool hasInputs = true)
        : context_(context), columns_(columns), hasInputs_(hasInputs) {}

    void header() {
        if (context_.format != Format::tsv) return;
        std::ostream& out = context_.out;
        if (!hasInputs_) {
            for (std::size_t i = 0; i < columns_.size(); ++i) out << (i == 0 ? "" : "\t") << columns_[i];
            out << '\n';
            return;
        }
        out << "input";
        if (columns_.empty()) {
            out << "\tresult";
        } else {
            for (const std::string& column : columns_) out << '\t' << column;
        }
        out << "\tmessage\n";
    }

    void result(const Input& input, const std::string& text) {
        std::ostream& out = context_.out;
        switch (context_.format) {
        case Format::plain: {
            // Straight into the stream's buffer: two formatted insertions per
            // line cost more than the conversion. A failed write marks the
            // stream bad, as an insertion would.
            std::streambuf& buffer = *out.rdbuf();
            const auto size = static_cast<std::streamsize>(text.size());
            if (buffer.sputn(text.data(), size) != size || buffer.sputc('\n') == EOF)
                out.setstate(std::ios::badbit);
            break;
        }
        case Format::tsv:
            out << cell(input.text) << '\t' << text << "\t\n";
            break;
        case Format::json:
            writeJsonLine(out, Json{{"input", input.text}, {"result", text}, {"error", nullptr}});
            break;
        }
    }

    void record(const Input& input, const Record& record) {
        for (const Finding& finding : record.findings)
            if (finding.isError) context_.raiseStatus(exitRefused);
        switch (context_.format) {
        case Format::plain:
            plainRecord(record);
            break;
        case Format::tsv:
            tsvRecord(input, record);
            break;
        case Format::json:
            jsonRecord(input, record);
            break;
        }
    }

    void refusal(const Input& input, const std::string& message) {
        context_.raiseStatus(exitRefused);
        std::ostream& err = context_.err;
        err << programName << ": ";
        if (input.line != 0) err << "line " << input.line << ": ";
        err << terminalText(input.text) << ": " << terminalText(message) << '\n';
        std::ostream& out = context_.out;
        switch (context_.format) {
        case Format::plain:
            out << '\n';
            break;
        case Format::tsv:
            out << cell(input.text) << '\t';
            for (std::size_t i = 1; i < std::max<std::size_t>(columns_.size(), 1); ++i) out << '\t';
            out << '\t' << cell(message) << '\n';
            break;
        case Format::json:
            writeJsonLine(out, Json{{"input", input.text}, {"result", nullptr}, {"error", message}});
            break;
        }
    }

    // A blank or comment line of standard input: plain output keeps its place.
    void skipped() {
        if (context_.format == Format::plain) context_.out << '\n';
    }

private:
    void plainRecord(const Record& record) {
        std::ostream& out = context_.out;
        bool first = true;
        for (const Field& field : record.fields) {
            if (!first) out << ' ';
            first = false;
            out << field.key << '=' << (field.kind == FieldKind::text ? quoted(field.value) : terminalText(field.value));
        }
        out << '\n';
        for (const Finding& finding : record.findings) out << terminalText(findingLine(finding)) << '\n';
        for (const std::string& line : record.extraLines) out << terminalText(line) << '\n';
    }

    void tsvRecord(const Input& input, const Record& record) {
        std::ostream& out = context_.out;
        if (hasInputs_) out << cell(input.text);
        bool first = !hasInputs_;
        for (const std::string& column : columns_) {
            if (!first) out << '\t';
            first = false;
            if (column == "findings") {
                std::string joined;
                for (const Finding& finding : record.findings)
                    joined += (joined.empty() ? "" : "; ") + findingLine(finding);
                out << cell(joined);
            } else if (const Field* field = fieldNamed(record, column)) {
                out << cell(field->value);
            }
        }
        out << (hasInputs_ ? "\t\n" : "\n");
    }

    void jsonRecord(const Input& input, const Record& record) {
        Json object = hasInputs_ ? Json{{"input", input.text}} : Json::object();
        for (const Field& field : record.fields) object[field.key] = jsonValue(field);
        if (!record.findings.empty()) {
            Json findings = Json::array();
            for (const Finding& finding : record.findings)
                findings.push_back({{"severity", finding.isError ? "error" : "warning"},
                                    {"rule", finding.rule},
                                    {"explanation", finding.explanation}});
            object["findings"] = std::move(findings);
        }
        if (!record.extraLines.empty()) object["map"] = record.extraLines;
        if (hasInputs_) object["error"] = nullptr;
        writeJsonLine(context_.out, object);
    }

    Context& context_;
    const std::vector<std::string>& columns_;
    bool hasInputs_;
};

void handleOne(Writer& writer, const Input& input, const Handler& handler) {
    try {
        // Written inside the try, so that the outcome is made in place, not
        // made empty and then moved into.
        const Outcome outcome = handler(input);
        if (outcome.single) {
            writer.result(input, outcome.result);
        } else {
            for (const Record& record : outcome.records) writer.record(input, record);
        }
    } catch (const Refusal& refusal) {
        writer.refusal(input, refusal.what());
    } catch (const error& record) {
        writer.refusal(input, reportedMessage(record));
    } catch (const std::exception& failure) {
        // A fault of this line's handling or writing is this line's refusal;
        // the lines after it still run.
        writer.refusal(input, std::string("internal error: ") + failure.what());
    }
}

}  // namespace

Context::Context(std::istream& input, std::ostream& output, std::ostream& errors)
    : in(input), out(output), err(errors) {}

void Context::run(const std::vector<std::string>& inputs, const std::vector<std::string>& columns,
                  const Handler& handler) {
    Writer writer(*this, columns);
    writer.header();
    if (inputs.size() == 1 && inputs.front() == "-") {
        if (in.rdbuf() == nullptr) {
            fail("cannot read standard input");
            return;
        }
        // Tied to the output, the input would flush it before every line: one
        // write call per result. Untied, the output is flushed only when the
        // reader waits for more input.
        std::ostream* const tied = in.tie(nullptr);
        LineReader reader(*in.rdbuf(), tied);
        Input input;
        for (std::string_view line;;) {
            const LineRead read = reader.next(line);
            if (read == LineRead::end) break;
            ++input.line;
            if (read == LineRead::tooLong) {
                input.text.assign(line.data(), shownBytes).append("...");
                writer.refusal(input, "line longer than " + std::to_string(longestLine) + " bytes");
                continue;
            }
            const std::string_view text = trimmed(line);
            if (text.empty() || text.front() == '#') {
                writer.skipped();
                continue;
            }
            input.text.assign(text.data(), text.size());
            handleOne(writer, input, handler);
        }
        in.tie(tied);
        if (reader.failed()) fail("cannot read standard input");
        return;
    }
    for (const std::string& text : inputs) handleOne(writer, Input{text, 0}, handler);
}

void Context::list(const std::vector<std::string>& columns, const std::vector<Record>& records, bool header) {
    Writer writer(*this, columns, false);
    if (header) writer.header();
    for (const Record& record : records) writer.record(Input{}, record);
}

void Context::fail(const std::string& text) {
    err << programName << ": " << terminalText(text) << '\n';
    raiseStatus(exitRefused);
}

void Context::raiseStatus(int value) {
    if (value > status) status = value;
}

}  // namespace tollivan::cli

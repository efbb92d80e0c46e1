#include "core/psx/cheat_file.h"

#include <cctype>
#include <optional>

namespace tollivan {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

class Reading {
public:
    explicit Reading(CheatFile& file) : file_(file) {}

    // A new cheat: the lines of a code cut short by it are a problem.
    void start(std::string name, std::size_t line) {
        finish();
        name_ = std::move(name);
        options_.clear();
        skipping_ = false;
        (void)line;
    }

    void finish() {
        const std::size_t line = reader_.pendingLine();
        try {
            reader_.finish();
        } catch (const CheatError& e) {
            problem(line, e.what());
        }
        reader_ = CheatReader();
    }

    void code(std::string_view text, std::size_t line) {
        if (skipping_) return;
        try {
            CheatEntry entry{name_, options_, reader_.next(text, line)};
            file_.codes.push_back(std::move(entry));
        } catch (const CheatError& e) {
            problem(line, e.what());
        }
    }

    void option(const std::string& text) { options_ += (options_.empty() ? "" : ",") + text; }
    void setRange(const std::string& text) { options_ = "range " + text; }
    void skip() { skipping_ = true; }
    bool inSection() const { return section_; }
    void setSection(bool section) { section_ = section; }
    const std::string& name() const { return name_; }

    void problem(std::size_t line, std::string message, bool isError = true) {
        file_.problems.push_back({line, std::move(message), isError});
    }

private:
    CheatFile& file_;
    CheatReader reader_;
    std::string name_;
    std::string options_;
    bool skipping_ = false;
    bool section_ = false;
};

// "cheat12_code" -> 12 and "code".
bool retroKey(std::string_view key, std::string& field) {
    if (key.substr(0, 5) != "cheat") return false;
    std::size_t i = 5;
    while (i < key.size() && std::isdigit(static_cast<unsigned char>(key[i]))) ++i;
    if (i == 5 || i >= key.size() || key[i] != '_') return false;
    field = std::string(key.substr(i + 1));
    return true;
}

}  // namespace

CheatFile readCheatFile(std::string_view text) {
    CheatFile file;
    Reading reading(file);
    std::size_t number = 0;
    std::optional<std::string> pendingRetroName;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                reading.problem(number, "a section name without its closing ']': the file is cut or the line broken");
                reading.start(std::string(line.substr(1)), number);
                reading.skip();
                continue;
            }
            reading.start(std::string(line.substr(1, line.size() - 2)), number);
            reading.setSection(true);
            continue;
        }
        if (line.front() == '#' || line.front() == ':') {
            // chtdb.txt: "#Name" names the codes below; ":SERIAL" names the game. In a
            // section, a '#' line is a comment.
            if (line.front() == '#' && !reading.inSection()) reading.start(std::string(trimmed(line.substr(1))), number);
            continue;
        }
        if (looksLikeCheatLine(line)) {
            reading.code(line, number);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos) {
            const std::string_view key = trimmed(line.substr(0, equals));
            std::string_view value = trimmed(line.substr(equals + 1));
            std::string field;
            if (retroKey(key, field)) {
                const bool quoted = !value.empty() && value.front() == '"';
                if (quoted) {
                    if (value.size() < 2 || value.back() != '"') {
                        reading.problem(number, "a quoted value without its closing '\"': the file is cut");
                        continue;
                    }
                    value = value.substr(1, value.size() - 2);
                }
                if (field == "desc") {
                    pendingRetroName = std::string(value);
                } else if (field == "code") {
                    reading.start(pendingRetroName.value_or(std::string()), number);
                    pendingRetroName.reset();
                    while (!value.empty()) {
                        const std::size_t plus = value.find('+');
                        reading.code(trimmed(value.substr(0, plus)), number);
                        value = plus == std::string_view::npos ? std::string_view() : value.substr(plus + 1);
                    }
                    reading.finish();
                }
                continue;
            }
            if (equalNoCase(key, "cheats")) continue;
            if (equalNoCase(key, "Type")) {
                if (!equalNoCase(value, "Gameshark"))
                    reading.problem(number, "[" + reading.name() + "] is Type = " + std::string(value) +
                                                ", not cheat-device lines: not read",
                                    false);
                if (!equalNoCase(value, "Gameshark")) reading.skip();
            } else if (equalNoCase(key, "OptionRange")) {
                reading.setRange(std::string(value));
            } else if (equalNoCase(key, "Option")) {
                reading.option(std::string(value));
            }
            continue;  // other metadata: Activation, Description, Author, ...
        }
        if (reading.inSection()) {
            // In a section every line after the metadata is a code.
            reading.code(line, number);
            continue;
        }
        reading.start(std::string(line), number);  // a bare list's name line
    }
    reading.finish();
    return file;
}

}  // namespace tollivan

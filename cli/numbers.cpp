#include "cli/numbers.h"

#include "cli/record.h"
#include "cli/symbol_options.h"
#include "core/numbers/number_forms.h"

namespace tollivan::cli {

// The forms are the core's, shared with the page.
std::optional<std::uint32_t> readHexDigits(std::string_view digits) { return tollivan::readHexDigits(digits); }

std::optional<std::uint32_t> readHexNumber(std::string_view text) { return tollivan::readHexNumber(text); }

std::optional<std::int64_t> readInteger(std::string_view text) { return tollivan::readInteger(text); }

std::uint32_t hexArgument(std::string_view text) {
    if (const auto value = readHexNumber(text)) return *value;
    throw Refusal(notHexNumberMessage);
}

std::int64_t integerArgument(std::string_view text) {
    if (const auto value = readInteger(text)) return *value;
    throw Refusal(notIntegerMessage);
}

std::uint32_t addressArgument(std::string_view text, const Symbols* symbols) {
    constexpr std::string_view nameMark = "sym:";
    const bool marked = text.substr(0, nameMark.size()) == nameMark;
    if (!marked) {
        if (const auto value = readHexNumber(text)) return *value;
    }
    if (symbols == nullptr) {
        if (marked) throw Refusal("a name needs a symbol file (--symbols FILE)");
        return hexArgument(text);
    }
    return symbols->resolve(marked ? text.substr(nameMark.size()) : text).address;
}

}  // namespace tollivan::cli

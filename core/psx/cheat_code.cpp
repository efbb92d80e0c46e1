#include "core/psx/cheat_code.h"

#include "core/psx/checked.h"

namespace tollivan {

namespace {

constexpr std::uint32_t ramBase = 0x80000000;
constexpr std::uint32_t scratchpadBase = 0x1F800000;

// What a type's first line is (DuckStation "Opcode Summary"; psx-spx for
// the device's own types).
struct TypeRule {
    CheatAction action;
    unsigned width;
    unsigned valueDigits;  // 4 or 8
    const char* comparison;
    bool block;
};

bool ruleOf(std::uint8_t type, TypeRule& rule) {
    using A = CheatAction;
    switch (type) {
    case 0x30: rule = {A::write, 1, 4, "", false}; return true;
    case 0x31: rule = {A::bitSet, 1, 4, "", false}; return true;
    case 0x32: rule = {A::bitClear, 1, 4, "", false}; return true;
    case 0x80: rule = {A::write, 2, 4, "", false}; return true;
    case 0x81: rule = {A::bitSet, 2, 4, "", false}; return true;
    case 0x82: rule = {A::bitClear, 2, 4, "", false}; return true;
    case 0x90: rule = {A::write, 4, 8, "", false}; return true;
    case 0x91: rule = {A::bitSet, 4, 8, "", false}; return true;
    case 0x92: rule = {A::bitClear, 4, 8, "", false}; return true;
    case 0x1F: rule = {A::write, 2, 4, "", false}; return true;   // scratchpad
    case 0xA5: rule = {A::write, 4, 8, "", false}; return true;   // scratchpad
    case 0x10: rule = {A::increment, 2, 4, "", false}; return true;
    case 0x11: rule = {A::decrement, 2, 4, "", false}; return true;
    case 0x20: rule = {A::increment, 1, 4, "", false}; return true;
    case 0x21: rule = {A::decrement, 1, 4, "", false}; return true;
    case 0x60: rule = {A::increment, 4, 8, "", false}; return true;
    case 0x61: rule = {A::decrement, 4, 8, "", false}; return true;
    case 0xD0: rule = {A::condition, 2, 4, "==", false}; return true;
    case 0xD1: rule = {A::condition, 2, 4, "!=", false}; return true;
    case 0xD2: rule = {A::condition, 2, 4, "<", false}; return true;
    case 0xD3: rule = {A::condition, 2, 4, ">", false}; return true;
    case 0xE0: rule = {A::condition, 1, 4, "==", false}; return true;
    case 0xE1: rule = {A::condition, 1, 4, "!=", false}; return true;
    case 0xE2: rule = {A::condition, 1, 4, "<", false}; return true;
    case 0xE3: rule = {A::condition, 1, 4, ">", false}; return true;
    case 0xA0: rule = {A::condition, 4, 8, "==", false}; return true;
    case 0xA1: rule = {A::condition, 4, 8, "!=", false}; return true;
    case 0xA2: rule = {A::condition, 4, 8, "<", false}; return true;
    case 0xA3: rule = {A::condition, 4, 8, ">", false}; return true;
    case 0xA4: rule = {A::condition, 4, 8, "==", true}; return true;
    case 0xC0: rule = {A::condition, 2, 4, "==", true}; return true;
    case 0xC3: rule = {A::condition, 1, 4, "<", true}; return true;
    case 0xC4: rule = {A::condition, 1, 4, ">", true}; return true;
    case 0xC5: rule = {A::condition, 2, 4, "<", true}; return true;
    case 0xC6: rule = {A::condition, 2, 4, ">", true}; return true;
    case 0xA6: rule = {A::writeIfEqual, 2, 8, "", false}; return true;
    case 0xA7: rule = {A::writeIfEqual, 2, 8, "", false}; return true;
    case 0xA8: rule = {A::writeIfEqual, 1, 4, "", false}; return true;
    case 0xD4: rule = {A::joker, 0, 4, "", false}; return true;
    case 0xD5: rule = {A::codesOn, 0, 4, "", false}; return true;
    case 0xD6: rule = {A::codesOff, 0, 4, "", false}; return true;
    case 0xD7: rule = {A::joker, 0, 8, "", true}; return true;
    case 0x50: rule = {A::slide, 0, 4, "", false}; return true;
    case 0x53: rule = {A::slide, 0, 8, "", false}; return true;
    case 0xC1: rule = {A::delay, 0, 4, "", false}; return true;
    case 0xC2: rule = {A::copy, 0, 4, "", false}; return true;
    case 0xA9: rule = {A::blockWrite, 4, 8, "", false}; return true;
    case 0xAA: rule = {A::blockWrite, 4, 8, "", false}; return true;
    case 0xAB: rule = {A::blockWrite, 4, 8, "", false}; return true;
    case 0xF0: rule = {A::forceRange, 1, 8, "", false}; return true;
    case 0xF1: rule = {A::forceRange, 2, 8, "", false}; return true;
    case 0xF2: rule = {A::forceRange, 2, 8, "", false}; return true;
    case 0xF3: rule = {A::forceRange, 2, 8, "", false}; return true;
    case 0xF4: rule = {A::findReplace, 1, 8, "", false}; return true;
    case 0xF5: rule = {A::toggle, 2, 8, "", false}; return true;
    case 0x51: rule = {A::registers, 0, 8, "", false}; return true;
    case 0x52: rule = {A::registers, 0, 8, "", true}; return true;
    case 0x00: rule = {A::nop, 0, 4, "", false}; return true;
    default: return false;
    }
}

int digitOf(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// A field of hexadecimal digits; '?' only where `choices` allows it.
std::uint32_t hexField(std::string_view digits, bool choices, bool& placeholder, const char* what) {
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit = digitOf(c);
        if (c == '?' && choices) {
            placeholder = true;
            digit = 0;
        } else if (digit < 0) {
            throw CheatError(std::string("'") + c + "' in the " + what + " is not a hexadecimal digit");
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::string hexDigits(std::uint32_t value, unsigned digits) {
    static const char names[] = "0123456789ABCDEF";
    std::string text(digits, '0');
    for (unsigned i = 0; i < digits; ++i) text[digits - 1 - i] = names[(value >> (4 * i)) & 0xF];
    return text;
}

// The first two fields of a line: eight digits, then the value's.
struct Split {
    std::string_view head;
    std::string_view value;
};

Split splitLine(std::string_view text) {
    std::size_t blank = 0;
    while (blank < text.size() && !isBlank(text[blank])) ++blank;
    Split split{text.substr(0, blank), trimmed(text.substr(blank))};
    if (split.value.empty()) throw CheatError("no value after the address: a code line is XXXXXXXX YYYY");
    for (char c : split.value)
        if (isBlank(c)) throw CheatError("more than two fields: a code line is XXXXXXXX YYYY");
    if (split.head.size() != 8)
        throw CheatError("the address field has " + std::to_string(split.head.size()) +
                         " digits; a code line starts with 8 (type and address)");
    return split;
}

void needDigits(const Split& split, unsigned digits, std::uint8_t type) {
    if (split.value.size() != digits)
        throw CheatError("type " + hexDigits(type, 2) + " takes a value of " + std::to_string(digits) +
                         " digits, not " + std::to_string(split.value.size()));
}

}  // namespace

const char* cheatActionName(CheatAction action) {
    switch (action) {
    case CheatAction::write: return "write";
    case CheatAction::bitSet: return "bit-set";
    case CheatAction::bitClear: return "bit-clear";
    case CheatAction::increment: return "increment";
    case CheatAction::decrement: return "decrement";
    case CheatAction::condition: return "condition";
    case CheatAction::writeIfEqual: return "write-if-equal";
    case CheatAction::joker: return "joker";
    case CheatAction::codesOn: return "codes-on";
    case CheatAction::codesOff: return "codes-off";
    case CheatAction::slide: return "slide";
    case CheatAction::copy: return "copy";
    case CheatAction::delay: return "delay";
    case CheatAction::blockEnd: return "block-end";
    case CheatAction::nop: return "nop";
    case CheatAction::blockWrite: return "block-write";
    case CheatAction::data: return "data";
    case CheatAction::forceRange: return "force-range";
    case CheatAction::toggle: return "toggle";
    case CheatAction::findReplace: return "find-replace";
    case CheatAction::registers: return "registers";
    }
    return "unknown";
}

bool looksLikeCheatLine(std::string_view text) {
    text = trimmed(text);
    std::size_t head = 0;
    while (head < text.size() && !isBlank(text[head])) ++head;
    if (head < 6 || head > 10) return false;
    // A mistyped digit or two still makes a code line (refused as such),
    // not a name.
    std::size_t others = 0;
    for (std::size_t i = 0; i < head; ++i)
        if (digitOf(text[i]) < 0 && text[i] != '?') ++others;
    return others <= 2 && head < text.size();
}

CheatLine CheatReader::next(std::string_view raw, std::size_t lineNumber) {
    CheatLine line;
    line.line = lineNumber;
    line.text = std::string(trimmed(raw));
    try {
        const Split split = splitLine(line.text);
        bool unused = false;
        const std::uint32_t head = hexField(split.head, false, unused, "address field");
        line.type = static_cast<std::uint8_t>(head >> 24);
        const std::uint32_t low = head & 0xFFFFFF;
        line.valueText = std::string(split.value);

        if (remaining_ != 0) {
            // A line of the code that `head_` starts.
            const CheatLine first = head_;
            --remaining_;
            const std::uint32_t index = taken_++;
            line.continuation = true;
            switch (first.type) {
            case 0x50:
            case 0x53: {
                TypeRule rule{};
                const bool known = ruleOf(line.type, rule);
                const bool allowed = line.type == 0x30 || line.type == 0x80 || (first.type == 0x53 && line.type == 0x90);
                if (!known || !allowed)
                    throw CheatError("the line after a slide (" + hexDigits(first.type, 2) +
                                     ") writes with 30 or 80" + (first.type == 0x53 ? " or 90" : "") + ", not " +
                                     hexDigits(line.type, 2));
                needDigits(split, first.type == 0x53 ? 8 : 4, line.type);
                line.value = hexField(split.value, true, line.placeholder, "value");
                line.action = CheatAction::write;
                line.width = rule.width;
                line.address = ramBase | low;
                line.count = first.count;
                line.step = first.step;
                line.valueStep = first.valueStep;
                if (line.width == 1 && first.type == 0x50 && line.value > 0xFF)
                    throw CheatError("an 8-bit write's value is 00YY, not " + line.valueText);
                return line;
            }
            case 0xC2:
                needDigits(split, 4, line.type);
                line.action = CheatAction::data;
                line.address = ramBase | low;
                line.count = first.count;
                line.value = hexField(split.value, false, line.placeholder, "value");
                return line;
            case 0xA9:
                needDigits(split, 8, line.type);
                line.action = CheatAction::blockWrite;
                line.width = 4;
                line.address = first.address + 8 * index;
                line.value = head;
                line.second = hexField(split.value, false, line.placeholder, "value");
                line.count = first.count - 2 * index >= 2 ? 2 : 1;
                line.type = first.type;
                return line;
            case 0xAA:
            case 0xAB:
                needDigits(split, 8, line.type);
                line.action = CheatAction::writeIfEqual;
                line.width = 4;
                line.address = first.address + 4 * index;
                line.expect = head;
                line.value = hexField(split.value, false, line.placeholder, "value");
                line.restores = first.type == 0xAA;
                line.type = first.type;
                return line;
            default:
                line.action = CheatAction::data;
                line.value = hexField(split.value, true, line.placeholder, "value");
                return line;
            }
        }

        TypeRule rule{};
        if (!ruleOf(line.type, rule))
            throw CheatError("type " + hexDigits(line.type, 2) + " is not a code type of the cheat devices' documents");
        needDigits(split, rule.valueDigits, line.type);
        line.action = rule.action;
        line.width = rule.width;
        line.comparison = rule.comparison;
        line.block = rule.block;
        line.value = hexField(split.value, true, line.placeholder, "value");
        line.address = ramBase | low;
        switch (line.type) {
        case 0x00:
            if (low != 0 || (line.value != 0 && line.value != 0xFFFF))
                throw CheatError("type 00 is 00000000 0000 (nothing) or 00000000 FFFF (the end of a block)");
            line.action = line.value == 0xFFFF ? CheatAction::blockEnd : CheatAction::nop;
            line.address = 0;
            return line;
        case 0x1F:
        case 0xA5:
            if (low > 0x3FF) throw CheatError("a scratchpad write's address is 000XXX, XXX at most 3FF");
            line.address = scratchpadBase | low;
            break;
        case 0xA6:
        case 0xA7:
            line.expect = line.value >> 16;
            line.value &= 0xFFFF;
            line.restores = line.type == 0xA7;
            return line;
        case 0xA8:
            line.expect = line.value >> 8;
            line.value &= 0xFF;
            line.restores = true;
            return line;
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
        case 0xC1:
        case 0x51:
        case 0x52:
            line.address = 0;
            if (line.type == 0x52) line.block = true;
            return line;
        case 0x50:
            // 5000nnbb dddd: nn repeats, bb the address step, dddd the value step (psx-spx).
            line.count = (low >> 8) & 0xFF;
            line.step = low & 0xFF;
            line.valueStep = line.value;
            line.address = 0;
            head_ = line;
            remaining_ = 1;
            taken_ = 0;
            return line;
        case 0x53: {
            // 53WVPPPP QQQQTTTT: W, V 1 when the address, the value decrease.
            line.count = low & 0xFFFF;
            line.step = static_cast<std::int64_t>(line.value >> 16) * ((low >> 20 & 0xF) != 0 ? -1 : 1);
            line.valueStep = static_cast<std::int64_t>(line.value & 0xFFFF) * ((low >> 16 & 0xF) != 0 ? -1 : 1);
            line.address = 0;
            head_ = line;
            remaining_ = 1;
            taken_ = 0;
            return line;
        }
        case 0xC2:
            line.count = line.value;
            head_ = line;
            remaining_ = 1;
            taken_ = 0;
            return line;
        case 0xA9:
        case 0xAA:
        case 0xAB:
            line.count = line.value;
            if (line.placeholder) throw CheatError("a block write's count cannot be a choice");
            head_ = line;
            remaining_ = line.type == 0xA9 ? (line.value + 1) / 2 : line.value;
            taken_ = 0;
            if (line.type != 0xA9) line.restores = line.type == 0xAA;
            return line;
        case 0xF3:
            head_ = line;
            remaining_ = 1;
            taken_ = 0;
            return line;
        case 0xF4:
            head_ = line;
            remaining_ = 4;
            taken_ = 0;
            return line;
        default:
            break;
        }
        if (line.width == 1 && rule.valueDigits == 4 && line.value > 0xFF && !line.placeholder)
            throw CheatError("an 8-bit type's value is 00YY, not " + line.valueText);
        return line;
    } catch (const CheatError&) {
        // A line of a code taking several that is wrong ends that code.
        remaining_ = 0;
        throw;
    }
}

void CheatReader::finish() {
    if (remaining_ == 0) return;
    const std::uint32_t missing = remaining_;
    remaining_ = 0;
    throw CheatError("the code of type " + hexDigits(head_.type, 2) + " on line " + std::to_string(head_.line) +
                     " lacks " + std::to_string(missing) + " of its lines");
}

std::string littleEndian(std::uint32_t value, unsigned width) {
    std::string bytes(width, '\0');
    for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<char>(value >> (8 * i) & 0xFF);
    return bytes;
}

std::vector<CheatWrite> constantWrites(const CheatLine& line) {
    std::vector<CheatWrite> writes;
    if (line.placeholder) return writes;
    if (line.action == CheatAction::write) {
        const std::uint32_t repeats = line.count == 0 ? 1 : line.count;
        const std::uint32_t mask = line.width == 4 ? 0xFFFFFFFFu : (1u << (8 * line.width)) - 1;
        for (std::uint32_t i = 0; i < repeats; ++i) {
            const std::uint32_t value = static_cast<std::uint32_t>(line.value + line.valueStep * i) & mask;
            const std::uint32_t address = static_cast<std::uint32_t>(line.address + line.step * i);
            writes.push_back({address, littleEndian(value, line.width)});
        }
    } else if (line.action == CheatAction::blockWrite && line.continuation) {
        writes.push_back({line.address, littleEndian(line.value, 4)});
        if (line.count == 2) writes.push_back({line.address + 4, littleEndian(line.second, 4)});
    }
    return writes;
}

std::string writeCodeOf(std::uint32_t address, const std::string& bytes) {
    std::uint32_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[i]);
    const std::string where = hexDigits(address & 0xFFFFFF, 6);
    if (bytes.size() == 1) return "30" + where + " " + hexDigits(value, 4);
    if (bytes.size() == 2) return "80" + where + " " + hexDigits(value, 4);
    return "90" + where + " " + hexDigits(value, 8);
}

}  // namespace tollivan

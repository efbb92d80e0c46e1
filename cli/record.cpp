#include "cli/record.h"

#include "core/numbers/hex_text.h"

namespace tollivan::cli {

Field hexField(std::string key, std::uint32_t value) {
    return Field{std::move(key), "0x" + formatHex(value), FieldKind::hex, {}};
}

Field decimalField(std::string key, std::int64_t value) {
    return Field{std::move(key), std::to_string(value), FieldKind::decimal, {}};
}

Field wordField(std::string key, std::string value) {
    return Field{std::move(key), std::move(value), FieldKind::word, {}};
}

Field textField(std::string key, std::string value) {
    return Field{std::move(key), std::move(value), FieldKind::text, {}};
}

}  // namespace tollivan::cli

#include "core/index/typed_entry.h"

#include <cctype>

#include "core/index/index_list.h"
#include "core/numbers/hex_text.h"

namespace tollivan {

std::string storedIndexValueText(std::uint32_t value) {
    std::string text = formatHex(value);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string indexNameFault(const std::string& name) {
    if (name.size() > IndexList::maxNameLength)
        return "longer than the " + std::to_string(IndexList::maxNameLength) + " characters of an index name";
    if (name.find_first_of(std::string("\r\n\x1A", 3)) != std::string::npos)
        return "an index name is one line of text";
    // user.ind keeps no spaces between a value and its name.
    if (!name.empty() && name.front() == ' ' && name.find_first_not_of(' ') != std::string::npos)
        return "an index name cannot start with a space";
    return {};
}

}  // namespace tollivan

// Words of a text as a stream's `>>` into a string takes them, without the
// stream: its code would add much to the page's WebAssembly.
#ifndef TOLLIVAN_CORE_NUMBERS_WORDS_H
#define TOLLIVAN_CORE_NUMBERS_WORDS_H

#include <cstddef>
#include <string_view>

namespace tollivan {

// What a stream skips in the "C" locale: space, tab, LF, VT, FF, CR.
inline bool isStreamSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The next word of `rest` after its spaces, taken off it; empty when none is left.
inline std::string_view nextWord(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && isStreamSpace(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !isStreamSpace(rest[end])) ++end;
    const std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

}  // namespace tollivan

#endif

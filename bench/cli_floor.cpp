// The floor that scripts/bench.sh times `tollivan-cli ram2exe -` against: the
// least a program that converts RAM addresses to PS-X EXE offsets, one per
// line, can do. It reads lines from standard input, parses each with
// std::from_chars (base 16), masks and subtracts the standard index as the
// conversion does, formats the result with std::to_chars and writes it to one
// buffered stream. It checks nothing: the benchmark's input holds only
// addresses that the conversion accepts.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <string>

int main() {
    std::ios::sync_with_stdio(false);
    std::cin.tie(nullptr);  // tied, cin would flush cout before every line: a write call per line
    std::string line;
    char text[16];
    while (std::getline(std::cin, line)) {
        std::uint32_t value = 0;
        std::from_chars(line.data(), line.data() + line.size(), value, 16);
        value = (value & 0x0FFFFFFFu) - 0xF800u;
        char* end = std::to_chars(text, text + sizeof text - 1, value, 16).ptr;
        *end++ = '\n';
        std::cout.write(text, end - text);
    }
    return std::cout.flush() ? 0 : 1;
}

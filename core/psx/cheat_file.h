// Files of cheat codes: bare lists (a name line, then its codes), the .cht
// files DuckStation keeps (its cheat file format, "File Layout" and "Code
// Metadata": "[Name]" sections, "Key = Value" lines, then the codes;
// "OptionRange = min:max" or "Option = Name:Value" with '?' digits in the
// codes; its chtdb.txt names a cheat "#Name"), and libretro's .cht
// ("cheatN_desc", "cheatN_code" with codes joined by '+').
#ifndef TOLLIVAN_CORE_PSX_CHEAT_FILE_H
#define TOLLIVAN_CORE_PSX_CHEAT_FILE_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/psx/cheat_code.h"

namespace tollivan {

struct CheatEntry {
    std::string name;     // of the cheat; empty for codes before any name
    std::string options;  // "range 1:100", "choices Sword:1,Axe:2"; empty when none
    CheatLine code;
};

struct CheatProblem {
    std::size_t line = 0;
    std::string message;
    bool isError = true;  // false: a remark (a cheat of another type, not read)
};

struct CheatFile {
    std::vector<CheatEntry> codes;
    std::vector<CheatProblem> problems;  // in line order
};

// Reads every line it can; a wrong one is a problem, and the rest is read.
CheatFile readCheatFile(std::string_view text);

}  // namespace tollivan

#endif

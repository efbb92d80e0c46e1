// How the user picks a PS-X EXE: the system's file-open dialog in the
// program, a scripted answer in the tests.
#ifndef TOLLIVAN_DIALOG_EXE_CHOOSER_H
#define TOLLIVAN_DIALOG_EXE_CHOOSER_H

#include <string>

namespace tollivan {

class ExeChooser {
public:
    virtual ~ExeChooser() = default;
    // Offers `path` as the starting point. True when the user confirmed a
    // file, and then `path` holds it; false leaves `path` as it was.
    virtual bool choose(std::string& path) = 0;
};

}  // namespace tollivan

#endif

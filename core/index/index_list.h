// The list of indexes the user picks from: the fixed standard entry followed by
// the user's own entries, with the text form in which each is kept in user.ind.
#ifndef TOLLIVAN_CORE_INDEX_INDEX_LIST_H
#define TOLLIVAN_CORE_INDEX_INDEX_LIST_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/numbers/error.h"

namespace tollivan {

struct IndexEntry {
    std::string name;
    std::uint32_t value = 0;
};

// Outcome of the start-up read of user.ind.
enum class UserIndexFileState { NotLoaded = 0, Loaded = 1, Damaged = 2 };

inline constexpr const char* standardIndexName = "Standard PSX-EXE index";
// The index of a program loaded at 0x80010000, the usual place.
inline constexpr std::uint32_t standardIndexValue = 0xF800;

// What `load` found. A damaged file leaves the list with the standard entry
// alone; `message` is the text the dialog shows before its "Delete user index
// file?" question, `line` the number of the faulty line as the message shows it
// (non-empty lines counted from 1), 0 when the whole file was refused as too large.
struct IndexLoadResult {
    std::size_t entryCount = 1;
    bool damaged = false;
    std::string message;
    std::uint32_t line = 0;
};

class IndexList {
public:
    static constexpr std::uint32_t maxEntries = 50;     // the standard entry included
    static constexpr std::uint32_t maxFileSize = 2597;  // bytes of user.ind that start-up accepts
    static constexpr std::size_t maxNameLength = 46;
    static constexpr std::size_t maxValueLength = 8;

    IndexList();

    // Appends a user entry built from the two edit-box texts. The name is taken as
    // the file can give it back: up to its first CR, LF or Ctrl-Z, and at most
    // maxNameLength characters. Checks, in order: list full (6), empty value text
    // (1), empty or all-spaces name (2), name already present (4, case-sensitive,
    // without the spaces in front that the reader skips), value text not hexadecimal or longer than maxValueLength
    // (3), and last the saved file would grow past maxFileSize (6). A failure sets
    // the code in the list's error record and throws a copy of it; the list is
    // then unchanged.
    IndexEntry add(const std::string& name, const std::string& valueText);

    // The entry at `position`; the standard entry when there is no such position.
    IndexEntry at(std::size_t position) const;
    // Removes a user entry with its stored line. Position 0 and positions past the
    // end are left alone.
    void remove(std::size_t position);

    bool isChanged() const { return changed_; }
    void setChanged(bool value) { changed_ = value; }

    void clearError() { tollivan::clearError(errorRecord_); }
    const error& errorRecord() const { return errorRecord_; }
    error& errorRecordRef() { return errorRecord_; }

    const std::vector<IndexEntry>& entries() const { return entries_; }
    // Stored form of each user entry: element k belongs to entries()[k + 1].
    const std::vector<std::string>& lines() const { return lines_; }
    // Entry lines of user.ind behind the last entry the list could take; they are
    // not shown but written back after the list's own lines. Lines there that are
    // no entry are not kept.
    const std::vector<std::string>& keptLines() const { return keptLines_; }
    // The names of the entries on those lines, so that a reader can say which
    // entries of the file the list does not hold.
    const std::vector<std::string>& keptNames() const { return keptNames_; }
    std::size_t size() const { return entries_.size(); }

    // Reads user.ind from a stream opened in binary mode; CR LF and a lone LF both
    // end a line, and a Ctrl-Z (0x1A) ends the text. Asks nothing: on a damaged file the result says why and the list
    // holds the standard entry alone. The stream is left with its error state cleared.
    IndexLoadResult load(std::istream& stream);
    // The same for the bytes of user.ind; the page uses it, as streams would
    // add 117 KB to its WebAssembly.
    IndexLoadResult loadText(std::string_view bytes);

    // The bytes of user.ind for the current list: every stored line, then every
    // kept line, each followed by CR LF.
    std::string fileText() const;
    // Size of fileText() without building it.
    std::size_t fileSize() const;

    // Writes fileText() to the stream and flushes it; `changed` becomes false only
    // when the stream took all of it. Returns true on success.
    bool save(std::ostream& stream);

    // Checks a PS-X EXE header and derives its index (defined with the EXE reader).
    std::uint32_t readExeIndex(std::istream& stream);

private:
    [[noreturn]] void fail(std::uint32_t code);
    IndexLoadResult loadLines(std::string_view text, bool tooLarge);
    void dropUserEntries();

    bool changed_ = false;
    IndexEntry workEntry_;
    std::vector<IndexEntry> entries_;
    std::vector<std::string> lines_;
    std::vector<std::string> keptLines_;
    std::vector<std::string> keptNames_;
    error errorRecord_;
};

}  // namespace tollivan

#endif

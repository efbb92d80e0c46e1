// What the journals beside an image share: their numbers and texts
// (little-endian), the EDC that tells a complete journal from one cut short,
// and the paths they hold, relative to their own folder where they can be.
#ifndef TOLLIVAN_CORE_DISC_JOURNAL_FORMAT_H
#define TOLLIVAN_CORE_DISC_JOURNAL_FORMAT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/disc/journal.h"
#include "core/files/disc_files.h"

namespace tollivan::journal_format {

void put(std::string& out, std::uint64_t value, int bytes);
void putText(std::string& out, const std::string& text);
// Throw DiscError("journal cut short") when `in` ends before `end`.
std::uint64_t get(const std::string& in, std::size_t& at, std::size_t end, int bytes);
std::string getText(const std::string& in, std::size_t& at, std::size_t end);
// The CD-ROM EDC of the first `size` bytes.
std::uint32_t checksum(const std::string& bytes, std::size_t size, std::uint32_t start = 0);

// "dir/" of "dir/name", empty for a bare name.
std::string folderOf(const std::string& path);
// `to` as seen from the folder of `from`, worked out from the text alone;
// `to` itself when one path is absolute and the other not, or they start
// apart (another drive).
std::string relativePath(const std::string& from, const std::string& to);
// A path that the journal of `file` holds: from its folder, or absolute.
std::string storedPath(const std::string& file, const std::string& stored);

// A whole journal; DiscError when it cannot be read or is larger than any journal.
std::string readWhole(const std::string& path, DiscFiles& files);

// Takes the locks of `paths` before a journal is touched; refuses while
// another program holds one: its write is under way.
void lockToRecover(const std::vector<std::string>& paths, const std::string& journalPath, DiscFiles& files,
                   ImageLocks& locks);

}  // namespace tollivan::journal_format

#endif

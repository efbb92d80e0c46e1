#include "core/files/file_system.h"

namespace tollivan {

std::string lockPathFor(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\:");
    if (path.empty() || separator == path.size() - 1) return {};
    std::string lock = path;
    lock.back() = lock.back() == '#' ? '%' : '#';
    return lock;
}

}  // namespace tollivan

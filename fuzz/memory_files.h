// One file's bytes in memory as the DiscFiles of the image targets: every
// name opens it, and no read may leave it.
#ifndef TOLLIVAN_FUZZ_MEMORY_FILES_H
#define TOLLIVAN_FUZZ_MEMORY_FILES_H

#include <cstring>
#include <memory>
#include <string>

#include "core/files/disc_files.h"
#include "fuzz/fuzz_check.h"

namespace tollivan::fuzz {

class MemoryFile : public DiscFile {
public:
    explicit MemoryFile(std::shared_ptr<const std::string> bytes) : bytes_(std::move(bytes)) {}
    std::uint64_t size() const override { return bytes_->size(); }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
        FUZZ_CHECK(offset <= bytes_->size() && count <= bytes_->size() - offset);
        if (count == 0) return true;
        std::memcpy(buffer, bytes_->data() + offset, count);
        return true;
    }
    bool writeAt(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return false; }

private:
    std::shared_ptr<const std::string> bytes_;
};

class MemoryFiles : public DiscFiles {
public:
    explicit MemoryFiles(std::string bytes) : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
    std::unique_ptr<DiscFile> open(const std::string&, bool, std::string&) override {
        return std::make_unique<MemoryFile>(bytes_);
    }
    bool createFile(const std::string&, const std::string&, std::string&) override { return false; }
    bool removeFile(const std::string&) override { return false; }
    bool exists(const std::string&) override { return false; }

private:
    std::shared_ptr<const std::string> bytes_;
};

}  // namespace tollivan::fuzz

#endif

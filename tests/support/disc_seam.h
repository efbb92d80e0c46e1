// DiscFiles that count what is read and written and stop the program (throw
// SeamStop) at the n-th change of any file: a journal made, a range written,
// a flush, a file cut, removed or put in the place of another.
#ifndef TOLLIVAN_TESTS_DISC_SEAM_H
#define TOLLIVAN_TESTS_DISC_SEAM_H

#include <memory>
#include <string>

#include "core/files/disc_files.h"

namespace tollivan::testing {

struct SeamStop {};

class CountingDiscFiles : public RealDiscFiles {
public:
    std::uint64_t bytesRead = 0;
    std::uint64_t bytesWritten = 0;  // into the image's files, not journals
    int stopAt = -1;                 // the step to stop at, -1 never
    int steps = 0;

    std::unique_ptr<DiscFile> open(const std::string& path, bool forWriting, std::string& reason) override {
        std::unique_ptr<DiscFile> file = RealDiscFiles::open(path, forWriting, reason);
        return file ? std::make_unique<Counted>(*this, std::move(file)) : nullptr;
    }
    bool createFile(const std::string& path, const std::string& bytes, std::string& reason) override {
        step();
        return RealDiscFiles::createFile(path, bytes, reason);
    }
    bool removeFile(const std::string& path) override {
        step();
        return RealDiscFiles::removeFile(path);
    }
    bool replaceFile(const std::string& from, const std::string& to, std::string& reason) override {
        step();
        return RealDiscFiles::replaceFile(from, to, reason);
    }
    void step() {
        if (steps == stopAt) throw SeamStop{};
        ++steps;
    }

private:
    class Counted : public DiscFile {
    public:
        Counted(CountingDiscFiles& owner, std::unique_ptr<DiscFile> file) : owner_(owner), file_(std::move(file)) {}
        std::uint64_t size() const override { return file_->size(); }
        bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override {
            owner_.bytesRead += count;
            return file_->readAt(offset, buffer, count);
        }
        bool writeAt(std::uint64_t offset, const void* bytes, std::size_t count) override {
            owner_.step();
            owner_.bytesWritten += count;
            return file_->writeAt(offset, bytes, count);
        }
        bool flush() override {
            owner_.step();
            return file_->flush();
        }
        bool truncate(std::uint64_t size) override {
            owner_.step();
            return file_->truncate(size);
        }

    private:
        CountingDiscFiles& owner_;
        std::unique_ptr<DiscFile> file_;
    };
};

}  // namespace tollivan::testing

#endif

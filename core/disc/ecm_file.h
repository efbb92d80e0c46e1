// An ECM file ("Error Code Modeler", Neill Corlett's format description
// v1.0): a CD image with the sync, headers, EDC and ECC of its plain sectors
// left out, read as the image it was made from. Its records have no index:
// one is built in one pass over them when the file is opened.
#ifndef TOLLIVAN_CORE_DISC_ECM_FILE_H
#define TOLLIVAN_CORE_DISC_ECM_FILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/files/disc_files.h"

namespace tollivan {

// Whether `start` (the file's first bytes) is an ECM file's: "ECM" and 00.
bool isEcm(const std::string& start);

class EcmFile : public DiscFile {
public:
    // Reads the records' types and counts; throws DiscError when they are
    // damaged, cut short or run past the end, naming the file as `name`.
    EcmFile(std::shared_ptr<DiscFile> file, std::string name);

    std::uint64_t size() const override { return size_; }
    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) override;
    bool writeAt(std::uint64_t, const void*, std::size_t) override { return false; }
    bool flush() override { return true; }

    // The EDC of the whole image that ends the file: checked over the bytes
    // read in order from `startChecking` on (the rest read for it at the end).
    void startChecking();
    // Empty when the end's EDC agrees; else what disagreed.
    std::string finishChecking();

private:
    struct Record {
        std::uint8_t type = 0;
        std::uint32_t count = 0;
        std::uint64_t stored = 0;  // where its data begins in the ECM file
        std::uint64_t start = 0;   // where its bytes begin in the image
    };
    void readRecord(const Record& record, std::uint64_t offset, std::uint8_t* out, std::size_t count);
    void check(const std::uint8_t* bytes, std::uint64_t offset, std::size_t count);

    std::shared_ptr<DiscFile> file_;
    std::string name_;
    std::vector<Record> records_;
    std::uint64_t size_ = 0;
    std::uint32_t endEdc_ = 0;
    bool checking_ = false;
    std::uint64_t checked_ = 0;
    std::uint32_t edc_ = 0;
};

}  // namespace tollivan

#endif

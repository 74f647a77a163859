#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pdgconv {

// Writes a file so that a failure never leaves half a file behind nor
// destroys the one it was to replace: the bytes go into a temporary file
// beside the target, which is renamed over the target only by Commit.
// Paths are raw bytes, so names that are not valid UTF-8 work too.
class SaveFile {
public:
    // Fails with "Cannot create file <path>".
    explicit SaveFile(std::string path);
    // Removes the temporary file unless it was committed.
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Fails with "Stream write error: <reason>" unless every byte was
    // written; a full disk reads "Stream write error: the disk is full".
    void Write(std::span<const std::uint8_t> bytes);
    // Flushes the file to disk and puts it in the target's place; fails as
    // Write does.
    void Commit();

private:
    void Discard() noexcept;

    std::string path_;
    std::string temporaryPath_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace pdgconv

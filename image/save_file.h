// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/unique_fd.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <sys/types.h>

namespace pdgconv {

// Writes a file so that a failure never leaves half a file behind nor
// destroys the one it was to replace. The bytes go into an unnamed file in
// the target's folder, which a killed process leaves nowhere; Commit links
// it in and renames it over the target only when whole. Where the file
// system has no unnamed files, a named temporary file beside the target
// serves instead. Paths are raw bytes, so names that are not valid UTF-8
// work too.
// Where a file is put: a folder open since it was made or first entered,
// and a name in it, so that a folder swapped for a link meanwhile cannot
// lead the file elsewhere; and the path shown in messages.
struct OutputPlace {
    int folder = -1; // borrowed: kept open by the caller while the file is saved
    std::string name;
    std::string shown;
};

class SaveFile {
public:
    // Fails with "Cannot create file <path>: <reason>". The path's folder is
    // opened now, as spelt.
    explicit SaveFile(std::string path);
    // The same for a file in a folder already open.
    explicit SaveFile(const OutputPlace& place);
    // Removes the temporary file unless it was committed.
    ~SaveFile();
    SaveFile(const SaveFile&) = delete;
    SaveFile& operator=(const SaveFile&) = delete;

    // Fails with "Stream write error: <reason>" unless every byte was
    // written; a full disk reads "Stream write error: the disk is full".
    void Write(std::span<const std::uint8_t> bytes);
    // The same at `offset`, for a writer that goes back to mend what it
    // wrote (a directory's link to the next); the file grows as it needs.
    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    // Reads back what was written from `offset`, as much as `out` holds or
    // the file has; gives how much. Fails as Write does.
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // Has the system start writing to disk what was written so far, without
    // waiting for it: a large file written over a while (a book) then costs
    // Commit's flush little.
    void StartWritingBack();
    // Flushes the file to disk and puts it in the target's place; fails as
    // Write does.
    void Commit();
    // Commit's two steps: the flush, which may take a while, and the
    // placing, which takes none.
    void Flush();
    void PutInPlace();

    // Where the file goes: a file made there as well, and never committed,
    // holds a writer's data on the way (a book's pages) beside it, on the
    // same disk, and goes with its object.
    OutputPlace Place() const { return {folder_.get(), name_, path_}; }

    // 0 when a file can be made in `folder` (nothing is left behind), or
    // the system's reason.
    static int CanCreateIn(const std::string& folder);

private:
    SaveFile() = default;
    // The checks and the temporary file, once the folder is open (or
    // could not be, for `folderError`).
    void Open(int folderError);
    void Discard() noexcept;
    // The file the bytes go into until Commit; 0 or the system's reason.
    int OpenTemporary();
    int LinkUnnamed(const std::string& name) const;

    std::string path_;          // as shown
    UniqueFd folder_;           // the target's folder
    std::string name_;          // the target's name in it
    std::string temporaryName_; // the named fallback, or a link made on the way to the target
    UniqueFd fd_;
    bool unnamed_ = false;
    bool committed_ = false;
};

// A file for data on its way (a book's page between two processes), made
// in an open folder, on its disk, and never linked in: it is gone once its
// last descriptor closes (where the file system has no unnamed files, it is
// named only until it is unlinked, at once). Reads and writes fail as
// SaveFile's do.
class ScratchFile {
public:
    explicit ScratchFile(int folder);
    // One handed over by another process.
    explicit ScratchFile(UniqueFd fd) : fd_(std::move(fd)) {}

    void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
    std::uint64_t Size() const;
    int fd() const { return fd_.get(); }

private:
    UniqueFd fd_;
};

// What follows a file's first bytes where it is made as it is written, so
// that it is never held whole a second time: a page's rows, say.
class FileBody {
public:
    virtual ~FileBody() = default;
    // Writes the bytes in order; fails as SaveFile::Write does.
    virtual void WriteTo(SaveFile& file) const = 0;
};

// An output file, encoded before it is written.
struct EncodedFile {
    std::vector<std::uint8_t> bytes;      // the whole file, or what comes before `body`
    std::unique_ptr<const FileBody> body; // none: `bytes` are the whole file
};

// Writes the file whole, as SaveFile does, and fails as it does. The file's
// memory goes once its bytes are written, before they are flushed.
void SaveWhole(const std::string& path, EncodedFile file);
void SaveWhole(const OutputPlace& place, EncodedFile file);
// The same for a file still to be encoded: the file is made first, so that
// one that cannot be made fails before the work of encoding.
void SaveWhole(const std::string& path, const std::function<EncodedFile()>& encode);

// The first `headBytes` and last `tailBytes` bytes of a regular file (fewer
// where it is shorter), and its size; none when it is no regular file or
// cannot be read. For judging a file by its header without reading it all.
struct FileEnds {
    std::vector<std::uint8_t> head, tail;
    std::uint64_t size = 0;
};
std::optional<FileEnds> ReadFileEnds(const std::string& path, std::size_t headBytes, std::size_t tailBytes);

// Removes the named temporary files a process `pid` left in the open
// folder `folder`, as a process killed while it wrote leaves them where
// unnamed files are not to be had.
void RemoveTemporariesOf(pid_t pid, int folder);
// Removes the named temporary files in `folder` that no live process holds
// (each is locked by its writer while it is open): what killed runs left.
void RemoveTemporariesNoRunHolds(int folder);
void RemoveTemporariesNoRunHolds(const std::string& folder);

} // namespace pdgconv

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pdgconv {

// Owners of libtiff's handles.
struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct TiffOptionsFree {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;
using TiffOpenOptionsHandle = std::unique_ptr<TIFFOpenOptions, TiffOptionsFree>;

// A TIFF file in memory, as libtiff reads and writes it through
// TIFFClientOpen: bytes read in place (and mapped, so that libtiff reads
// strips without copies), or a file that grows as libtiff writes and seeks.
class TiffMemory {
public:
    // Bytes to read, which must outlive the open file.
    explicit TiffMemory(std::string_view bytes) : view_(bytes) {}
    // A file to write.
    TiffMemory() : writing_(true) {}

    // Opens it with libtiff, `mode` as TIFFClientOpen takes it; nullptr
    // when libtiff cannot.
    TIFF* Open(const char* mode, TIFFOpenOptions* options);
    // What was written.
    std::vector<std::uint8_t> Take() && { return std::move(grown_); }

private:
    static tmsize_t Read(thandle_t handle, void* out, tmsize_t size);
    static tmsize_t Write(thandle_t handle, void* data, tmsize_t size);
    static toff_t Seek(thandle_t handle, toff_t offset, int whence);
    static int Close(thandle_t);
    static toff_t Size(thandle_t handle);
    static int Map(thandle_t handle, void** base, toff_t* size);
    static void Unmap(thandle_t, void*, toff_t);

    std::string_view Bytes() const
    {
        return writing_ ? std::string_view(reinterpret_cast<const char*>(grown_.data()), grown_.size()) : view_;
    }

    std::string_view view_;
    std::vector<std::uint8_t> grown_;
    bool writing_ = false;
    toff_t at_ = 0;
};

} // namespace pdgconv

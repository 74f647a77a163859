// SPDX-License-Identifier: GPL-3.0-or-later
#include "tiff_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pdgconv {

// Lets libtiff work on a TIFF held in memory, through callbacks that stand in for file calls. The
// object itself is the handle libtiff hands back, so it must outlive the opened TIFF. Read and
// Write both start at at_ and advance it, and Seek moves it.
TIFF* TiffMemory::Open(const char* mode, TIFFOpenOptions* options)
{
    return TIFFClientOpenExt("page", mode, this, Read, Write, Seek, Close, Size, Map, Unmap, options);
}

tmsize_t TiffMemory::Read(thandle_t handle, void* out, tmsize_t size)
{
    auto* m = static_cast<TiffMemory*>(handle);
    const std::string_view bytes = m->Bytes();
    const toff_t length = toff_t(bytes.size());
    // Tested first because the unsigned subtraction would wrap past the end; with 100 bytes,
    // asking 20 at 90 gives 10.
    const tmsize_t n = m->at_ >= length ? 0 : tmsize_t(std::min<toff_t>(toff_t(size), length - m->at_));
    if (n > 0)
        std::memcpy(out, bytes.data() + m->at_, std::size_t(n));
    m->at_ += toff_t(n);
    return n;
}

tmsize_t TiffMemory::Write(thandle_t handle, void* data, tmsize_t size)
{
    auto* m = static_cast<TiffMemory*>(handle);
    if (!m->writing_)
        return -1;
    try {
        // Grows only when the write passes the end, so going back to patch earlier bytes keeps the
        // length.
        if (m->at_ + toff_t(size) > m->grown_.size())
            m->grown_.resize(std::size_t(m->at_) + std::size_t(size));
    } catch (...) {
        return -1; // libtiff reports the write as failed
    }
    std::memcpy(m->grown_.data() + m->at_, data, std::size_t(size));
    m->at_ += toff_t(size);
    return size;
}

toff_t TiffMemory::Seek(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<TiffMemory*>(handle);
    const toff_t base = whence == SEEK_CUR ? m->at_ : whence == SEEK_END ? toff_t(m->Bytes().size()) : 0;
    // toff_t is unsigned, so a negative offset arrives wrapped and the sum wraps back to the
    // earlier position.
    m->at_ = base + offset;
    return m->at_;
}

int TiffMemory::Close(thandle_t) { return 0; }

toff_t TiffMemory::Size(thandle_t handle) { return toff_t(static_cast<TiffMemory*>(handle)->Bytes().size()); }

int TiffMemory::Map(thandle_t handle, void** base, toff_t* size)
{
    auto* m = static_cast<TiffMemory*>(handle);
    if (m->writing_)
        return 0; // a growing file moves
    *base = const_cast<char*>(m->view_.data());
    *size = toff_t(m->view_.size());
    return 1;
}

// Map lends view_'s own memory, so there is nothing to release.
void TiffMemory::Unmap(thandle_t, void*, toff_t) {}

} // namespace pdgconv

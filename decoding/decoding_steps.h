#pragma once

// The steps of decoding a page, one concern a file, for page_decoder.cpp.

#include "decoding/page_decoder.h"

#include <QByteArray>
#include <QImage>

#include <atomic>
#include <cstdint>
#include <string>

namespace pdgconv::detail {

// page_file.cpp. Fails with the project error, whose text is the reason.
QByteArray ReadPageFile(const std::string& path);

// page_limits.cpp: fails unless the page is within the limits.
void CheckPageSize(std::int64_t width, std::int64_t height, int bytesPerPixel);

// jpeg_decoder.cpp
QImage DecodeJpeg(const QByteArray& bytes, std::atomic<std::uint64_t>* progress);

// qt_decoder.cpp
QImage DecodeWithQt(const QByteArray& bytes, PageFormat format, std::atomic<std::uint64_t>* progress);

// stream_checks.cpp: fail when the data ends before the header says.
void CheckBmpComplete(const QByteArray& b);
void CheckGifComplete(const QByteArray& b);

// page_layout.cpp: the layouts DecodePageBytes promises, any transparency
// laid on white; Narrowed makes a bilevel or gray colour page 1 or 8 bits.
QImage Normalised(QImage image);
QImage Narrowed(QImage rgb);

} // namespace pdgconv::detail

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace pdgconv {

class PreparedPage;
class RasterImage;
struct EncodedFile;

// Writes the page as a grayscale baseline JFIF file. `quality` is the low
// byte of the typed number; libjpeg reads 0 as 1 and anything above 100 as 100.
// An empty page gives an empty file. Nothing is written unless the whole
// file was compressed.
void WriteJpegFile(const RasterImage& page, const std::string& path, std::uint8_t quality);

// Whether the file at `path` is a whole JPEG file of this writer's at that
// quality, judged by its header alone: a grayscale baseline frame of some
// size with the very markers and tables the writer gives at that quality
// up to its scan, and the end-of-image marker last.
bool IsWholeJpegFile(const std::string& path, std::uint8_t quality);

// The same file's bytes, to be written later.
EncodedFile EncodeJpeg(const RasterImage& page, std::uint8_t quality);

// The file of a page in a form the writer takes: gray levels, or 24- or
// 32-bit colour rows. A gray level's colour has that level as its gray
// (libjpeg's weights add up to one), so a gray page gives the same bytes as
// its 24-bit form, and 32-bit rows the same as their 24-bit ones.
EncodedFile EncodeJpeg(PreparedPage page, std::uint8_t quality);

} // namespace pdgconv

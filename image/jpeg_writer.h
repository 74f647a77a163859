#pragma once

#include <cstdint>
#include <string>

namespace pdgconv {

class RasterImage;

// Writes the page as a grayscale baseline JFIF file. `quality` is the low
// byte of the typed number; libjpeg reads 0 as 1 and anything above 100 as 100.
// An empty page gives an empty file. Nothing is written unless the whole
// file was compressed.
void WriteJpegFile(const RasterImage& page, const std::string& path, std::uint8_t quality);

} // namespace pdgconv

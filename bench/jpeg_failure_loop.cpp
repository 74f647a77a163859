// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a page as JPEG a thousand times, every write made to fail in one of
// the ways a batch meets: the disk fills mid-file, the page is too large for
// the format (libjpeg's own error, which leaves through longjmp), the folder
// is gone, the name is taken by a folder. Built with the sanitizers, the
// leak checker at exit proves that no failure path keeps memory; the loop
// itself checks that none keeps a file descriptor or a temporary file.
//
//   jpeg_failure_loop FOLDER [COUNT]

#include "base/error.h"
#include "image/jpeg_writer.h"
#include "image/raster_image.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/resource.h>

namespace {

int OpenDescriptors()
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        n += entry.path().filename() != "." ? 1 : 0;
    return n;
}

pdgconv::RasterImage Page(std::int32_t width, std::int32_t height)
{
    pdgconv::RasterImage page;
    page.SetDepth(pdgconv::PixelDepth::Depth24Bit);
    page.Resize(width, height);
    return page;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s FOLDER [COUNT]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int count = argc == 3 ? std::stoi(argv[2]) : 1000;
    std::filesystem::create_directories(folder / "taken.jpg");

    // Files may not grow past 64 KiB: a noisy page's JPEG does not fit.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 << 10, 64 << 10};
    setrlimit(RLIMIT_FSIZE, &limit);

    pdgconv::RasterImage noisy = Page(800, 600);
    std::uint32_t seed = 1;
    for (std::int32_t y = 0; y < noisy.Height(); ++y)
        for (std::uint8_t& b : noisy.Row(y))
            b = std::uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    const pdgconv::RasterImage tooWide = Page(65501, 1);

    const int before = OpenDescriptors();
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        try {
            switch (i % 4) {
            case 0: pdgconv::WriteJpegFile(noisy, (folder / "full.jpg").string(), 100); break;
            case 1: pdgconv::WriteJpegFile(tooWide, (folder / "wide.jpg").string(), 50); break;
            case 2: pdgconv::WriteJpegFile(noisy, (folder / "gone/page.jpg").string(), 50); break;
            default: pdgconv::WriteJpegFile(noisy, (folder / "taken.jpg").string(), 50); break;
            }
        } catch (const pdgconv::Error&) {
            ++failures;
        }
    }
    const int after = OpenDescriptors();
    int leftOver = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        leftOver += entry.path().filename() != "taken.jpg" ? 1 : 0;
    std::filesystem::remove(folder / "taken.jpg");

    std::printf("%d writes, %d failed; descriptors open before %d, after %d; files left %d\n", count, failures,
                before, after, leftOver);
    return failures == count && after == before && leftOver == 0 ? 0 : 1;
}

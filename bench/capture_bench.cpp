// SPDX-License-Identifier: GPL-3.0-or-later
// One whole capture of an A4 page at 300 dpi (control, decode, strips,
// clipboard, page image) beside the bare decode of the same file with Qt's
// image reader, in the same run.

#include "platform/page_capture.h"
#include "platform/clipboard.h"
#include "platform/events.h"
#include "image/page_memory.h"

#include "fixtures/page_files.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImageReader>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace pdgconv {
namespace {

// Times a page capture and a plain Qt decode over the same two files, a gray PNG and a colour
// JPEG, both named .pdg. The benchmarks get their path from PageFile before their timed loops
// start, so drawing and encoding the pages is not measured. main sets up the Qt application first,
// since the benchmarks run inside it.
constexpr int kWidth = 2480;
constexpr int kHeight = 3508;

std::string Folder() { return access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp"; }

// A page file for the run, removed when the program ends.
struct BenchPage {
    std::string path;
    ~BenchPage() { unlink(path.c_str()); }
};

const std::string& PageFile(int kind)
{
    // The first call writes both pages, whichever kind is asked for; later calls only return a
    // path. The lambda's result is built directly in the static, so no temporary's destructor
    // unlinks the file early.
    static const BenchPage gray = [] {
        const std::string path = Folder() + "/pdgconv-bench-gray.pdg";
        test::WriteFile(path, test::EncodeWithQt(test::TextPage(kWidth, kHeight), "png"));
        return BenchPage{path};
    }();
    static const BenchPage colour = [] {
        const std::string path = Folder() + "/pdgconv-bench-colour.pdg";
        test::WriteFile(path, test::EncodeJpeg(test::ColourPage(kWidth, kHeight), 85));
        return BenchPage{path};
    }();
    return kind == 0 ? gray.path : colour.path;
}

void BM_Capture(benchmark::State& state)
{
    ProcessClipboard clipboard;
    QtEventPump events;
    const CaptureEnvironment environment = PageControlEnvironment(clipboard, events);
    const std::string& path = PageFile(int(state.range(0)));
    const PixelDepth depth = state.range(1) ? PixelDepth::DepthMonochrome : PixelDepth::Depth24Bit;
    for (auto _ : state) {
        // The capture is destroyed within the iteration, so its teardown is timed too.
        PageCapture capture = CapturePage(path, depth, environment);
        benchmark::DoNotOptimize(capture.Page().Pixels().data());
    }
}
// Args are page, then depth: {1, 0} captures the colour JPEG at 24 bits.
BENCHMARK(BM_Capture)
    ->ArgNames({"colour_jpeg", "mono"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_QtReaderDecode(benchmark::State& state)
{
    const QString path = QString::fromStdString(PageFile(int(state.range(0))));
    for (auto _ : state) {
        QImageReader reader(path);
        // The limit is in megabytes and holds for the whole process; this page at 4 bytes a pixel
        // takes about 35.
        reader.setAllocationLimit(1024);
        QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("Qt cannot read the page");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_QtReaderDecode)->ArgName("colour_jpeg")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace pdgconv

int main(int argc, char** argv)
{
    // The 0 keeps a platform already set in the environment. QApplication reads the variable when
    // constructed, so this must come first.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    pdgconv::KeepPageMemoryForReuse();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

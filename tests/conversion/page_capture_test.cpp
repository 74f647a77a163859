// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/page_capture.h"

#include "conversion/scripted_control.h"
#include "base/error.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <thread>

namespace pdgconv {
namespace {

using test::FakeClipboard;
using test::Script;

// Runs CapturePage against a scripted control and a fake clipboard, and checks the page it
// composes, its order of calls, its failures and its waits. A Script sets the width, the delays
// and the faults, and Environment turns it into the CaptureEnvironment that the capture works
// through. The control is loaded and polled until it is ready, then asked for one strip at a time,
// which is taken from the clipboard and put into the page. The scripted parts write to one log,
// which the tests compare or filter by prefix. Two closing tests call the helpers for error texts
// and strip plans directly.
const std::string kPath = "/pages/000001.pdg";

class Capture : public testing::Test {
protected:
    CaptureEnvironment Environment(Script script) { return scripted_.Make(std::move(script)); }

    std::vector<std::string> Calls(const std::string& prefix) const
    {
        std::vector<std::string> calls;
        std::copy_if(log_.begin(), log_.end(), std::back_inserter(calls),
                     [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
        return calls;
    }

    // Returns the message of the Error, or "no failure" when the capture succeeds, which some
    // tests expect. The releases are checked inside the handler, when unwinding has already
    // destroyed what CapturePage held. An exception of another type passes through and fails the
    // test.
    std::string FailureOf(const CaptureEnvironment& environment, PixelDepth depth = PixelDepth::Depth24Bit,
                          StripDrawing drawing = StripDrawing::AsTheyCome)
    {
        try {
            CapturePage(kPath, depth, environment, drawing);
        } catch (const Error& e) {
            EXPECT_TRUE(destroyed_) << "the control is released";
            EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore_) << "the render window is released";
            return e.what();
        }
        return "no failure";
    }

    // The references below are bound to members of this object, so it must be declared before
    // them.
    test::ScriptedEnvironment scripted_;
    std::vector<std::string>& log_ = scripted_.log;
    FakeClipboard& clipboard_ = scripted_.clipboard;
    bool& destroyed_ = scripted_.destroyed;
    bool& stop_ = scripted_.stop;
    std::function<void()>& onPass_ = scripted_.onPass;
    // Windows are counted against this starting number, not against zero, so a window left from
    // elsewhere in the process does not upset the checks.
    qsizetype windowsBefore_ = QApplication::topLevelWidgets().size();
};

// The copies are written as the log has them: left, top, right and bottom, with right and bottom
// not included.
struct PlanCase {
    int width;
    std::vector<std::string> copies;
    int clipboardWidthAfter; // 0: empty
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << "width " << c.width; }

class StripPlan : public Capture, public testing::WithParamInterface<PlanCase> {};

TEST_P(StripPlan, RequestsTheStripsInOrderAndLeavesTheRemainder)
{
    const PlanCase& c = GetParam();
    Script script;
    script.width = c.width;
    PageCapture capture = CapturePage(kPath, PixelDepth::Depth24Bit, Environment(script));
    EXPECT_EQ(Calls("copy"), c.copies);
    // Whole strips are cleared from the clipboard once taken, but the remainder stays there. A
    // width that divides without remainder therefore leaves the clipboard empty.
    if (c.clipboardWidthAfter == 0) {
        EXPECT_FALSE(clipboard_.Image().has_value());
    } else {
        ASSERT_TRUE(clipboard_.Image().has_value());
        EXPECT_EQ(clipboard_.Image()->width(), c.clipboardWidthAfter);
    }
    // Every pixel of the page is the control's.
    const RasterImage& page = capture.Page();
    ASSERT_EQ(page.Width(), c.width);
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x) {
            const QRgb expected = test::ScriptedPixel(x, y);
            // A 24-bit row stores blue, green, red, so the bytes are read in reverse to build the
            // colour.
            const std::uint8_t* p = page.Row(y).data() + 3 * x;
            ASSERT_EQ(qRgb(p[2], p[1], p[0]), expected) << x << "," << y;
        }
}

// A strip is a fifth of the width, rounded down to a multiple of 32. For 1000 that is 200, rounded
// to 192; five strips reach 960 and a sixth takes the last 40 columns. For 1600 a fifth is 320
// exactly and nothing remains. For 159 it rounds to 0, so the remainder is the whole page.
INSTANTIATE_TEST_SUITE_P(
    Widths, StripPlan,
    testing::Values(PlanCase{1000,
                             {"copy 0 0 192 20", "copy 192 0 384 20", "copy 384 0 576 20", "copy 576 0 768 20",
                              "copy 768 0 960 20", "copy 960 0 1000 20"},
                             40},
                    PlanCase{960,
                             {"copy 0 0 192 20", "copy 192 0 384 20", "copy 384 0 576 20", "copy 576 0 768 20",
                              "copy 768 0 960 20"},
                             0},
                    PlanCase{1600,
                             {"copy 0 0 320 20", "copy 320 0 640 20", "copy 640 0 960 20", "copy 960 0 1280 20",
                              "copy 1280 0 1600 20"},
                             0},
                    PlanCase{160,
                             {"copy 0 0 32 20", "copy 32 0 64 20", "copy 64 0 96 20", "copy 96 0 128 20",
                              "copy 128 0 160 20"},
                             0},
                    // Narrower than 160: no empty strips, the remainder is the whole page.
                    PlanCase{159, {"copy 0 0 159 20"}, 159}, PlanCase{1, {"copy 0 0 1 20"}, 1}),
    [](const auto& info) { return "width" + std::to_string(info.param.width); });

TEST_F(Capture, CallsTheControlAndTheClipboardInTheirOrder)
{
    Script script;
    script.width = 1000;
    // Two polls find the page not ready, so the reads of 35 and 4 appear three times with a wait
    // between them. The read of 36 comes once, after the page is ready.
    script.pollsUntilReady = 2;
    CapturePage(kPath, PixelDepth::Depth24Bit, Environment(script));
    // The clipboard is emptied before the first copy and after each of the five whole strips, so
    // an earlier picture cannot be taken for the strip being waited for.
    const std::vector<std::string> expected = {
        "state 0 3 0 0 216 19 0 0 216 19 0 0",
        "LoadPage /pages/000001.pdg 0 0 0.1", "PostLoad",
        "get 35", "get 4", "await", "get 35", "get 4", "await", "get 35", "get 4", "get 36",
        "empty",
        "events", "copy 0 0 192 20", "take", "empty",
        "events", "copy 192 0 384 20", "take", "empty",
        "events", "copy 384 0 576 20", "take", "empty",
        "events", "copy 576 0 768 20", "take", "empty",
        "events", "copy 768 0 960 20", "take", "empty",
        "copy 960 0 1000 20", "take", // no events before the remainder, and it stays
    };
    EXPECT_EQ(log_, expected);
}

TEST_F(Capture, WindowStaysUntilReleaseThenAllIsGone)
{
    PageCapture capture = CapturePage(kPath, PixelDepth::Depth24Bit, Environment({}));
    EXPECT_FALSE(destroyed_);
    const auto windows = QApplication::topLevelWidgets();
    EXPECT_EQ(windows.size(), windowsBefore_ + 1);
    // The window is found by its object name, since the process may have other top-level windows.
    const auto shown = std::find_if(windows.begin(), windows.end(), [](QWidget* w) { return w->objectName() == "Form2"; });
    ASSERT_NE(shown, windows.end());
    EXPECT_TRUE((*shown)->isVisible());
    EXPECT_EQ((*shown)->windowTitle(), QString::fromStdString(kPath));
    EXPECT_EQ((*shown)->findChild<QWidget*>("mypdg")->geometry(), QRect(16, 0, 192, 192));
    // Releasing also empties the page, so the pixels have to be read or taken out before this
    // call.
    ReleaseCapture(capture);
    EXPECT_TRUE(destroyed_);
    EXPECT_TRUE(capture.Page().IsEmpty());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore_);
}

TEST_F(Capture, StripNarrowerThanAskedLeavesWhite)
{
    Script script;
    script.width = 1000;
    // Strip 2 arrives 10 columns short. It should cover 192 to 383, so columns 374 to 383 receive
    // no pixels and must show the page's white background.
    script.narrowerBy = {{2, 10}};
    for (PixelDepth depth : {PixelDepth::Depth24Bit, PixelDepth::DepthMonochrome}) {
        PageCapture capture = CapturePage(kPath, depth, Environment(script));
        const RasterImage& page = capture.Page();
        for (int y = 0; y < page.Height(); ++y)
            for (int x = 374; x < 384; ++x) {
                if (depth == PixelDepth::Depth24Bit) {
                    const std::uint8_t* p = page.Row(y).data() + 3 * x;
                    ASSERT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255) << x << "," << y;
                } else {
                    // The leftmost pixel is the highest bit of its byte, and 1 is white. Column
                    // 374 is in byte 46 (374 / 8) at bit 1 (7 - 6).
                    ASSERT_TRUE((page.Row(y)[std::size_t(x / 8)] >> (7 - x % 8)) & 1) << x << "," << y;
                }
            }
    }
}

TEST_F(Capture, MonochromePageKeepsOnlyExactWhite)
{
    Script script;
    script.width = 300;
    PageCapture capture = CapturePage(kPath, PixelDepth::DepthMonochrome, Environment(script));
    const RasterImage& page = capture.Page();
    ASSERT_EQ(page.Depth(), PixelDepth::DepthMonochrome);
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x)
            ASSERT_EQ((page.Row(y)[std::size_t(x / 8)] >> (7 - x % 8)) & 1,
                      test::ScriptedPixel(x, y) == qRgb(255, 255, 255) ? 1 : 0)
                << x << "," << y;
}

TEST_F(Capture, BilevelStripsComposeAMonochromePage)
{
    Script script;
    script.width = 1000;
    script.bilevel = true;
    PageCapture capture = CapturePage(kPath, PixelDepth::DepthMonochrome, Environment(script));
    // The strips' own bits, as the whole page would have them.
    QImage whole(script.width, script.height, QImage::Format_RGB32);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            whole.setPixel(x, y, test::ScriptedPixel(x, y));
    // Threshold dithering decides each pixel by itself, so converting the whole page gives the
    // same bits as converting it strip by strip. A dither that spreads its error would differ at
    // the strip borders.
    const QImage bits = whole.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    const RasterImage& page = capture.Page();
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 0; x < page.Width(); ++x)
            ASSERT_EQ((page.Row(y)[std::size_t(x / 8)] >> (7 - x % 8)) & 1, bits.pixel(x, y) == qRgb(255, 255, 255) ? 1 : 0)
                << x << "," << y;
}

TEST_F(Capture, HeldClipboardFailsAndReleasesEverything)
{
    clipboard_.held = true;
    EXPECT_EQ(FailureOf(Environment({})), "Cannot open clipboard");
}

TEST_F(Capture, BitmapGoneBeforeTakingFails)
{
    clipboard_.vanishes = true;
    // This message differs from that of a held clipboard: here the clipboard opens, but the bitmap
    // is no longer there to take.
    EXPECT_EQ(FailureOf(Environment({})), "Unsupported clipboard format");
    // Strips kept to be drawn later fail as they come, not when written.
    EXPECT_EQ(FailureOf(Environment({}), PixelDepth::Depth24Bit, StripDrawing::WhenWritten), "Unsupported clipboard format");
}

// Strips kept and drawn where the page is written make the page that
// drawing them as they came makes, a narrow strip's white included.
TEST_F(Capture, StripsDrawnWhenWrittenMakeThePageDrawnAsTheyCame)
{
    for (const bool bilevel : {false, true})
        for (const PixelDepth depth : {PixelDepth::Depth24Bit, PixelDepth::Depth256Color, PixelDepth::DepthMonochrome}) {
            // Names the combination in a failure message, as the same checks run for six of them.
            SCOPED_TRACE((bilevel ? "bilevel, depth " : "colour, depth ") + std::to_string(int(depth)));
            Script script;
            script.width = 1000;
            script.bilevel = bilevel;
            script.narrowerBy = {{2, 10}};
            PageCapture now = CapturePage(kPath, depth, Environment(script));
            PageCapture later = CapturePage(kPath, depth, Environment(script), StripDrawing::WhenWritten);
            // The page is moved out first because ReleaseCapture empties the one in the capture.
            // Drawing starts after the release, so the kept strips must not depend on the control
            // or its window.
            CapturedPage taken = later.TakePage();
            ReleaseCapture(later); // the strips outlive the control that gave them
            const RasterImage& drawn = taken.Drawn();
            ASSERT_EQ(drawn.Width(), now.Page().Width());
            ASSERT_EQ(drawn.Height(), now.Page().Height());
            EXPECT_TRUE(std::ranges::equal(drawn.Pixels(), now.Page().Pixels()));
            // The second call has to return the same pixels: drawing happens on the first and must
            // not disturb the result when asked for again.
            EXPECT_TRUE(std::ranges::equal(taken.Drawn().Pixels(), now.Page().Pixels())) << "drawn once";
        }
}

TEST_F(Capture, ControlWithoutTheInterface)
{
    Script script;
    script.noInterface = true;
    EXPECT_EQ(FailureOf(Environment(script)), "Interface not supported");
}

TEST_F(Capture, ControlThatCannotBeCreated)
{
    CaptureEnvironment environment = Environment({});
    // The factory throws before a control exists, so there is no destruction to check. The test
    // therefore uses MessageOf and counts the windows itself, where FailureOf would expect a
    // destroyed control.
    environment.makeControl = [](QWidget*) -> std::unique_ptr<PageControl> { throw Error("Class not registered"); };
    EXPECT_EQ(test::MessageOf([&] { CapturePage(kPath, PixelDepth::Depth24Bit, environment); }), "Class not registered");
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore_);
}

struct ErrorTextCase {
    std::string call;
    ControlStatus status;
    std::string message;
};

void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.call << " -> " << c.message; }

class ControlFailure : public Capture, public testing::WithParamInterface<ErrorTextCase> {};

TEST_P(ControlFailure, EndsTheCaptureWithTheControlsWords)
{
    Script script;
    // The key must be spelt as the scripted control names its calls, for example "get 35";
    // otherwise no failure is raised and the test sees "no failure".
    script.failures[GetParam().call] = GetParam().status;
    EXPECT_EQ(FailureOf(Environment(script)), GetParam().message);
}

// The constant is unsigned because 80041234 does not fit a signed 32-bit number. The cast keeps
// the bits and gives a negative value, which marks a failure; the message prints the same bits as
// eight hexadecimal digits.
constexpr std::int32_t kUnknownCode = std::int32_t(0x80041234u);

// The message is chosen in three steps: the trimmed description, then the system's text for the
// code, then the code itself. Trimming comes first, so " . " counts as no description and the
// out-of-memory text is used.
INSTANTIATE_TEST_SUITE_P(
    Rules, ControlFailure,
    testing::Values(
        // The description loses trailing blanks and full stops, nothing else.
        ErrorTextCase{"LoadPage", {kStatusFail, "Page file damaged. . \t"}, "Page file damaged"},
        ErrorTextCase{"PostLoad", {kStatusFail, "v1.2 failed"}, "v1.2 failed"},
        ErrorTextCase{"Copy", {kStatusFail, "No page. "}, "No page"},
        ErrorTextCase{"get 35", {kStatusFail, "Bad page"}, "Bad page"},
        ErrorTextCase{"get 4", {kStatusFail, "Bad state"}, "Bad state"},
        ErrorTextCase{"get 36", {kStatusFail, "Bad height"}, "Bad height"},
        // No description: the system's text; none either: the code.
        ErrorTextCase{"LoadPage", {kStatusFail, ""}, "Unspecified error"},
        ErrorTextCase{"Copy", {kStatusOutOfMemory, " . "},
                      "Not enough memory resources are available to complete this operation"},
        ErrorTextCase{"get 35", {kUnknownCode, ""}, "OLE error 80041234"},
        ErrorTextCase{"PostLoad", {std::int32_t(0x8000ABCDu), ""}, "OLE error 8000ABCD"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Another program's bitmap must not land in the page.
TEST_F(Capture, ForeignBitmapOnTheClipboardIsNotTaken)
{
    Script script;
    script.width = 960;
    // Strip 3 is held back for four ticks, which leaves the clipboard empty long enough for the
    // foreign bitmap to be put there.
    script.deliverAfterTicks = {{3, 4}};
    // The red image has exactly the size of a strip, 960 / 5 = 192 by 20, so its size alone cannot
    // give it away.
    QImage red(192, 20, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    onPass_ = [&] {
        // The red image is put in only after strip 3 has been requested and while the clipboard is
        // empty, the moment when the capture is waiting for a picture to appear.
        if (!Calls("copy 384").empty() && clipboard_.Image() == std::nullopt)
            clipboard_.PutForeign(red);
    };
    PageCapture capture = CapturePage(kPath, PixelDepth::Depth24Bit, Environment(script));
    const RasterImage& page = capture.Page();
    for (int y = 0; y < page.Height(); ++y)
        for (int x = 384; x < 576; ++x) {
            const std::uint8_t* p = page.Row(y).data() + 3 * x;
            ASSERT_EQ(qRgb(p[2], p[1], p[0]), test::ScriptedPixel(x, y)) << x << "," << y;
        }
}

TEST_F(Capture, PageThatNeverBecomesReadyFailsAfterTheTimeLimit)
{
    Script script;
    script.neverReady = true;
    CaptureEnvironment environment = Environment(script);
    // The limit is shortened to keep the test quick, and the message gives it in seconds, so 30 ms
    // reads as 0.03.
    environment.stallLimit = std::chrono::milliseconds(30);
    EXPECT_EQ(FailureOf(environment), "Gave up waiting for the page of /pages/000001.pdg after 0.03 seconds");
    EXPECT_GT(Calls("await").size(), 1u) << "the wait kept processing events";
}

// The limit is on time without progress: a control that says it is still
// decoding is waited for as long as it takes, and time while the process
// was stopped does not count.
TEST_F(Capture, WaitsLongerThanTheLimitWhileTheControlProgressesOrTheProcessIsStopped)
{
    struct Case {
        const char* name;
        bool reportsProgress;
        std::chrono::milliseconds longestStep; // what one step of a wait may count for
        bool captured;
    };
    // Twelve passes of 10 ms take 120 ms, four times the limit of 30. Reported progress keeps the
    // wait going. With a step counted as at most 2 ms, the twelve add up to 24 and stay under the
    // limit. With neither, the full 10 ms count and the wait ends long before the page is ready.
    const Case cases[] = {
        {"progress reported", true, std::chrono::milliseconds(1000), true},
        {"stopped between steps", false, std::chrono::milliseconds(2), true},
        {"neither", false, std::chrono::milliseconds(1000), false},
    };
    for (const Case& c : cases) {
        Script script;
        script.pollsUntilReady = 12;
        script.reportsProgress = c.reportsProgress;
        CaptureEnvironment environment = Environment(script);
        environment.stallLimit = std::chrono::milliseconds(30);
        environment.longestWaitStep = c.longestStep;
        // Each pass of the wait takes 10 ms: 120 ms before the page is ready.
        scripted_.onPass = [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); };
        const std::string failure = FailureOf(environment);
        // The hook belongs to the fixture, so it is cleared to keep the delay out of whatever runs
        // after this capture.
        scripted_.onPass = nullptr;
        if (c.captured)
            EXPECT_EQ(failure, "no failure") << c.name;
        else
            EXPECT_EQ(failure, "Gave up waiting for the page of /pages/000001.pdg after 0.03 seconds") << c.name;
    }
}

TEST_F(Capture, StripThatNeverArrivesFailsAfterTheTimeLimit)
{
    Script script;
    script.width = 1000;
    // Strips are numbered from 1. At width 1000 the sixth is the remainder from 960 to 1000, so
    // five strips succeed before the wait that fails, and the message names the strip.
    script.neverDeliver = 6;
    CaptureEnvironment environment = Environment(script);
    environment.stallLimit = std::chrono::milliseconds(30);
    EXPECT_EQ(FailureOf(environment), "Gave up waiting for strip 6 of /pages/000001.pdg after 0.03 seconds");
}

TEST_F(Capture, StopRequestEndsALongWaitAsAStop)
{
    Script script;
    script.neverReady = true;
    CaptureEnvironment environment = Environment(script);
    // A stop does not cut a wait short at once: the wait has to have lasted this long first. The
    // request is set before the capture begins, so the 20 ms decide when it ends.
    environment.stopEndsWaitAfter = std::chrono::milliseconds(20);
    stop_ = true;
    try {
        CapturePage(kPath, PixelDepth::Depth24Bit, environment);
        FAIL() << "the wait did not end";
    } catch (const Error& e) {
        // A stop is also thrown as an Error, and this flag is what tells it from a failed page.
        // FailureOf returns only the text, so the exception is caught here.
        EXPECT_TRUE(e.IsStop());
        EXPECT_EQ(std::string(e.what()), "Stopped while waiting for the page of /pages/000001.pdg");
    }
    // A stopped capture must release the control just as a failed one does.
    EXPECT_TRUE(destroyed_);
}

TEST_F(Capture, StopRequestLeavesAShortWaitAlone)
{
    Script script;
    script.pollsUntilReady = 3;
    CaptureEnvironment environment = Environment(script);
    // The three polls finish long before an hour has passed, so the pending stop never ends the
    // wait and the page is captured whole.
    environment.stopEndsWaitAfter = std::chrono::hours(1);
    stop_ = true;
    PageCapture capture = CapturePage(kPath, PixelDepth::Depth24Bit, environment);
    EXPECT_EQ(capture.Page().Width(), 1000) << "a stop takes effect after the file";
}

TEST(ControlErrorMessage, KeepsInnerFullStopsAndOtherText)
{
    // Only the full stop at the end goes. A description made of full stops alone trims to nothing,
    // and the system's text takes its place.
    EXPECT_EQ(ControlErrorMessage({kStatusFail, "a.b.c."}), "a.b.c");
    EXPECT_EQ(ControlErrorMessage({kStatusFail, "...."}), "Unspecified error");
    EXPECT_EQ(ControlErrorMessage({std::int32_t(0x80000001u), ""}), "OLE error 80000001");
}

TEST(PlanStrips, AreAMultipleOf32AndCoverThePage)
{
    for (int width = 1; width <= 2000; ++width) {
        const auto plan = PlanStrips(width, 7);
        ASSERT_FALSE(plan.empty());
        // Five strips of equal width and at most one remainder. Width 161 gives five strips of 32
        // and a sixth of 1.
        EXPECT_LE(plan.size(), 6u);
        std::int32_t covered = 0;
        for (const StripRect& r : plan) {
            // Each strip must begin where the one before it ended, and the last must end at the
            // page width, so no column is missed or copied twice.
            ASSERT_EQ(r.left, covered) << "width " << width;
            ASSERT_GT(r.right, r.left);
            EXPECT_EQ(r.top, 0);
            EXPECT_EQ(r.bottom, 7);
            covered = r.right;
        }
        EXPECT_EQ(covered, width);
        // Pages narrower than 160 are a single strip of their own width, such as 159, which need
        // not be a multiple of 32.
        if (plan.size() >= 5) {
            EXPECT_EQ((plan[0].right - plan[0].left) % 32, 0);
        }
    }
}

} // namespace
} // namespace pdgconv

// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/batch.h"

#include "conversion/batch_fakes.h"

#include "base/error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace pdgconv {
namespace {

using test::FakeList;
using test::FakeWindow;

// Runs a real Batch on the fake list and window. Its converter notes each page, runs the test's
// onConvert_ hook, and hands back a write that runs the test's own write, if there is one, before
// noting the path in written_. Thus converted_ shows what was begun and written_ what was
// finished.
class BatchTest : public testing::Test {
protected:
    BatchTest()
        : batch_(list_, window_, [this](const std::string& path, OutputFormat format, PixelDepth depth) {
              converted_.push_back(path);
              asJpeg_ = format == OutputFormat::Jpeg;
              depths_.push_back(depth);
              EXPECT_TRUE(batch_.IsRunning());
              EXPECT_TRUE(window_.offersStop);
              if (onConvert_)
                  onConvert_(path);
              // Counted after the hook, so a page whose hook throws is not counted, and before
              // writeOf_ is called, so that function sees a count that includes its own file.
              ++conversions_;
              // writeOf_ is called here, during the conversion; just the write it returns is put
              // off. If that write throws, the path never reaches written_.
              return [this, path, write = writeOf_ ? writeOf_(path) : FileWrite{}] {
                  if (write)
                      write();
                  const std::lock_guard lock(writtenMutex_);
                  written_.push_back(path);
              };
          })
    {
        // Tests that expect an empty window log at their end rely on this call logging nothing.
        batch_.FormCreate();
    }

    // Holds after a batch that locked the controls and gave them back. The log must not be empty,
    // as back() needs an entry, and the destination box must be the last thing logged, so a test
    // in which the window closes afterwards cannot use this.
    void ExpectUnlocked()
    {
        EXPECT_FALSE(batch_.IsRunning());
        EXPECT_FALSE(window_.offersStop);
        EXPECT_FALSE(window_.AnyDisabled());
        EXPECT_EQ(window_.log.back(), "enable destinationEdit");
    }

    FakeList list_{5};
    FakeWindow window_;
    std::vector<std::string> converted_;
    std::vector<PixelDepth> depths_;
    bool asJpeg_ = false;
    std::function<void(const std::string&)> onConvert_;
    // The writing of a file, before it counts as written; on the batch's writer thread.
    std::function<FileWrite(const std::string&)> writeOf_;
    // Atomic because a write running on the writer thread can read it while the next conversion
    // raises it.
    std::atomic<int> conversions_{0};
    std::mutex writtenMutex_;
    std::vector<std::string> written_;
    // Declared last so that the list, the window and the members its converter uses are built
    // before it and destroyed after it.
    Batch batch_;
};

// The progress counts selected items, not list positions: with 1 and 3 selected out of five, item
// 3 is "1 of 2" and item 1 is "2 of 2". Items that went through lose their selection.
TEST_F(BatchTest, ConvertsTheSelectionFromTheLastItemUp)
{
    list_.SetSelected(1, true);
    list_.SetSelected(3, true);
    batch_.ConvertSelected();
    EXPECT_EQ(converted_, (std::vector<std::string>{"/pages/3.pdg", "/pages/1.pdg"}));
    EXPECT_TRUE(list_.Selected().empty());
    EXPECT_EQ(window_.progress, (std::vector<std::string>{"1 of 2", "2 of 2", "cleared"}));
    ExpectUnlocked();
}

TEST_F(BatchTest, LocksAndUnlocksInTheirOrders)
{
    list_.SetSelected(2, true);
    batch_.ConvertSelected();
    // The unlocking order is not the locking order: Remove All comes back before Add, and the
    // destination box, locked tenth, comes back last. With one file there is one "events" entry,
    // between the two halves.
    const std::vector<std::string> expected = {
        "disable outputFormatGroup", "disable bitFormatGroup", "disable convertAllButton", "disable addButton", "disable removeButton",
        "disable removeAllButton", "disable convertSelectedButton", "disable pickDestinationButton", "disable qualitySlider", "disable destinationEdit",
        "disable qualityEdit", "disable thresholdBox", "busy", "offer Stop",
        "events", // after the file
        "offer Exit", "idle",
        "enable outputFormatGroup", "enable bitFormatGroup", "enable convertAllButton", "enable removeAllButton", "enable addButton",
        "enable removeButton", "enable convertSelectedButton", "enable pickDestinationButton", "enable qualitySlider", "enable qualityEdit", "enable thresholdBox", "enable destinationEdit"};
    EXPECT_EQ(window_.log, expected);
}

// The window's enabling rule leaves the locked controls alone only while
// the batch runs: it must run from the first lock to the last unlock.
TEST_F(BatchTest, RunsWhileItLocksAndUnlocks)
{
    int calls = 0;
    window_.onControl = [&] {
        ++calls;
        EXPECT_TRUE(batch_.IsRunning());
    };
    list_.SetSelected(0, true);
    batch_.ConvertSelected();
    // Twelve controls, each locked once and unlocked once.
    EXPECT_EQ(calls, 24);
    EXPECT_FALSE(batch_.IsRunning());
}

TEST_F(BatchTest, StopDuringAFileEndsTheBatchAfterIt)
{
    list_.SetSelected(1, true);
    list_.SetSelected(3, true);
    onConvert_ = [&](const std::string& path) {
        if (path == "/pages/3.pdg")
            batch_.ExitOrStop(); // the user presses Stop meanwhile
    };
    batch_.ConvertSelected();
    EXPECT_EQ(converted_, std::vector<std::string>{"/pages/3.pdg"}) << "item 3 is still converted";
    EXPECT_EQ(written_, std::vector<std::string>{"/pages/3.pdg"}) << "and written before the batch ends";
    // Item 3 stays selected although its file was written, so a stopped batch leaves the selection
    // as it stood.
    EXPECT_EQ(list_.Selected(), (std::set<int>{1, 3}));
    EXPECT_TRUE(window_.messages.empty());
    ExpectUnlocked();
}

// Item 4 goes through and is deselected, item 2 throws, and item 0 is never begun. The error has
// to reach the caller, but only after the controls are unlocked and the progress is cleared.
TEST_F(BatchTest, FailureLeavesTheFailingAndUnreachedItemsSelected)
{
    for (int i : {0, 2, 4})
        list_.SetSelected(i, true);
    onConvert_ = [](const std::string& path) {
        if (path == "/pages/2.pdg")
            throw Error("Cannot create file /out/2.bmp");
    };
    try {
        batch_.ConvertSelected();
        FAIL() << "the failure did not go on";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Cannot create file /out/2.bmp");
    }
    EXPECT_EQ(converted_, (std::vector<std::string>{"/pages/4.pdg", "/pages/2.pdg"}));
    EXPECT_EQ(list_.Selected(), (std::set<int>{0, 2}));
    // "2 of 3" is there because the progress is shown before the page is converted, so a failing
    // page is counted too.
    EXPECT_EQ(window_.progress, (std::vector<std::string>{"1 of 3", "2 of 3", "cleared"})) << "the window's title is restored";
    ExpectUnlocked();
}

// A file is written while the next page is converted: each write here
// waits for the next conversion to begin, which a batch that wrote each file
// before the next would never do.
TEST_F(BatchTest, WritesEachFileWhileTheNextPageIsConverted)
{
    for (int i : {0, 1, 3, 4})
        list_.SetSelected(i, true);
    std::vector<bool> overlapped(4);
    writeOf_ = [&](const std::string&) -> FileWrite {
        // The count already includes this file: during the first it is 1, so n is 0.
        const int n = conversions_ - 1; // this file's number, from 0
        // n is captured by value because the write runs after this function has returned; a
        // reference to it would dangle.
        return [&, n] {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            // File n waits until the count passes n + 1, so file 0 waits for a count of 2. The
            // last file, n = 3, has no page after it and does not wait. The time limit turns a
            // batch that writes strictly in turn into a failed check instead of a hang.
            while (n < 3 && conversions_ <= n + 1 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Asked again because the loop may also have ended at the time limit.
            overlapped[std::size_t(n)] = n == 3 || conversions_ > n + 1;
        };
    };
    batch_.ConvertSelected();
    EXPECT_EQ(written_, (std::vector<std::string>{"/pages/4.pdg", "/pages/3.pdg", "/pages/1.pdg", "/pages/0.pdg"}));
    EXPECT_EQ(overlapped, std::vector<bool>(4, true));
    EXPECT_TRUE(list_.Selected().empty());
    ExpectUnlocked();
}

// A file that cannot be written ends the batch at that file, whether or not
// the page converted meanwhile failed too; that page is not written, and
// both stay selected.
TEST_F(BatchTest, AFileThatCannotBeWrittenEndsTheBatchThere)
{
    for (const bool nextFails : {false, true}) {
        SCOPED_TRACE(nextFails ? "the next page fails too" : "the next page converts");
        // Assigns to the same object the batch already works on, so the second round starts with
        // fresh items and no selection.
        list_ = FakeList(5);
        converted_.clear();
        written_.clear();
        for (int i : {0, 2, 4})
            list_.SetSelected(i, true);
        writeOf_ = [](const std::string& path) -> FileWrite {
            if (path != "/pages/4.pdg")
                return {};
            return [] { throw Error("Cannot write /out/4.bmp: No space left on device"); };
        };
        onConvert_ = [&](const std::string& path) {
            if (nextFails && path == "/pages/2.pdg")
                throw Error("Cannot create file /out/2.bmp");
        };
        try {
            batch_.ConvertSelected();
            // Does not return from the test as FAIL() would, so the second round still runs.
            ADD_FAILURE() << "the failure did not go on";
        } catch (const Error& e) {
            // The write's error is the one that comes out in both rounds, even when page 2 has
            // thrown an error of its own, because file 4 comes first in the batch.
            EXPECT_STREQ(e.what(), "Cannot write /out/4.bmp: No space left on device");
        }
        EXPECT_EQ(converted_, (std::vector<std::string>{"/pages/4.pdg", "/pages/2.pdg"}));
        // Page 4's write threw before its path was noted, and page 2's write, where there was one,
        // must not have run.
        EXPECT_TRUE(written_.empty());
        // Item 4 was converted but stays selected, so an item is deselected for its written file
        // and not for its conversion.
        EXPECT_EQ(list_.Selected(), (std::set<int>{0, 2, 4}));
        ExpectUnlocked();
    }
}

// A stop that ended a stalled wait: that file is not written, and it is a
// stop, not a failure.
TEST_F(BatchTest, StopThatEndedAStalledWaitIsNoError)
{
    for (int i : {1, 3})
        list_.SetSelected(i, true);
    // The kind is what sets this apart from a failure: an Error without it, thrown from the same
    // place, goes on to the caller.
    onConvert_ = [&](const std::string&) { throw Error("Stopped while waiting for the page", Error::Kind::Stopped); };
    EXPECT_NO_THROW(batch_.ConvertSelected());
    EXPECT_EQ(converted_.size(), 1u);
    EXPECT_EQ(list_.Selected(), (std::set<int>{1, 3}));
    ExpectUnlocked();
}

TEST_F(BatchTest, DestinationThatCannotBeCreated)
{
    test::TempDir dir;
    const std::string file = dir / "file";
    // A regular file stands where a parent folder is needed, so creating "sub" below it fails with
    // "Not a directory".
    test::WriteBytes(file, {1});
    // The message checked below holds the path without these blanks, so the text is trimmed before
    // use.
    window_.destination = "  " + file + "/sub  ";
    batch_.ConvertAll();
    EXPECT_EQ(window_.messages, std::vector<std::string>{"Cannot create the folder " + file + "/sub: Not a directory"});
    EXPECT_TRUE(converted_.empty());
    EXPECT_EQ(list_.Selected(), (std::set<int>{0, 1, 2, 3, 4})) << "Convert All selected every item";
    // The folder is tried before anything is locked, so there is nothing to undo when it fails.
    EXPECT_TRUE(window_.log.empty()) << "nothing was locked";
}

TEST_F(BatchTest, DestinationIsCreatedWithItsParents)
{
    test::TempDir dir;
    window_.destination = dir / "a/b/c";
    list_.SetSelected(0, true);
    batch_.ConvertSelected();
    EXPECT_TRUE(test::Exists(dir / "a/b/c"));
    EXPECT_EQ(converted_.size(), 1u);
}

// Text that trims to nothing counts as no destination: the batch still runs, and no folder error
// is shown.
TEST_F(BatchTest, DestinationOfBlanksCreatesNothingAndSaysNothing)
{
    window_.destination = " \t  ";
    list_.SetSelected(0, true);
    batch_.ConvertSelected();
    EXPECT_TRUE(window_.messages.empty());
    EXPECT_EQ(converted_.size(), 1u);
}

TEST_F(BatchTest, BitFormatSetsTheBmpDepthAndAJpegBatchLeavesIt)
{
    // The selection is made anew before each batch here, since a batch that succeeds clears it and
    // the next would have nothing to do.
    list_.SetSelected(0, true);
    window_.bitFormat = 1;
    batch_.ConvertSelected();
    EXPECT_EQ(batch_.BmpDepth(), PixelDepth::Depth256Color);
    EXPECT_EQ(depths_.back(), PixelDepth::Depth256Color);
    EXPECT_FALSE(asJpeg_);

    window_.outputFormat = 1;
    // A different depth from the first batch's, so the check would notice if the JPEG batch took
    // it over.
    window_.bitFormat = 2;
    list_.SetSelected(0, true);
    batch_.ConvertSelected();
    EXPECT_TRUE(asJpeg_);
    EXPECT_EQ(batch_.BmpDepth(), PixelDepth::Depth256Color) << "left as the last BMP batch set it";

    window_.outputFormat = 0;
    window_.bitFormat = 7; // no such entry: unchanged
    list_.SetSelected(0, true);
    batch_.ConvertSelected();
    EXPECT_EQ(batch_.BmpDepth(), PixelDepth::Depth256Color);
    window_.bitFormat = 2;
    list_.SetSelected(0, true);
    batch_.ConvertSelected();
    EXPECT_EQ(depths_.back(), PixelDepth::Depth24Bit) << "set before the first file";
}

TEST_F(BatchTest, NothingSelectedOrEmptyListDoesNothing)
{
    batch_.ConvertSelected();
    FakeList empty(0);
    // Shares the fixture's window, so the checks below cover both batches: one with items but no
    // selection, one with no items at all.
    Batch other(empty, window_, [&](const std::string&, OutputFormat, PixelDepth) {
        ADD_FAILURE();
        return FileWrite{};
    });
    other.ConvertAll();
    EXPECT_TRUE(window_.log.empty());
    EXPECT_TRUE(window_.messages.empty());
    EXPECT_TRUE(converted_.empty());
}

TEST_F(BatchTest, SelectionChangedDuringTheBatchCountsForItemsNotYetReached)
{
    list_.SetSelected(4, true);
    list_.SetSelected(2, true);
    onConvert_ = [&](const std::string& path) {
        if (path == "/pages/4.pdg") {
            list_.SetSelected(2, false); // the user changes the selection meanwhile
            list_.SetSelected(0, true);
            // It gets index 5 while the walk goes down from 4, so it is never reached and stays
            // selected. Item 2, deselected in time, is skipped, and item 0 is taken.
            list_.items.push_back({"/pages/new.pdg", true}); // added during the batch
        }
    };
    batch_.ConvertSelected();
    EXPECT_EQ(converted_, (std::vector<std::string>{"/pages/4.pdg", "/pages/0.pdg"}));
    EXPECT_TRUE(list_.IsSelected(5)) << "items added meanwhile lie beyond the walk";
}

TEST_F(BatchTest, ExitButtonClosesWhenIdle)
{
    batch_.ExitOrStop();
    EXPECT_EQ(window_.closes, 1);
    // With no batch running, the button must not leave a stop request behind.
    EXPECT_FALSE(batch_.StopRequested());
}

TEST_F(BatchTest, ClosingTheWindowDuringABatchStopsItThenCloses)
{
    for (int i : {1, 2, 3})
        list_.SetSelected(i, true);
    onConvert_ = [&](const std::string& path) {
        if (path == "/pages/3.pdg") {
            // Asking is enough to stop the batch: the answer is no while it runs, items 2 and 1
            // are not converted, and the batch closes the window itself at its end.
            EXPECT_FALSE(batch_.MayClose()); // the close box, Alt+F4
        }
    };
    batch_.ConvertSelected();
    EXPECT_EQ(converted_, std::vector<std::string>{"/pages/3.pdg"});
    EXPECT_EQ(window_.closes, 1) << "closed once the batch had ended";
    EXPECT_FALSE(batch_.IsRunning());
    EXPECT_TRUE(batch_.MayClose());
}

TEST_F(BatchTest, StopRequestIsClearedWhenABatchStarts)
{
    list_.SetSelected(0, true);
    list_.SetSelected(1, true);
    onConvert_ = [&](const std::string&) { batch_.ExitOrStop(); };
    batch_.ConvertSelected();
    // The request outlives the batch it stopped, so the next batch has to clear it at its start or
    // it would stop early as well.
    EXPECT_TRUE(batch_.StopRequested());
    onConvert_ = nullptr;
    batch_.ConvertSelected();
    EXPECT_FALSE(batch_.StopRequested());
    // Both items were still selected after the stop, so the second batch converts them both.
    EXPECT_TRUE(list_.Selected().empty());
}

} // namespace
} // namespace pdgconv

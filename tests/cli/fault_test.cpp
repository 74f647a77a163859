// SPDX-License-Identifier: GPL-3.0-or-later
// pdgconv-cli over books in which one page or the destination is bad: with
// --keep-going every other page is converted and the failure is listed, and
// nothing already written is harmed.

#include "cli/cli_run.h"
#include "cli/display.h"
#include "fixtures/books.h"
#include "support/bmp_reader.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace pdgconv {
namespace {

using test::CliRun;
using test::FaultyBook;
using test::PageFault;
using test::RunCli;
using test::TempDir;

// Holds no state of its own: the suite instantiation below runs the test body once per fault, and
// GetParam() hands over the current one.
class CliPageFault : public testing::TestWithParam<PageFault> {};

TEST_P(CliPageFault, EveryOtherPageIsConvertedAndTheFailureListed)
{
    const PageFault& fault = GetParam();
    TempDir dir;
    // One job, which is handed the third page only once the second is done:
    // time enough to remove it once the run has listed it.
    const FaultyBook book(dir / "book", fault, fault.deletedAfterListing);
    std::vector<std::string> args = {"--jobs", "1", "--keep-going", "--dest", dir / "out"};
    // The book is given either as single page paths or as one folder, so the fault meets the way
    // of listing it was made for.
    if (fault.ListedByPath())
        args.insert(args.end(), book.Pages().begin(), book.Pages().end());
    else
        args.push_back(book.Folder());
    test::CliRunOptions options;
    // Permission bits do not stop a process with capabilities that override them, as root has, so
    // the unreadable folder would be read after all unless the run drops them.
    options.withoutFileCapabilities = fault.effect == test::FaultEffect::FolderUnreadable;
    if (fault.deletedAfterListing)
        options.onErrLine = [&](const std::string& line, int) {
            // Matches only at the start of the line. The first progress line proves that listing
            // is over, while the bad page has not yet been opened.
            if (line.rfind("[1/5]", 0) == 0)
                std::filesystem::remove(book.BadPage());
        };

    const CliRun run = RunCli(args, options);

    const std::string bad = cli::ForTerminal(book.BadPage()); // as diagnostics show names
    const auto lines = run.ErrLines();
    // True for exactly one matching line, so a failure reported twice fails as well as one not
    // reported. The reason is searched for only after the prefix, so the same words inside the
    // page's path do not count.
    const auto listedOnce = [&](const std::string& prefix) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                   return l.rfind(prefix, 0) == 0 && l.size() > prefix.size() &&
                          l.find(fault.reason, prefix.size()) != std::string::npos;
               }) == 1;
    };
    switch (fault.effect) {
    case test::FaultEffect::PageFails:
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(listedOnce("Cannot read the page " + bad + ": "))
            << "the failure, naming the page once, with its reason, listed once:\n"
            << run.err;
        break;
    case test::FaultEffect::FolderUnreadable:
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(listedOnce("Cannot read the folder " + bad + ": ")) << run.err;
        break;
    case test::FaultEffect::NoFault:
        EXPECT_EQ(run.status, 0) << run.err;
        break;
    }
    // Compares the whole list of files, so an output for the bad page or a leftover temporary file
    // fails here as much as a missing page.
    EXPECT_EQ(test::Files(dir / "out"), book.GoodOutputs(".bmp")) << "nothing half-written, nothing left over";
    for (const std::string& name : book.GoodOutputs(".bmp"))
        test::ExpectWholeBmpFile(dir / ("out/" + name), 1);
}

// The fault's name becomes part of the test name, so names must be unique and hold only letters,
// digits and underscores, as GoogleTest demands.
INSTANTIATE_TEST_SUITE_P(EveryFault, CliPageFault, testing::ValuesIn(test::PageFaults()),
                         [](const testing::TestParamInfo<PageFault>& info) { return info.param.name; });

// GoogleTest builds a new fixture for each test, so every test starts with its own five-page book
// and no "out" yet.
class CliDestinationFault : public testing::Test {
protected:
    CliDestinationFault() { test::MakeBook(dir_ / "book", 5); }
    // The five zeros are fixed, so this gives six digits for pages 1 to 9 only: 3 becomes
    // 000003.bmp, but 10 would become 0000010.bmp.
    std::string Out(int page) const { return dir_ / ("out/00000" + std::to_string(page) + ".bmp"); }
    std::string Page(int page) const { return dir_ / ("book/00000" + std::to_string(page) + ".pdg"); }

    TempDir dir_;
};

TEST_F(CliDestinationFault, FullDiskKeepsTheOldFilesAndSaysSo)
{
    std::vector<std::string> names;
    // Bare file names in page order, so page i is names[i - 1] in the checks below.
    for (int i = 1; i <= 5; ++i)
        names.push_back(std::filesystem::path(Out(i)).filename());
    // Room for two and a half 24-bit pages.
    const test::FillingDestination out(dir_ / "out", names, test::kBookPage24BitBytes * 5 / 2);
    if (!out.Available())
        GTEST_SKIP() << out.WhyNot();

    // One job keeps the pages in order: 1 and 2 use two pages' worth of room, and 3 runs out
    // halfway. The 24 bits must match the page size the room was reckoned from.
    const CliRun run = RunCli({"--jobs", "1", "--keep-going", "--bits", "24", "--dest", dir_ / "out", dir_ / "book"});

    EXPECT_EQ(run.status, 1);
    // Pages 4 and 5 must fail too, each with its own line, since the run goes on after page 3.
    for (int i = 3; i <= 5; ++i) {
        EXPECT_TRUE(run.HasErrLine(Page(i) + ": Stream write error: the disk is full")) << run.err;
        EXPECT_EQ(test::ReadBytes(Out(i)), test::FillingDestination::OldBytes(names[std::size_t(i - 1)]))
            << "old file " << i << " kept byte for byte";
    }
    test::ExpectWholeBmpFile(Out(1), 24);
    test::ExpectWholeBmpFile(Out(2), 24);
    EXPECT_EQ(test::Files(dir_ / "out"), names) << "no temporary file left";
}

TEST_F(CliDestinationFault, ReadOnlyDestination)
{
    std::filesystem::create_directories(dir_ / "out");
    // 0555 leaves reading and searching but takes the write bit from everyone, the owner included.
    ASSERT_EQ(chmod((dir_ / "out").c_str(), 0555), 0);
    test::CliRunOptions asAnyUser;
    asAnyUser.withoutFileCapabilities = true;
    const CliRun run = RunCli({"--jobs", "1", "--keep-going", "--dest", dir_ / "out", dir_ / "book"}, asAnyUser);
    // Status 2 means the run was refused as a whole; single pages failing under --keep-going give
    // 1, as in the tests above and below.
    EXPECT_EQ(run.status, 2) << "a destination that cannot be written is refused before the first page";
    EXPECT_EQ(run.err, "pdgconv-cli: Cannot write into the folder " + (dir_ / "out") + ": Permission denied\n");
    EXPECT_TRUE(test::Files(dir_ / "out").empty());
}

TEST_F(CliDestinationFault, DestinationThatIsAFile)
{
    test::WriteBytes(dir_ / "out", {'x'});
    const CliRun run = RunCli({"--dest", dir_ / "out", dir_ / "book"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "pdgconv-cli: Cannot create the folder " + (dir_ / "out") + ": Not a directory\n");
    // The single byte written before the run must still be there, so the file was neither replaced
    // nor emptied.
    EXPECT_EQ(test::ReadBytes(dir_ / "out"), std::vector<std::uint8_t>{'x'});
}

TEST_F(CliDestinationFault, OutputNameTakenByAFolder)
{
    // Creates "out" as well, as the parent of the folder that takes page 3's name.
    std::filesystem::create_directories(Out(3));
    const CliRun run = RunCli({"--jobs", "1", "--keep-going", "--dest", dir_ / "out", dir_ / "book"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.HasErrLine(Page(3) + ": Cannot create file " + Out(3) + ": Is a directory")) << run.err;
    EXPECT_TRUE(std::filesystem::is_directory(Out(3))) << "the folder is left as it was";
    // The folder 000003.bmp still exists but is not expected in this list; the check above covers
    // it.
    EXPECT_EQ(test::Files(dir_ / "out"), (std::vector<std::string>{"000001.bmp", "000002.bmp", "000004.bmp", "000005.bmp"}));
    for (int i : {1, 2, 4, 5})
        test::ExpectWholeBmpFile(Out(i), 1);
}

} // namespace
} // namespace pdgconv

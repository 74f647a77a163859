// SPDX-License-Identifier: GPL-3.0-or-later
// pdgconv-cli run as a user runs it: options, exit statuses, outputs.

#include "cli/cli_run.h"
#include "conversion/output_format.h"
#include "fixtures/books.h"
#include "fixtures/page_files.h"
#include "fixtures/wild_pages.h"
#include "support/bmp_reader.h"
#include "support/jpeg_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>

namespace pdgconv {
namespace {

using test::CliRun;
using test::Files;
using test::MakeBook;
using test::RunCli;
using test::TempDir;

// The tests that convert make a temporary folder of page files, run the real program over it with
// RunCli, and check its exit status, what it said and what it left on disk. Status 0 is success, 1
// a run in which something failed, 2 a command line or destination that was refused, and 130 an
// interrupted run. RunCli moves the summary line out of err, so comparisons with err or ErrLines()
// do not see it. Where the order of lines or the point at which a run stops matters, the test
// passes --jobs 1, as several jobs may finish in another order.
TEST(Cli, HelpAndVersion)
{
    const CliRun help = RunCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: pdgconv-cli [OPTIONS] PATH..."), std::string::npos);
    for (const char* option : {"--format", "--bits", "--threshold", "--quality", "--dest", "--keep-tree", "--jobs", "--keep-going", "--quiet"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    const CliRun version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    // Searching backwards from 0 can match only at the very start, so this asks whether the output
    // begins with the name.
    EXPECT_EQ(version.out.rfind("pdgconv-cli ", 0), 0u);
}

// The lists of formats kept outside the code, for the shell's completion and
// the manual page, are the formats table's, in its order.
TEST(Cli, EveryListOfFormatsIsTheTables)
{
    std::vector<std::string> names;
    for (const OutputFormatInfo& info : OutputFormats())
        names.emplace_back(info.name);
    // Paths are taken from the source folder, so the lists checked are those kept in the source
    // tree.
    const auto text = [](const std::string& path) {
        const std::vector<std::uint8_t> bytes = test::ReadBytes(std::string(PDGCONV_SOURCE_DIR) + "/" + path);
        return std::string(bytes.begin(), bytes.end());
    };
    const auto words = [](const std::string& line, const std::string& separator) {
        std::vector<std::string> found;
        // With find's npos cut down to the line's length, the last word is taken like the others
        // and `at` then lands past the end. "bmp jpg" split at " " gives words at 0 and 4, then
        // `at` is 8, beyond 7. A separator at the very end would give one more, empty word and
        // fail the comparison.
        for (std::size_t at = 0; at <= line.size();) {
            const std::size_t end = std::min(line.find(separator, at), line.size());
            found.push_back(line.substr(at, end - at));
            at = end + separator.size();
        }
        return found;
    };
    struct List {
        const char* file;
        std::string before; // what comes just before the list
        char end;           // what ends it
        std::string between;
    };
    const List lists[] = {
        {"packaging/pdgconv-cli.bash-completion", "--format) COMPREPLY=($(compgen -W '", '\'', " "},
        {"packaging/man/pdgconv-cli.1.in", ".BR \\-\\-format \" \" ", '\n', " | "},
    };
    for (const List& list : lists) {
        const std::string all = text(list.file);
        const std::size_t at = all.find(list.before);
        // Must stop the test here: the offsets below are counted from `at` and mean nothing when
        // the text before the list was not found.
        ASSERT_NE(at, std::string::npos) << list.file;
        const std::size_t from = at + list.before.size();
        // The whole list is compared at once, so a name that is missing, added or out of order
        // fails.
        EXPECT_EQ(words(all.substr(from, all.find(list.end, from) - from), list.between), names) << list.file;
    }
}

TEST(Cli, BadUsageExitsWithTwoAndSaysWhy)
{
    // The arguments, then the message without the program's name. An option that needs a value
    // takes the next word whatever it is: in "--jobs x" the x is a bad number, not a PATH. A value
    // must be right as a whole, so "50 " and "+50" are refused although a number could be read
    // from them.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "no PATH given"},
        {{"--frobnicate", "x"}, "unknown option --frobnicate"},
        {{"--format", "gif", "x"}, "--format is bmp, jpg, png, tiff or pdf, not 'gif'"},
        {{"--format", "jpg", "--book", "x"}, "--book needs a format that makes books: tiff or pdf"},
        {{"--format", "pdf", "--bits", "24", "--quality", "80", "x"},
         "--format pdf takes --bits, or --quality for gray JPEG pages, not both"},
        {{"--format", "pdf", "--quality", "80", "--threshold", "100", "x"},
         "--threshold applies only to monochrome BMP, PNG, TIFF and PDF files (--bits mono)"},
        {{"--format", "tiff", "--book=../up", "x"}, "--book=NAME is a file name without '/', not '../up'"},
        {{"--format", "pdf", "--book=", "x"}, "--book=NAME is a file name without '/', not ''"},
        {{"--format", "pdf", "x"}, "x is not a folder: pages named one by one make a book with --book=NAME"},
        {{"--bits", "16", "x"}, "--bits is mono, 256, 24, gray or page, not '16'"},
        {{"--bits", "page", "x"}, "--bits page applies only to png, tiff or pdf files"},
        {{"--format", "tiff", "--bits", "gray", "--threshold", "auto", "x"},
         "--threshold applies only to monochrome BMP, PNG, TIFF and PDF files (--bits mono)"},
        {{"--quality", "abc", "x"}, "--quality is a whole number from 1 to 100, not 'abc'"},
        {{"--quality=50 ", "x"}, "--quality is a whole number from 1 to 100, not '50 '"},
        {{"--quality", "0", "x"}, "--quality is a whole number from 1 to 100, not '0'"},
        {{"--quality", "101", "x"}, "--quality is a whole number from 1 to 100, not '101'"},
        {{"--quality", "$0A", "x"}, "--quality is a whole number from 1 to 100, not '$0A'"},
        {{"--quality", "+50", "x"}, "--quality is a whole number from 1 to 100, not '+50'"},
        {{"--quality=", "x"}, "--quality is a whole number from 1 to 100, not ''"},
        {{"--jobs", "0", "x"}, "--jobs is a number from 1 to 1024, not '0'"},
        {{"--jobs", "x"}, "--jobs is a number from 1 to 1024, not 'x'"},
        {{"--dest"}, "option --dest needs a value"},
        {{"--keep-tree", "x"}, "--keep-tree needs --dest"},
        {{"--quiet=yes", "x"}, "option --quiet takes no value"},
        {{"--threshold", "0", "x"}, "--threshold is a gray level from 1 to 254 or auto, not '0'"},
        {{"--threshold", "255", "x"}, "--threshold is a gray level from 1 to 254 or auto, not '255'"},
        {{"--threshold", "Auto", "x"}, "--threshold is a gray level from 1 to 254 or auto, not 'Auto'"},
        {{"--threshold=", "x"}, "--threshold is a gray level from 1 to 254 or auto, not ''"},
        {{"--threshold", "128", "--bits", "24", "x"}, "--threshold applies only to monochrome BMP, PNG, TIFF and PDF files (--bits mono)"},
        {{"--bits", "256", "--threshold", "auto", "x"}, "--threshold applies only to monochrome BMP, PNG, TIFF and PDF files (--bits mono)"},
        {{"--format", "jpg", "--threshold", "auto", "x"}, "--threshold applies only to monochrome BMP, PNG, TIFF and PDF files (--bits mono)"},
        // An option that does nothing with the format chosen: one rule for all.
        {{"--quality", "80", "x"}, "--quality applies only to jpg or pdf files"},
        {{"--format", "tiff", "--quality", "80", "x"}, "--quality applies only to jpg or pdf files"},
        {{"--format", "jpg", "--bits", "24", "x"}, "--bits applies only to bmp, png, tiff or pdf files"},
        {{"--format", "jpeg2000", "x"}, "--format is bmp, jpg, png, tiff or pdf, not 'jpeg2000'"},
    };
    for (const auto& [args, message] : cases) {
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, 2) << message;
        // The name before the message and the newline after it pin the line's full text, while
        // other lines may stand around it.
        EXPECT_NE(run.err.find("pdgconv-cli: " + message + "\n"), std::string::npos) << run.err;
    }
}

// The formats' names in any case, jpeg and tif as the other names of jpg
// and tiff, and -q for --quiet.
TEST(Cli, TakesTheNamesBookToolsTake)
{
    TempDir dir;
    MakeBook(dir / "book", 1);
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"--format", "JPEG"}, "out1/000001.jpg"}, {{"--format", "tif"}, "out2/000001.tif"},
        {{"--format", "Png", "-q"}, "out3/000001.png"}};
    // Numbers the output folders, and must keep step with the table, whose paths name out1, out2
    // and out3 in that order. The third case is the one with -q.
    int n = 0;
    for (const auto& [args, output] : cases) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--dest", dir / ("out" + std::to_string(++n)), dir / "book"});
        const CliRun run = RunCli(all);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::filesystem::exists(dir / output)) << output;
        if (n == 3) {
            EXPECT_TRUE(run.err.empty() && run.summary.empty()) << "quiet: " << run.err << run.summary;
        }
    }
}

TEST(Cli, EachFormatAndBitFormat)
{
    TempDir dir;
    MakeBook(dir / "book", 2);
    // With no option the output is a BMP of 1 bit a pixel, the same as with --bits mono. All four
    // runs write to the same folder, so each has to replace the files of the one before for its
    // own bit count to be found.
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 1}, {{"--bits", "mono"}, 1}, {{"--bits", "256"}, 8}, {{"--bits=24"}, 24}};
    for (const auto& [args, bits] : cases) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--dest", dir / "out", dir / "book"});
        ASSERT_EQ(RunCli(all).status, 0);
        EXPECT_EQ(test::ReadBmpFile(dir / "out/000002.bmp").bitCount, bits);
    }
    ASSERT_EQ(RunCli({"--format", "jpg", "--quality", "90", "--dest", dir / "q90", dir / "book"}).status, 0);
    ASSERT_EQ(RunCli({"--format=jpg", "--quality=10", "--dest", dir / "q10", dir / "book"}).status, 0);
    const auto high = test::ReadBytes(dir / "q90/000001.jpg"), low = test::ReadBytes(dir / "q10/000001.jpg");
    // The pages come out as gray JPEGs, with one component rather than three.
    EXPECT_EQ(test::DecodeJpeg(high).components, 1);
    EXPECT_GT(high.size(), low.size()) << "quality 90 keeps more than quality 10";
}

// A scan on off-white paper: by the designed rule no pixel is white; with a
// threshold, or one found for the page, the paper is white and the text black.
TEST(Cli, ThresholdMakesAnOffWhiteScanWhiteWithBlackText)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "scan");
    // The width is no multiple of 8: 203 is 25 * 8 + 3, so the last byte in use of each 1-bit row
    // holds only 3 pixels.
    QImage page(203, 60, QImage::Format_Grayscale8);
    page.fill(250);
    // Bars 5 pixels wide in rows 20 to 39: x from 0 to 4 is text, 5 to 9 is paper, and so on.
    const auto isText = [](int x, int y) { return y >= 20 && y < 40 && (x / 5) % 2 == 0; };
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (isText(x, y))
                page.scanLine(y)[x] = 30;
    // PNG data under the name .pdg: the program has to know the page by its content.
    test::WriteFile(dir / "scan/page.pdg", test::EncodeWithQt(page, "PNG"));

    // Gives the count of white pixels and the count of wrong ones. In the output 1 is white, so a
    // pixel is wrong when it is 1 on text or 0 on paper.
    const auto whiteAndText = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"--dest", dir / "out", dir / "scan/page.pdg"});
        const CliRun run = RunCli(all);
        EXPECT_EQ(run.status, 0) << run.err;
        const test::BmpFile bmp = test::ExpectWholeBmpFile(dir / "out/page.bmp", 1);
        int white = 0, wrong = 0;
        for (int y = 0; y < bmp.height; ++y)
            for (int x = 0; x < bmp.width; ++x) {
                white += int(bmp.Pixel(x, y));
                wrong += int(bmp.Pixel(x, y) == (isText(x, y) ? 1u : 0u));
            }
        return std::pair{white, wrong};
    };
    EXPECT_EQ(whiteAndText({}).first, 0) << "only pure white is white by default";
    // A gray at the threshold is white already: with 250 the paper, at 250, turns white, and the
    // text, at 30, black. One wrong pixel anywhere fails the case.
    for (const char* threshold : {"auto", "200", "250"})
        EXPECT_EQ(whiteAndText({"--threshold", threshold}).second, 0) << threshold;
    // One level higher the paper, at 250, falls below the threshold and the whole page is black.
    EXPECT_EQ(whiteAndText({"--bits", "mono", "--threshold=251"}).first, 0) << "above the paper's level";
}

TEST(Cli, FilesOfAFolderInTheOrderAddFolderFindsThem)
{
    TempDir dir;
    // Made out of order on purpose. The program is to take a folder's own files first, then its
    // subfolders with A before b, and to pass over the hidden one, which leaves 4 of the 5 pages.
    MakeBook(dir / "book/b", 1);
    MakeBook(dir / "book/A", 2);
    MakeBook(dir / "book", 1);
    MakeBook(dir / "book/.hidden", 1);
    // --keep-tree is needed here: without it the three files named 000001.pdg would all go to one
    // output, which the program refuses.
    const CliRun run = RunCli({"--jobs", "1", "--dest", dir / "out", "--keep-tree", dir / "book"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> expected = {
        "[1/4] " + (dir / "book/000001.pdg") + " -> " + (dir / "out/000001.bmp"),
        "[2/4] " + (dir / "book/A/000001.pdg") + " -> " + (dir / "out/A/000001.bmp"),
        "[3/4] " + (dir / "book/A/000002.pdg") + " -> " + (dir / "out/A/000002.bmp"),
        "[4/4] " + (dir / "book/b/000001.pdg") + " -> " + (dir / "out/b/000001.bmp"),
        test::GraysLostLine(4),
    };
    EXPECT_EQ(run.ErrLines(), expected);
    EXPECT_EQ(Files(dir / "out"), (std::vector<std::string>{"000001.bmp", "A/000001.bmp", "A/000002.bmp", "b/000001.bmp"}));
}

// A multi-page TIFF, an animated GIF or PNG: the first page is converted,
// as a reader shows it, and the file's line says so.
TEST(Cli, AFileOfSeveralPagesSaysOnlyTheFirstWasConverted)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "book");
    test::WriteFile(dir / "book/a.pdg", test::WildBytes("tiff-three-pages.tif"));
    test::WriteFile(dir / "book/b.pdg", test::WildBytes("gif-animated.gif"));
    // A file of a single page, to show that the note is added only where pages were left out.
    test::WriteFile(dir / "book/c.pdg", test::WildBytes("png-rgb16.png"));
    const CliRun run = RunCli({"--jobs", "1", "--dest", dir / "out", dir / "book"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.ErrLines(), (std::vector<std::string>{
                                  "[1/3] " + (dir / "book/a.pdg") + " -> " + (dir / "out/a.bmp") + ": page 1 of 3 converted",
                                  "[2/3] " + (dir / "book/b.pdg") + " -> " + (dir / "out/b.bmp") + ": page 1 of 3 converted",
                                  "[3/3] " + (dir / "book/c.pdg") + " -> " + (dir / "out/c.bmp"),
                                  test::GraysLostLine(2),
                              }));
    EXPECT_EQ(Files(dir / "out"), (std::vector<std::string>{"a.bmp", "b.bmp", "c.bmp"}));
}

TEST(Cli, TwoInputsForOneOutputAreRefusedBeforeAnything)
{
    TempDir dir;
    MakeBook(dir / "one", 1);
    MakeBook(dir / "two", 1);
    // Without --keep-tree both folders' pages go straight into out, so the two files named
    // 000001.pdg meet at 000001.bmp.
    const CliRun run = RunCli({"--dest", dir / "out", dir / "one", dir / "two"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("pdgconv-cli: Both " + (dir / "one/000001.pdg") + " and " + (dir / "two/000001.pdg") +
                           " would be written to " + (dir / "out/000001.bmp")),
              std::string::npos)
        << run.err;
    // The clash has to be found before the destination folder is made, not only before the first
    // page is written.
    EXPECT_FALSE(test::Exists(dir / "out")) << "nothing was made";
}

// A destination is the folder spelt, byte for byte: blanks are part of a
// name, and "out " must never write into "out".
TEST(Cli, DestinationTakenAsSpeltAndMadeOrRefused)
{
    TempDir dir;
    MakeBook(dir / "book", 1);
    std::filesystem::create_directories(dir / "out");
    // A mark that no conversion would write: were the blank after "out" dropped, this file would
    // be replaced.
    test::WriteBytes(dir / "out/000001.bmp", {7});
    EXPECT_EQ(RunCli({"--dest", (dir / "out") + " ", dir / "book"}).status, 0);
    EXPECT_TRUE(test::Exists(dir / "out /000001.bmp"));
    EXPECT_EQ(test::ReadBytes(dir / "out/000001.bmp"), std::vector<std::uint8_t>{7}) << "the other folder is untouched";
    test::CliRunOptions inDir;
    // The relative destination of two blanks is looked up from the program's own folder, so it is
    // started in the temporary one.
    inDir.workingFolder = dir.Path();
    EXPECT_EQ(RunCli({"--dest", "  ", dir / "book/000001.pdg"}, inDir).status, 0);
    EXPECT_TRUE(test::Exists(dir / "  /000001.bmp"));
    // Had the blanks been taken for no destination at all, the page could have landed beside its
    // source.
    EXPECT_FALSE(test::Exists(dir / "book/000001.bmp"));

    test::WriteBytes(dir / "file", {1});
    // A folder cannot be made below a plain file, so this fails for root as well, unlike a folder
    // that only lacks permission.
    const CliRun run = RunCli({"--dest", dir / "file/sub", dir / "book"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("pdgconv-cli: Cannot create the folder " + (dir / "file/sub") + ": Not a directory\n"),
              std::string::npos)
        << run.err;
    const CliRun empty = RunCli({"--dest", "", dir / "book"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_EQ(empty.ErrLines().front(), "pdgconv-cli: --dest needs a folder");
}

// A folder PATH that holds no page file is a failure, said even when quiet,
// in pages and books alike; the other PATHs are converted.
TEST(Cli, FolderWithoutPagesIsAFailure)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "empty/sub");
    test::WriteBytes(dir / "empty/sub/readme.txt", {1});
    MakeBook(dir / "book", 1);
    const std::string said = "pdgconv-cli: no page files in " + (dir / "empty");
    // The folder alone, the same when quiet, then beside a good folder in pages and in a book. All
    // four end with 1, so one folder without pages spoils the status even when the rest went well.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{dir / "empty"}, {"--quiet", dir / "empty"}, {"--dest", dir / "out", dir / "empty", dir / "book"},
          {"--format", "pdf", "--dest", dir / "books", dir / "empty", dir / "book"}}) {
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(run.HasErrLine(said)) << run.err;
    }
    // Looked at after the loop: the good folder's page was converted all the same, and nothing was
    // made for the empty one.
    EXPECT_EQ(Files(dir / "out"), std::vector<std::string>{"000001.bmp"});
    EXPECT_EQ(Files(dir / "books"), std::vector<std::string>{"book.pdf"});
}

TEST(Cli, JobsGiveTheSameBytesAsOneJob)
{
    TempDir dir;
    MakeBook(dir / "book", 5, 640, 480);
    for (const std::vector<std::string>& format : {std::vector<std::string>{"--bits", "256"}, {"--format", "jpg"}}) {
        std::vector<std::string> one = format, two = format;
        one.insert(one.end(), {"--jobs", "1", "--dest", dir / "one", dir / "book"});
        two.insert(two.end(), {"--jobs", "2", "--dest", dir / "two", dir / "book"});
        ASSERT_EQ(RunCli(one).status, 0);
        ASSERT_EQ(RunCli(two).status, 0);
        const auto files = Files(dir / "one");
        // Makes sure there is something to compare: two empty folders would agree as well.
        ASSERT_EQ(files.size(), 5u);
        EXPECT_EQ(Files(dir / "two"), files);
        for (const auto& f : files)
            EXPECT_EQ(test::ReadBytes(dir / ("one/" + f)), test::ReadBytes(dir / ("two/" + f))) << f;
        // The next format writes to the same folders; left in place, the 5 BMP files would stand
        // beside 5 JPEGs and the count would be 10.
        std::filesystem::remove_all(dir / "one");
        std::filesystem::remove_all(dir / "two");
    }
}

TEST(Cli, FailuresAreListedAndEndTheRunUnlessKeepGoing)
{
    TempDir dir;
    MakeBook(dir / "book", 6);
    test::WriteFile(dir / "book/000002.pdg", QByteArray("not a page"));
    const std::string bad = dir / "book/000002.pdg";
    const std::string failure = "Cannot read the page " + bad + ": it is not a page image of a known format";

    // With one job the pages go in order: the first is converted, the second fails, and 6 - 2 = 4
    // are left untried.
    const CliRun stops = RunCli({"--jobs", "1", "--dest", dir / "stop", dir / "book"});
    EXPECT_EQ(stops.status, 1);
    EXPECT_NE(stops.err.find("\n" + failure + "\n"), std::string::npos) << "the source named once:\n" << stops.err;
    EXPECT_EQ(Files(dir / "stop"), std::vector<std::string>{"000001.bmp"}) << "nothing after the failure";
    ASSERT_FALSE(stops.ErrLines().empty());
    // The last line of err only because RunCli has already taken the summary off.
    EXPECT_EQ(stops.ErrLines().back(), "pdgconv-cli: stopped; 4 files not tried (--keep-going goes on past failures)");

    // Only the bad page may be missing, so 5 of the 6 must be there; two jobs may finish in any
    // order, which is why just the number is checked.
    const CliRun goes = RunCli({"--jobs", "2", "--keep-going", "--dest", dir / "all", dir / "book"});
    EXPECT_EQ(goes.status, 1);
    EXPECT_NE(goes.err.find(failure + "\n"), std::string::npos);
    EXPECT_EQ(Files(dir / "all").size(), 5u) << "every other page converted";

    const CliRun quiet = RunCli({"--quiet", "--keep-going", "--dest", dir / "quiet", dir / "book"});
    EXPECT_EQ(quiet.status, 1);
    // Compared as a whole, so a progress line or a note would fail it. The summary that a quiet
    // run with a failure does print is in quiet.summary.
    EXPECT_EQ(quiet.err, failure + "\n") << "only the failure";

    std::filesystem::remove(dir / "book/000002.pdg");
    const CliRun clean = RunCli({"--quiet", "--dest", dir / "clean", dir / "book"});
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.err, "");
}

// A run's last line counts what came of each file; quiet, it is there only
// when something failed.
TEST(Cli, ARunEndsWithItsSummaryLine)
{
    TempDir dir;
    MakeBook(dir / "book", 3);
    test::WriteFile(dir / "book/000002.pdg", QByteArray("not a page"));
    // The order matters: the second case runs on the first one's output folder, where two pages
    // are up to date and are skipped, while the bad page left no file and so fails again. Stopped
    // with one job, the 3 pages split into 1 converted, 1 failed and 1 not tried.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string summary; // up to its time
    } cases[] = {
        {"a failure", {"--keep-going", "--dest", dir / "a"}, "3 pages: 2 converted, 1 failed, 0 skipped in "},
        {"again, up to date", {"--keep-going", "--skip-existing", "--dest", dir / "a"}, "3 pages: 0 converted, 1 failed, 2 skipped in "},
        {"quiet with a failure", {"--quiet", "--keep-going", "--dest", dir / "b"}, "3 pages: 2 converted, 1 failed, 0 skipped in "},
        {"stopped by the failure", {"--jobs", "1", "--dest", dir / "c"}, "3 pages: 1 converted, 1 failed, 0 skipped, 1 not tried in "},
        {"one page", {"--dest", dir / "d", dir / "book/000001.pdg"}, "1 page: 1 converted, 0 failed, 0 skipped in "},
        {"quiet, all well", {"--quiet", "--dest", dir / "e", dir / "book/000001.pdg"}, ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        // Cases that name a single page are complete; the others get the whole book as their PATH.
        if (args.back().find("000001") == std::string::npos)
            args.push_back(dir / "book");
        const CliRun run = RunCli(args);
        // The time differs from run to run, so the start of the line is compared and, below, only
        // its closing unit.
        EXPECT_TRUE(c.summary.empty() ? run.summary.empty() : run.summary.starts_with(c.summary))
            << c.name << ": " << run.summary << "\n" << run.err;
        EXPECT_TRUE(run.summary.empty() || run.summary.ends_with(" s")) << run.summary;
    }
    // Help and bad usage are no run.
    EXPECT_EQ(RunCli({"-h"}).summary, "");
    EXPECT_EQ(RunCli({"-h"}).out, RunCli({"--help"}).out);
    EXPECT_EQ(RunCli({"-h"}).status, 0);
}

// Ctrl-C: the files under way are finished and written, no new one starts.
TEST(Cli, InterruptFinishesTheFilesUnderWay)
{
    TempDir dir;
    // Large pages, and twelve of them, keep the program busy long enough for the signal to find it
    // still at work.
    MakeBook(dir / "book", 12, 2480, 3508);
    // The signal goes out once one line has come, which is the first page's, so at least one file
    // is finished by then.
    const CliRun run = RunCli({"--jobs", "1", "--dest", dir / "out", dir / "book"}, 1);
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_NE(run.err.find("Interrupted"), std::string::npos);
    const auto files = Files(dir / "out");
    EXPECT_GE(files.size(), 1u);
    EXPECT_LT(files.size(), 12u) << "no new file started";
    std::size_t converted = 0;
    // Progress lines begin with "[", which sets them apart from the notes. There must be as many
    // as there are files: more would be pages reported but not written, fewer pages written but
    // not reported.
    for (const auto& line : run.ErrLines())
        converted += line.rfind("[", 0) == 0;
    EXPECT_EQ(files.size(), converted) << "each file under way was finished and reported";
    for (const auto& f : files) {
        const auto bmp = test::ReadBmpFile(dir / ("out/" + f));
        EXPECT_EQ(bmp.fileSize, bmp.length) << f << " is whole";
    }
    for (const auto& e : std::filesystem::directory_iterator(dir / "out"))
        EXPECT_EQ(e.path().filename().string().rfind(".pdgconv-", 0), std::string::npos) << "no temporary file left";
}

// A page is written while the next one is decoded, yet reported only once
// it is whole in its place; the last page is not lost at the end of the run.
TEST(Cli, APageIsReportedOnlyOnceItIsWholeInItsPlace)
{
    TempDir dir;
    constexpr int kPages = 6;
    MakeBook(dir / "book", kPages, 2480, 3508);
    for (const std::string jobs : {"1", "2"}) {
        std::vector<std::vector<std::uint8_t>> whenReported;
        test::CliRunOptions options;
        // Called from RunCli's loop while the program is still running, so each file is read as it
        // stands when its line arrives, not as it is at the end.
        options.onErrLine = [&](const std::string& line, int) {
            const auto arrow = line.find(" -> "); // "[k/N] source -> output"
            // The arrow with its blanks is 4 characters long, and the rest of the line is the
            // path. This works because these pages have one page each and so no note after the
            // path.
            if (line.rfind("[", 0) == 0 && arrow != std::string::npos)
                whenReported.push_back(test::ReadBytes(line.substr(arrow + 4)));
        };
        const std::string out = dir / ("out" + jobs);
        // At 24 bits a page is 2480 * 3508 * 3 bytes, about 26 MB, so a file reported too early
        // would most likely be caught half written.
        const CliRun run = RunCli({"--jobs", jobs, "--bits", "24", "--dest", out, dir / "book"}, options);
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(whenReported.size(), std::size_t(kPages)) << run.err;
        const auto files = Files(out);
        ASSERT_EQ(files.size(), std::size_t(kPages));
        // With two jobs the pages may be reported in another order than their names have. Both
        // lists are sorted by content, so they are compared whatever the order.
        std::sort(whenReported.begin(), whenReported.end());
        std::vector<std::vector<std::uint8_t>> atTheEnd;
        for (const auto& f : files)
            atTheEnd.push_back(test::ReadBytes(out + "/" + f));
        std::sort(atTheEnd.begin(), atTheEnd.end());
        EXPECT_EQ(whenReported, atTheEnd) << "each file was already whole when it was reported";
    }
}

// Pure white alone makes a gray scan black: the run says how many pages it
// did so to, once at its end, with what keeps them readable, and the
// report marks each; bilevel pages, a threshold and the pages' own depth
// lose nothing and say nothing.
TEST(Cli, PagesMadeBlackByPureWhiteAreSaidOnce)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "book");
    // Page 2 is black and white already and loses nothing; the other two are the ones a run can
    // lose.
    test::WriteFile(dir / "book/1.pdg", test::EncodeJpeg(test::TextPage(120, 80), 80));
    test::WriteFile(dir / "book/2.pdg", test::EncodeTiffG4(test::BilevelPage(120, 80)));
    test::WriteFile(dir / "book/3.pdg", test::EncodeWithQt(test::ColourPage(60, 40), "png"));
    // The advice depends on the format: "page" is an option of png, tiff and pdf only, so the
    // default BMP run is told "gray". TIFF without --bits keeps the pages' own depth, and
    // --threshold auto finds a level for each, so neither loses a page.
    const struct {
        std::vector<std::string> options;
        std::size_t lost;
        const char* bits; // that keeps them
    } runs[] = {
        {{}, 2, "gray"},
        {{"--format", "png", "--bits", "mono"}, 2, "page"},
        {{"--format", "pdf", "--bits", "mono"}, 2, "page"},
        {{"--threshold", "auto"}, 0, ""},
        {{"--format", "tiff"}, 0, ""},
    };
    // Gives each run a report and an output folder of its own, so that no run finds the files of
    // another.
    int n = 0;
    for (const auto& r : runs) {
        SCOPED_TRACE(testing::PrintToString(r.options));
        const std::string report = dir / ("report" + std::to_string(++n) + ".jsonl");
        std::vector<std::string> args = r.options;
        args.insert(args.end(), {"--jobs", "2", "--report", report, "--dest", dir / ("out" + std::to_string(n)), dir / "book"});
        const CliRun run = RunCli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = run.ErrLines();
        // Counts the lines that speak of it at all: one for the run, even though two pages were
        // lost.
        const auto said = std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("pure white") != std::string::npos; });
        EXPECT_EQ(said, r.lost ? 1 : 0) << run.err;
        if (r.lost) {
            EXPECT_TRUE(run.HasErrLine(test::GraysLostLine(r.lost, r.bits))) << run.err;
        }
        std::size_t marked = 0;
        // The report, unlike standard error, has the warning on each page concerned, so here the
        // number is that of the pages.
        for (const QJsonObject& file : test::ReadReport(report).files)
            if (file.contains("warning")) {
                ++marked;
                EXPECT_FALSE(file["source"].toString().endsWith("2.pdg")) << "a bilevel page loses nothing";
                EXPECT_TRUE(file["warning"].toString().contains("pure white"));
            }
        EXPECT_EQ(marked, r.lost);
    }
}

// A page whose file states a resolution no scan has is sized as unstated;
// the run says so once at its end, in pages and books alike, and the
// report marks the page.
TEST(Cli, ResolutionsNoScanHasAreSaidOnce)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "book");
    QImage page = test::TextPage(120, 80);
    page.setDotsPerMeterX(39), page.setDotsPerMeterY(39); // 0.99 dots an inch
    test::WriteFile(dir / "book/1.pdg", test::EncodeWithQt(page, "png"));
    test::WriteFile(dir / "book/2.pdg", test::EncodeWithQt(page, "jpg"));
    // The page whose resolution was left alone: it must not be counted, which makes 2 of the 3.
    test::WriteFile(dir / "book/3.pdg", test::EncodeWithQt(test::TextPage(120, 80), "png"));
    for (const char* format : {"png", "pdf"}) {
        SCOPED_TRACE(format);
        const std::string report = dir / (std::string(format) + ".jsonl");
        const CliRun run = RunCli({"--format", format, "--report", report, "--dest", dir / format, dir / "book"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.HasErrLine("pdgconv-cli: 2 pages' files stated under 50 dots an inch, which no scan is: "
                                   "taken as unstated (300 in a PDF)"))
            << run.err;
        std::size_t marked = 0;
        // A record without a warning reads as an empty text and adds nothing. The words are looked
        // for rather than the key alone, so a warning about something else does not count.
        for (const QJsonObject& file : test::ReadReport(report).files)
            marked += file["warning"].toString().contains("under 50 dots an inch");
        EXPECT_EQ(marked, 2u);
    }
}

} // namespace
} // namespace pdgconv

// SPDX-License-Identifier: GPL-3.0-or-later
// pdgconv-cli making books: which pages make a book and in what order,
// where its file goes, whole or nothing, and books with the run's options.

#include "cli/cli_run.h"
#include "fixtures/page_files.h"
#include "fixtures/wild_pages.h"
#include "support/small_disk.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <tiffio.h>

#include <algorithm>
#include <numeric>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sys/resource.h>
#include <sstream>
#include <sys/wait.h>
#include <csignal>
#include <functional>

namespace pdgconv {
namespace {

using test::CliRun;
using test::Files;
using test::RunCli;
using test::TempDir;

// A page told apart from the others by its width.
void WritePage(const std::string& path, int width)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    test::WriteFile(path, test::EncodeWithQt(test::TextPage(width, 40), "png"));
}

// The widths of a multi-page TIFF file's pages, in order; none when it
// cannot be read.
std::optional<std::vector<int>> TiffWidths(const std::string& path)
{
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return std::nullopt;
    std::vector<int> widths;
    do {
        std::uint32_t width = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        widths.push_back(int(width));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return widths;
}


// The widths of a PDF file's page images, in order, as pdfimages lists them.
std::vector<int> PdfWidths(const std::string& path)
{
    std::istringstream lines(test::ProgramOutput("pdfimages -list '" + path + "'").value_or(""));
    std::string line;
    std::getline(lines, line), std::getline(lines, line);
    std::vector<int> widths;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        int page = 0, number = 0, width = 0;
        std::string type;
        f >> page >> number >> type >> width;
        widths.push_back(width);
    }
    return widths;
}

bool HavePoppler() { return test::ProgramOutput("pdfimages -v").has_value(); }

class CliBooks : public testing::Test {
protected:
    // lib/vol1: pages 1, 2 and 10 (natural order, not the names' bytes);
    // lib/vol2: 000002 and 000010, and below it vol2/extra: one page.
    CliBooks()
    {
        WritePage(dir_ / "lib/vol1/10.pdg", 130);
        WritePage(dir_ / "lib/vol1/2.pdg", 120);
        WritePage(dir_ / "lib/vol1/1.pdg", 110);
        WritePage(dir_ / "lib/vol2/000010.pdg", 220);
        WritePage(dir_ / "lib/vol2/000002.pdg", 210);
        WritePage(dir_ / "lib/vol2/extra/x.pdg", 310);
    }
    std::string Lib(const std::string& below = "") const { return dir_ / ("lib" + below); }
    TempDir dir_;
};

TEST_F(CliBooks, EachFolderOfPagesIsABookInNaturalOrderBesideIt)
{
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils is not installed (scripts/install-deps installs it)";
    const CliRun run = RunCli({"--format", "pdf", "--jobs", "3", Lib()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(PdfWidths(Lib("/vol1.pdf")), (std::vector<int>{110, 120, 130}));
    EXPECT_EQ(PdfWidths(Lib("/vol2.pdf")), (std::vector<int>{210, 220}));
    EXPECT_EQ(PdfWidths(Lib("/vol2/extra.pdf")), (std::vector<int>{310}));
    EXPECT_TRUE(run.HasErrLine(Lib("/vol1.pdf") + ": 3 pages")) << run.err;
    EXPECT_TRUE(run.HasErrLine("3 books: 3 written, 0 not written, 0 skipped")) << run.err;
    EXPECT_TRUE(run.summary.starts_with("6 pages: 6 converted, 0 failed, 0 skipped")) << run.summary;
    const std::string info = test::ProgramOutput("pdfinfo '" + Lib("/vol1.pdf") + "'").value_or("");
    EXPECT_NE(info.find(" vol1\n", info.find("Title:")), std::string::npos) << "titled after its folder: " << info;
}

// A book unpacked from an archive made on a Chinese system: its file keeps
// the folder's bytes, its title reads as the folder's name.
// Every kind of page there is, as other programs write them, goes into a
// book of each format through the workers, at its own kind: palettes,
// grays, colour, bilevel, turned.
TEST_F(CliBooks, EveryKindOfPageGoesIntoABookOfEachFormat)
{
    std::size_t pages = 0;
    std::filesystem::create_directories(dir_ / "wild");
    for (const test::WildPage& page : test::WildPages())
        if (page.good)
            test::WriteFile(dir_ / ("wild/" + page.kind + ".pdg"), test::WildBytes(page.file)), ++pages;
    ASSERT_GT(pages, 40u);
    for (const std::vector<std::string>& format : {std::vector<std::string>{"--format", "pdf"}, {"--format", "tiff", "--book"}}) {
        SCOPED_TRACE(format[1]);
        std::vector<std::string> args = format;
        args.insert(args.end(), {"--quiet", "--dest", dir_ / ("out-" + format[1]), dir_ / "wild"});
        const CliRun run = RunCli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        if (format[1] == "tiff") {
            EXPECT_EQ(TiffWidths(dir_ / "out-tiff/wild.tif").value_or(std::vector<int>{}).size(), pages);
        } else if (HavePoppler()) {
            EXPECT_EQ(PdfWidths(dir_ / "out-pdf/wild.pdf").size(), pages);
        }
    }
}

TEST_F(CliBooks, AGbkFolderNameIsReadAsTheTitle)
{
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils is not installed (scripts/install-deps installs it)";
    const std::string gbk = "\xB5\xDA\xD2\xBB\xBE\xED"; // 第一卷
    WritePage(dir_ / ("gbk/" + gbk + "/1.pdg"), 100);
    const CliRun run = RunCli({"--format", "pdf", dir_ / "gbk"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Files(dir_ / "gbk"), (std::vector<std::string>{gbk + ".pdf", gbk + "/1.pdg"}));
    const std::string info = test::ProgramOutput("pdfinfo -enc UTF-8 '" + dir_ / ("gbk/" + gbk + ".pdf") + "'").value_or("");
    EXPECT_NE(info.find(" 第一卷\n", info.find("Title:")), std::string::npos) << info;
}

TEST_F(CliBooks, MultiPageTiffBooksKeepTheTreeBelowTheDestination)
{
    const CliRun run = RunCli({"--format", "tiff", "--book", "--dest", dir_ / "out", "--keep-tree", Lib()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Files(dir_ / "out"), (std::vector<std::string>{"vol1.tif", "vol2.tif", "vol2/extra.tif"}));
    EXPECT_EQ(TiffWidths(dir_ / "out/vol1.tif"), (std::vector<int>{110, 120, 130}));
    EXPECT_EQ(TiffWidths(dir_ / "out/vol2/extra.tif"), (std::vector<int>{310}));
}

// One book of many pages takes every worker; its pages still come in order.
TEST_F(CliBooks, OneLargeBookSpreadOverTheWorkersIsWrittenInOrder)
{
    std::vector<int> widths;
    for (int i = 1; i <= 40; ++i) {
        WritePage(dir_ / ("big/" + std::to_string(i) + ".pdg"), 100 + 7 * (i % 9) + i);
        widths.push_back(100 + 7 * (i % 9) + i);
    }
    const CliRun run = RunCli({"--format", "tiff", "--book", "--jobs", "6", dir_ / "big"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TiffWidths(dir_ / "big.tif"), widths);
}

TEST_F(CliBooks, ANamedBookTakesThePagesInTheOrderListed)
{
    const std::string list = dir_ / "list.txt";
    test::WriteFile(list, QByteArray::fromStdString(Lib("/vol2/000010.pdg") + "\n" + Lib("/vol1/1.pdg") + "\n" +
                                                   Lib("/vol2/000002.pdg") + "\n"));
    const CliRun run = RunCli({"--format", "tiff", "--book=第一卷", "--files-from", list, "--dest", dir_ / "out"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TiffWidths(dir_ / "out/第一卷.tif"), (std::vector<int>{220, 110, 210}));
    EXPECT_EQ(Files(dir_ / "out"), (std::vector<std::string>{"第一卷.tif"}));
}

// A page listed twice, or in two spellings, goes into its book once, where
// it is first listed, and is said, as a run of pages takes it; its folder
// given as well adds the rest.
TEST_F(CliBooks, ANamedBookTakesAPageGivenTwiceOnce)
{
    const std::string list = dir_ / "list.txt";
    test::WriteFile(list, QByteArray::fromStdString(Lib("/vol2/000010.pdg") + "\n" + Lib("/vol1/1.pdg") + "\n" +
                                                   Lib("/vol2/000010.pdg") + "\n" + Lib("/vol1/../vol1/1.pdg") + "\n"));
    const CliRun run =
        RunCli({"--format", "tiff", "--book=once", "--files-from", list, "--dest", dir_ / "out", Lib("/vol2")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(TiffWidths(dir_ / "out/once.tif"), (std::vector<int>{210, 220, 310, 110}))
        << "the folder given first, its tree in natural order, then what the list adds";
    for (const std::string& again : {Lib("/vol2/000010.pdg"), Lib("/vol1/../vol1/1.pdg")}) {
        const std::string first = again == Lib("/vol2/000010.pdg") ? again : Lib("/vol1/1.pdg");
        EXPECT_TRUE(run.HasErrLine("pdgconv-cli: " + again + " is " + first + " again: it is taken once, where it came first"))
            << run.err;
    }
}

// A bad page: without --keep-going its book is not written and the old
// file stays; with it, the book is written without that page, which is
// listed, and the report names the book with each of its pages.
TEST_F(CliBooks, ABookIsWholeOrNothing)
{
    test::WriteFile(Lib("/vol1/3.pdg"), QByteArray("not a page at all"));
    test::WriteFile(Lib("/vol1.tif"), QByteArray("the book as it was"));

    const CliRun stopped = RunCli({"--format", "tiff", "--book", "--jobs", "2", Lib("/vol1")});
    EXPECT_EQ(stopped.status, 1);
    const std::vector<std::uint8_t> old = test::ReadBytes(Lib("/vol1.tif"));
    EXPECT_EQ(std::string(old.begin(), old.end()), "the book as it was");
    EXPECT_TRUE(stopped.HasErrLine(Lib("/vol1.tif") + " is not written: its page " + Lib("/vol1/3.pdg") + " failed"))
        << stopped.err;
    EXPECT_EQ(Files(Lib()).size(), 8u) << "no temporary file";

    const std::string report = dir_ / "report.jsonl";
    const CliRun going = RunCli({"--format", "tiff", "--book", "--keep-going", "--report", report, Lib("/vol1")});
    EXPECT_EQ(going.status, 1) << going.err;
    EXPECT_EQ(TiffWidths(Lib("/vol1.tif")), (std::vector<int>{110, 120, 130}));
    EXPECT_TRUE(going.HasErrLine(Lib("/vol1.tif") + ": 3 pages, without the 1 page that failed")) << going.err;
    EXPECT_NE(going.err.find(Lib("/vol1/3.pdg")), std::string::npos) << "the failed page is listed: " << going.err;
    const test::ReportLines lines = test::ReadReport(report);
    int failedPages = 0, books = 0;
    for (const QJsonObject& record : lines.files) {
        if (record.contains("book")) {
            ++books;
            EXPECT_EQ(record["book"].toString().toStdString(), Lib("/vol1.tif"));
            EXPECT_EQ(record["status"].toString(), "written");
            EXPECT_EQ(record["pages"].toInt(), 3);
            EXPECT_EQ(record["failed_pages"].toArray().size(), 1);
            EXPECT_EQ(record["failed_pages"].toArray()[0].toString().toStdString(), Lib("/vol1/3.pdg"));
        } else if (record["status"].toString() == "failed") {
            ++failedPages;
            EXPECT_EQ(record["source"].toString().toStdString(), Lib("/vol1/3.pdg"));
            EXPECT_EQ(record["output"].toString().toStdString(), Lib("/vol1.tif")) << "the page's book";
        }
    }
    EXPECT_EQ(failedPages, 1);
    EXPECT_EQ(books, 1);
}

TEST_F(CliBooks, AnUpToDateBookIsSkippedAndAStaleOneMadeAgain)
{
    ASSERT_EQ(RunCli({"--format", "tiff", "--book", Lib()}).status, 0);
    const CliRun again = RunCli({"--format", "tiff", "--book", "--skip-existing", Lib()});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(again.HasErrLine("3 books: 0 written, 0 not written, 3 skipped")) << again.err;
    EXPECT_TRUE(again.summary.starts_with("6 pages: 0 converted, 0 failed, 6 skipped")) << again.summary;

    // A book cut short, and books of another depth, are made again.
    std::filesystem::resize_file(Lib("/vol2.tif"), std::filesystem::file_size(Lib("/vol2.tif")) - 10);
    const CliRun cut = RunCli({"--format", "tiff", "--book", "--skip-existing", Lib()});
    EXPECT_TRUE(cut.HasErrLine("3 books: 1 written, 0 not written, 2 skipped")) << cut.err;
    EXPECT_EQ(TiffWidths(Lib("/vol2.tif")), (std::vector<int>{210, 220}));
    const CliRun deeper = RunCli({"--format", "tiff", "--book", "--bits", "24", "--skip-existing", Lib()});
    EXPECT_TRUE(deeper.HasErrLine("3 books: 3 written, 0 not written, 0 skipped")) << deeper.err;
}

// A book is up to date when it is made of these very pages, by what it
// keeps of them (each page's name and bytes, in order, and the settings),
// whatever the files' times say; the manual page says so.
TEST_F(CliBooks, ABookIsUpToDateWhenMadeOfTheseVeryPages)
{
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    const struct {
        const char* name;
        std::function<void(const std::string& lib, std::vector<std::string>& args)> change;
        bool madeAgain;
    } cases[] = {
        {"nothing changed but a page's time", [](const std::string& lib, std::vector<std::string>&) {
             std::filesystem::last_write_time(lib + "/vol1/2.pdg", std::filesystem::file_time_type::clock::now() +
                                                                       std::chrono::seconds(5));
         }, false},
        {"two pages swapped by renaming", [](const std::string& lib, std::vector<std::string>&) {
             std::filesystem::rename(lib + "/vol1/1.pdg", lib + "/vol1/x");
             std::filesystem::rename(lib + "/vol1/2.pdg", lib + "/vol1/1.pdg");
             std::filesystem::rename(lib + "/vol1/x", lib + "/vol1/2.pdg");
         }, true},
        {"a page replaced by an older file", [&old](const std::string& lib, std::vector<std::string>&) {
             WritePage(lib + "/vol1/2.pdg", 125);
             std::filesystem::last_write_time(lib + "/vol1/2.pdg", old); // as cp -p, rsync -t and tar x leave it
         }, true},
        {"a page removed and another added", [&old](const std::string& lib, std::vector<std::string>&) {
             std::filesystem::remove(lib + "/vol1/10.pdg");
             WritePage(lib + "/vol1/11.pdg", 130);
             std::filesystem::last_write_time(lib + "/vol1/11.pdg", old);
         }, true},
        {"another threshold", [](const std::string&, std::vector<std::string>& args) {
             args.insert(args.begin(), {"--bits", "mono", "--threshold", "200"});
         }, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lib = dir_ / ("case" + std::to_string(++n));
        for (const auto& [name, width] : {std::pair{"/vol1/1.pdg", 110}, {"/vol1/2.pdg", 120}, {"/vol1/10.pdg", 130}})
            WritePage(lib + name, width);
        std::vector<std::string> args = {"--format", "tiff", "--book", "--skip-existing", lib};
        ASSERT_EQ(RunCli(args).status, 0);
        c.change(lib, args);
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.HasErrLine(c.madeAgain ? "1 book: 1 written, 0 not written, 0 skipped"
                                               : "1 book: 0 written, 0 not written, 1 skipped"))
            << run.err;
    }

    // A book of listed pages, the list reversed; a PDF at another quality.
    const std::string list = dir_ / "list.txt", reversed = dir_ / "reversed.txt";
    test::WriteFile(list, QByteArray::fromStdString(Lib("/vol1/1.pdg") + "\n" + Lib("/vol1/2.pdg") + "\n"));
    test::WriteFile(reversed, QByteArray::fromStdString(Lib("/vol1/2.pdg") + "\n" + Lib("/vol1/1.pdg") + "\n"));
    const auto named = [&](const std::string& from, const char* quality) {
        return RunCli({"--format", "pdf", "--quality", quality, "--book=named", "--skip-existing", "--files-from", from,
                       "--dest", dir_ / "named"});
    };
    ASSERT_EQ(named(list, "80").status, 0);
    EXPECT_TRUE(named(list, "80").HasErrLine("1 book: 0 written, 0 not written, 1 skipped"));
    EXPECT_TRUE(named(reversed, "80").HasErrLine("1 book: 1 written, 0 not written, 0 skipped"));
    EXPECT_TRUE(named(reversed, "60").HasErrLine("1 book: 1 written, 0 not written, 0 skipped"));
    EXPECT_TRUE(named(reversed, "60").HasErrLine("1 book: 0 written, 0 not written, 1 skipped"));
}

TEST_F(CliBooks, ShardsHoldWholeBooks)
{
    for (int i = 1; i <= 6; ++i)
        for (int page = 1; page <= 3; ++page)
            WritePage(dir_ / ("many/book" + std::to_string(i) + "/" + std::to_string(page) + ".pdg"), 50 + page);
    std::vector<std::string> made;
    for (int k = 1; k <= 3; ++k) {
        const CliRun run = RunCli({"--format", "tiff", "--book", "--dest", dir_ / ("out" + std::to_string(k)),
                                   "--shard", std::to_string(k) + "/3", dir_ / "many"});
        ASSERT_EQ(run.status, 0) << run.err;
        for (const std::string& name : Files(dir_ / ("out" + std::to_string(k)))) {
            made.push_back(name);
            EXPECT_EQ(TiffWidths(dir_ / ("out" + std::to_string(k) + "/" + name)), (std::vector<int>{51, 52, 53}))
                << "shard " << k << ": " << name;
        }
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"book1.tif", "book2.tif", "book3.tif", "book4.tif", "book5.tif",
                                              "book6.tif"}));
}

TEST_F(CliBooks, TwoBooksOfOneNameClash)
{
    WritePage(dir_ / "other/vol1/1.pdg", 90);
    const CliRun run = RunCli({"--format", "tiff", "--book", "--dest", dir_ / "out", Lib(), dir_ / "other"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.HasErrLine("pdgconv-cli: Both " + Lib("/vol1") + " and " + dir_ / "other/vol1" +
                               " would be written to " + dir_ / "out/vol1.tif"))
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out/vol1.tif"));
    // A book's file that would be one of its own pages is refused too.
    const std::string page = dir_ / "b.tif";
    test::WriteFile(page, test::EncodeTiffG4(test::BilevelPage(64, 10)));
    const std::vector<std::uint8_t> before = test::ReadBytes(page);
    const CliRun over = RunCli({"--format", "tiff", "--book=b", "--dest", dir_.Path(), page});
    EXPECT_EQ(over.status, 2) << over.err;
    EXPECT_NE(over.err.find(page), std::string::npos) << over.err;
    EXPECT_EQ(test::ReadBytes(page), before);
}

TEST_F(CliBooks, AFullDiskLeavesNoBookAndSaysSo)
{
    // Room for less than a book of large colour pages.
    std::filesystem::create_directories(dir_ / "colour");
    QImage noise(600, 400, QImage::Format_RGB888); // which no compression makes small
    std::uint32_t seed = 1;
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.bytesPerLine(); ++x)
            noise.scanLine(y)[x] = std::uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    for (int i = 1; i <= 4; ++i)
        test::WriteFile(dir_ / ("colour/" + std::to_string(i) + ".pdg"), test::EncodeWithQt(noise, "ppm"));
    const test::FillingDestination out(dir_ / "out", {"colour.pdf"}, 300 << 10);
    if (!out.Available())
        GTEST_SKIP() << out.WhyNot();
    const CliRun run = RunCli({"--format", "pdf", "--bits", "24", "--dest", dir_ / "out", dir_ / "colour"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("the disk is full"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadBytes(dir_ / "out/colour.pdf"), test::FillingDestination::OldBytes("colour.pdf"));
    EXPECT_EQ(Files(dir_ / "out"), (std::vector<std::string>{"colour.pdf"})) << "no temporary file";
    EXPECT_TRUE(run.HasErrLine("1 book: 0 written, 1 not written, 0 skipped")) << run.err;
}

// A run signalled while a book is under way, its second page slow enough
// not to be finished by chance first: a killed worker costs no page, and
// a stopped or killed run leaves no book and nothing of it.
TEST_F(CliBooks, ASignalMidBookLeavesTheBookWholeOrAbsent)
{
    static const QByteArray slow = test::EncodeWithQt(test::TextPage(6000, 8000), "png");
    const struct {
        const char* name;
        std::function<void(int pid)> act;
        int status;
        bool written;
    } cases[] = {
        {"worker killed", [](int pid) { for (int child : test::ChildrenOf(pid)) kill(child, SIGKILL); }, 0, true},
        {"group terminated", [](int pid) { kill(-pid, SIGTERM); }, 128 + SIGTERM, false},
        {"parent killed", [](int pid) { kill(pid, SIGKILL); }, 128 + SIGKILL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string book = dir_ / (std::string("signal-") + std::to_string(&c - cases));
        for (int i = 1; i <= 5; ++i)
            WritePage(book + "/" + std::to_string(i) + ".pdg", 100 + i);
        test::WriteFile(book + "/2.pdg", slow);
        test::CliRunOptions options;
        int group = 0;
        bool acted = false;
        options.onErrLine = [&](const std::string& line, int pid) {
            group = pid;
            if (!acted && line.rfind("[1/", 0) == 0) {
                acted = true;
                c.act(pid);
            }
        };
        const CliRun run = RunCli({"--format", "tiff", "--book", "--jobs", "1", book}, options);
        ASSERT_TRUE(acted) << run.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(test::ProcessesOfGroupStillLive(group).empty()) << "no worker outlives the run";
        if (c.written)
            EXPECT_EQ(TiffWidths(book + ".tif"), (std::vector<int>{101, 6000, 103, 104, 105})) << run.err;
        else
            EXPECT_FALSE(std::filesystem::exists(book + ".tif")) << run.err;
        for (const std::string& name : Files(dir_.Path()))
            EXPECT_NE(std::filesystem::path(name).filename().string().rfind(".pdgconv-", 0), 0u)
                << "temporary file left: " << name;
    }
}

// A run whose book is being flushed to a slow disk hears its signals as
// at any other time: the first lets the book be finished, and the run ends
// 128+N; a second gives the book up at once, disk or no disk, leaving
// nothing of it, and the report records it.
TEST_F(CliBooks, SignalsWhileABookIsFlushedAreHeard)
{
    for (const int stops : {1, 2}) {
        SCOPED_TRACE(stops);
        const std::string out = dir_ / ("out" + std::to_string(stops)), report = out + ".jsonl";
        const auto held = test::HeldCall::Flush();
        test::CliRunOptions options;
        held->AddTo(options);
        int sent = 0;
        std::optional<std::chrono::steady_clock::time_point> reached;
        options.onTick = [&](int pid) {
            if (!reached && held->Reached()) {
                reached = std::chrono::steady_clock::now();
                kill(pid, SIGTERM);
                ++sent;
            }
            // A run that does not hear its stops is let go, to fail below.
            if (reached && std::chrono::steady_clock::now() - *reached > std::chrono::seconds(60))
                held->Release();
        };
        options.onErrLine = [&](const std::string& line, int pid) {
            if (line != "Interrupted: finishing the files under way")
                return;
            if (sent < stops) {
                kill(pid, SIGTERM);
                ++sent;
            } else {
                held->Release();
            }
        };
        const CliRun run =
            RunCli({"--format", "pdf", "--book=vol", "--report", report, "--dest", out, Lib("/vol1")}, options);
        EXPECT_EQ(sent, stops) << run.err;
        EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
        EXPECT_TRUE(run.HasErrLine("Interrupted: finishing the files under way")) << run.err;
        const test::ReportLines lines = test::ReadReport(report);
        const auto book = std::find_if(lines.files.begin(), lines.files.end(),
                                       [](const QJsonObject& f) { return f.contains("book"); });
        ASSERT_NE(book, lines.files.end()) << "the book has its record";
        EXPECT_EQ(lines.summary["exit"].toInt(), 128 + SIGTERM) << "as the run exits";
        EXPECT_EQ((*book)["status"].toString().toStdString(), stops == 1 ? "written" : "failed");
        if (stops == 1) {
            EXPECT_EQ(Files(out), (std::vector<std::string>{"vol.pdf"})) << run.err;
            EXPECT_TRUE(run.HasErrLine(out + "/vol.pdf: 3 pages")) << run.err;
        } else {
            EXPECT_TRUE(Files(out).empty()) << "nothing of the book is left";
            EXPECT_TRUE(run.HasErrLine(out + "/vol.pdf is not written: given up: stopped before it was finished"))
                << run.err;
        }
    }
}

// Under a low descriptor limit, a book whose first page is slow holds its
// later pages within the limit (spooled beside the book) and is written
// whole, in order, once the first comes; in several books alike.
TEST_F(CliBooks, ADescriptorLimitHoldsABooksPagesWithinIt)
{
    TempDir dir;
    constexpr int kPages = 300;
    std::vector<int> widths;
    for (int i = 1; i <= kPages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "lib/book/%06d.pdg", i);
        WritePage(dir / name, 10 + i);
        widths.push_back(10 + i);
    }
    for (const char* small : {"lib/a", "lib/b", "lib/c"})
        for (int i = 1; i <= 3; ++i)
            WritePage(dir / (std::string(small) + "/" + std::to_string(i) + ".pdg"), 20 + i);
    const auto held = test::HeldCall::Open("book/000001.pdg");
    test::CliRunOptions options;
    held->AddTo(options);
    options.limits = {{RLIMIT_NOFILE, 32}};
    std::optional<std::chrono::steady_clock::time_point> reached;
    std::size_t converted = 0;
    options.onErrLine = [&](const std::string& line, int) {
        // Every other page of the books before it and its own done while
        // the first is held (the next book waits for room): then it may go.
        if (line.rfind("[", 0) == 0 && ++converted == 6 + kPages - 1)
            held->Release();
    };
    options.onTick = [&](int pid) {
        if (!reached && held->Reached())
            reached = std::chrono::steady_clock::now();
        // A run that cannot go on is let go and then ended, to fail below.
        if (reached && std::chrono::steady_clock::now() - *reached > std::chrono::seconds(90))
            held->Release();
        if (reached && std::chrono::steady_clock::now() - *reached > std::chrono::seconds(150))
            kill(-pid, SIGKILL);
    };
    const CliRun run = RunCli({"--jobs", "4", "--format", "tiff", "--book", "--dest", dir / "out", dir / "lib"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.HasErrLine("4 books: 4 written, 0 not written, 0 skipped")) << run.err;
    EXPECT_EQ(Files(dir / "out"), (std::vector<std::string>{"a.tif", "b.tif", "book.tif", "c.tif"}));
    EXPECT_EQ(TiffWidths(dir / "out/book.tif"), widths) << "in order";
}

// Every book has its record, written or not, begun or not; the summary
// counts books as the last lines do, and a page converted into a book that
// was not written is counted apart, not as converted.
TEST_F(CliBooks, EveryBookHasItsRecordAndTheSummaryCountsAsTheLastLines)
{
    test::WriteFile(Lib("/vol1/2.pdg"), QByteArray("no page at all"));
    const struct {
        bool keepGoing;
        const char* books; // the line before the last
        const char* pages; // the last, before its time
        int written, converted, inUnwritten, failed, untried;
    } runs[] = {
        {false, "3 books: 0 written, 3 not written, 0 skipped",
         "6 pages: 0 converted, 1 failed, 0 skipped, 1 in books not written, 4 not tried", 0, 0, 1, 1, 4},
        {true, "3 books: 3 written, 0 not written, 0 skipped", "6 pages: 5 converted, 1 failed, 0 skipped", 3, 5, 0, 1, 0},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.keepGoing);
        const std::string report = dir_ / (r.keepGoing ? "going.jsonl" : "stopped.jsonl");
        std::vector<std::string> args = {"--jobs", "1", "--format", "pdf", "--report", report, "--dest",
                                         dir_ / (r.keepGoing ? "going" : "stopped"), Lib()};
        if (r.keepGoing)
            args.insert(args.begin(), "--keep-going");
        const CliRun run = RunCli(args);
        EXPECT_TRUE(run.HasErrLine(r.books)) << run.err;
        EXPECT_EQ(run.summary.substr(0, run.summary.rfind(" in ")), r.pages) << run.err;
        const test::ReportLines lines = test::ReadReport(report);
        std::vector<std::string> books;
        for (const QJsonObject& record : lines.files)
            if (record.contains("book"))
                books.push_back(std::filesystem::path(record["book"].toString().toStdString()).filename().string() + " " +
                                record["status"].toString().toStdString());
        std::sort(books.begin(), books.end());
        const char* status = r.keepGoing ? " written" : " failed";
        EXPECT_EQ(books, (std::vector<std::string>{std::string("extra.pdf") + status, std::string("vol1.pdf") + status,
                                                   std::string("vol2.pdf") + status}));
        const QJsonObject& summary = lines.summary;
        EXPECT_EQ(summary["files"].toInt(), 6);
        EXPECT_EQ(summary["converted"].toInt(), r.converted);
        EXPECT_EQ(summary["in_unwritten_books"].toInt(), r.inUnwritten);
        EXPECT_EQ(summary["failed"].toInt(), r.failed);
        EXPECT_EQ(summary["not_tried"].toInt(), r.untried);
        const QJsonObject counted = summary["books"].toObject();
        EXPECT_EQ(counted["total"].toInt(), 3);
        EXPECT_EQ(counted["written"].toInt(), r.written);
        EXPECT_EQ(counted["not_written"].toInt(), 3 - r.written);
        EXPECT_EQ(counted["skipped"].toInt(), 0);
    }
}

// A PDG book's parts, whatever order their files were made in, come in the
// order a reader reads them, in PDF and TIFF books alike; --order natural
// gives plain natural order.
TEST_F(CliBooks, ABooksPartsComeInReadingOrder)
{
    const std::vector<std::string> reading = {"cov001", "bok001", "leg001", "fow001", "!00001", "!00002", "000001",
                                              "000002", "000010", "att001", "bac001", "cov002"};
    std::vector<std::string> made = reading;
    std::reverse(made.begin(), made.end()); // the disk's order is no guide
    for (const std::string& name : made)
        WritePage(dir_ / ("parts/book/" + name + ".pdg"), 100 + int(std::find(reading.begin(), reading.end(), name) - reading.begin()));
    std::vector<int> inReadingOrder(reading.size());
    std::iota(inReadingOrder.begin(), inReadingOrder.end(), 100);
    ASSERT_EQ(RunCli({"--format", "tiff", "--book", "--dest", dir_ / "tiff", dir_ / "parts"}).status, 0);
    EXPECT_EQ(TiffWidths(dir_ / "tiff/book.tif"), inReadingOrder);
    if (HavePoppler()) {
        ASSERT_EQ(RunCli({"--format", "pdf", "--dest", dir_ / "pdf", dir_ / "parts"}).status, 0);
        EXPECT_EQ(PdfWidths(dir_ / "pdf/book.pdf"), inReadingOrder);
        // Its labels: the front matter in roman numerals, the body from 1 on
        // its first page, the appendix and back cover behind words of their
        // own; one bookmark a part, on its first page.
        const auto read = [](const std::string& book) {
            return QJsonDocument::fromJson(QByteArray::fromStdString(
                                               test::ProgramOutput("qpdf --json --json-key=pagelabels --json-key=outlines '" +
                                                                   book + "'")
                                                   .value_or("")))
                .object();
        };
        const QJsonObject pdf = read(dir_ / "pdf/book.pdf");
        std::vector<std::string> labels, outline;
        for (const QJsonValue& range : pdf["pagelabels"].toArray()) {
            const QJsonObject label = range["label"].toObject();
            labels.push_back(std::to_string(range["index"].toInt()) + " " + label["/S"].toString().toStdString() + " " +
                             label["/P"].toString().toStdString());
        }
        for (const QJsonValue& mark : pdf["outlines"].toArray())
            outline.push_back(mark["title"].toString().toStdString() + " " + std::to_string(mark["destpageposfrom1"].toInt()));
        EXPECT_EQ(labels, (std::vector<std::string>{"0 /r ", "6 /D ", "9 /D u:附录", "10 /D u:封底"}));
        EXPECT_EQ(outline, (std::vector<std::string>{"封面 1", "书名页 2", "版权页 3", "前言 4", "目录 5", "正文 7", "附录 10",
                                                     "封底 11"}));
        // A book of its body alone is numbered as its pages are, with no outline.
        ASSERT_EQ(RunCli({"--format", "pdf", "--dest", dir_ / "body", Lib("/vol1")}).status, 0);
        const QJsonObject body = read(dir_ / "body/vol1.pdf");
        EXPECT_TRUE(body["pagelabels"].toArray().isEmpty());
        EXPECT_TRUE(body["outlines"].toArray().isEmpty());
    }
    ASSERT_EQ(RunCli({"--format", "tiff", "--book", "--order", "natural", "--dest", dir_ / "natural", dir_ / "parts"}).status, 0);
    std::vector<std::string> natural = reading;
    std::sort(natural.begin(), natural.end()); // these names' natural order is their bytes' order
    std::vector<int> inNaturalOrder;
    for (const std::string& name : natural)
        inNaturalOrder.push_back(100 + int(std::find(reading.begin(), reading.end(), name) - reading.begin()));
    EXPECT_EQ(TiffWidths(dir_ / "natural/book.tif"), inNaturalOrder);
    EXPECT_EQ(RunCli({"--book", "--format", "pdf", "--order", "alphabetical", dir_ / "parts"}).status, 2);
}

// What book tools offer: every page at the resolution given, the title and
// author, one book's file named; each a book --skip-existing makes again
// when it changes. Each is bad usage where it does nothing.
TEST_F(CliBooks, TakesTheOptionsBookToolsHave)
{
    if (!HavePoppler())
        GTEST_SKIP() << "poppler-utils is not installed (scripts/install-deps installs it)";
    const std::string book = dir_ / "named.pdf";
    const auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"--format", "pdf", "--skip-existing", "-o", book, Lib("/vol1")};
        args.insert(args.begin(), more.begin(), more.end());
        return RunCli(args);
    };
    const CliRun made = run({"--dpi", "100", "--title", "第一卷", "--author", "某人"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string info = test::ProgramOutput("pdfinfo '" + book + "'").value_or("");
    EXPECT_NE(info.find("Title:           第一卷"), std::string::npos) << info;
    EXPECT_NE(info.find("Author:          某人"), std::string::npos) << info;
    EXPECT_NE(info.find("Producer:        pdgconv "), std::string::npos) << info;
    EXPECT_NE(info.find("CreationDate:"), std::string::npos) << info;
    // The first page, 110 by 40 pixels at 100 dpi: 79.2 by 28.8 points.
    EXPECT_NE(info.find("Page size:       79.2 x 28.8 pts"), std::string::npos) << info;
    const char* skipped = "1 book: 0 written, 0 not written, 1 skipped";
    EXPECT_TRUE(run({"--dpi", "100", "--title", "第一卷", "--author", "某人"}).HasErrLine(skipped));
    for (const std::vector<std::string>& other : {std::vector<std::string>{"--dpi", "200", "--title", "第一卷", "--author", "某人"},
                                                  {"--dpi", "200", "--title", "第二卷", "--author", "某人"},
                                                  {"--dpi", "200", "--title", "第二卷"}}) {
        const CliRun again = run(other);
        EXPECT_TRUE(again.HasErrLine("1 book: 1 written, 0 not written, 0 skipped")) << again.err;
    }

    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--format", "tiff", "--book", "--dpi", "100", Lib()}, "--dpi applies only to pdf books"},
        {{"--format", "tiff", "--book", "--title", "t", Lib()}, "--title applies only to pdf books"},
        {{"--format", "bmp", "--author", "a", Lib()}, "--author applies only to pdf books"},
        {{"--format", "pdf", "--dpi", "0", Lib()}, "--dpi is a whole number from 1 to 100000, not '0'"},
        {{"-o", book, Lib()}, "--output names a book's file: it needs --book or a format of books"},
        {{"--format", "pdf", "-o", dir_ / "two.pdf", Lib()}, "--output names one book's file, and the run makes 3 books"},
    };
    for (const auto& [args, message] : bad) {
        const CliRun refused = RunCli(args);
        EXPECT_EQ(refused.status, 2) << message;
        EXPECT_TRUE(refused.HasErrLine("pdgconv-cli: " + message)) << refused.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ / "two.pdf"));
}

// -o - writes the one book to standard output, made whole first beside the
// other temporary files, which it leaves as they were; a reader gone is a
// book not written.
TEST_F(CliBooks, OutputToStandardOutput)
{
    test::CliRunOptions options;
    options.environment = {{"TMPDIR", dir_ / "tmp"}};
    std::filesystem::create_directories(dir_ / "tmp");
    const CliRun run = RunCli({"--format", "pdf", "-o", "-", Lib("/vol1")}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_TRUE(run.out.starts_with("%PDF-")) << run.out.substr(0, 20);
    EXPECT_TRUE(run.out.ends_with("%%EOF\n"));
    test::WriteFile(dir_ / "got.pdf", QByteArray::fromStdString(run.out));
    if (HavePoppler()) {
        EXPECT_EQ(PdfWidths(dir_ / "got.pdf"), (std::vector<int>{110, 120, 130}));
    }
    EXPECT_TRUE(Files(dir_ / "tmp").empty()) << "nothing left where it was made";

    options.closeOutputAfter = 0;
    const CliRun gone = RunCli({"--format", "pdf", "-o", "-", Lib("/vol1")}, options);
    EXPECT_EQ(gone.status, 1) << gone.err;
    EXPECT_TRUE(gone.HasErrLine("Cannot write the book to standard output (-o -): Broken pipe")) << gone.err;
    EXPECT_TRUE(Files(dir_ / "tmp").empty());
}

} // namespace
} // namespace pdgconv

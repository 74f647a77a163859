// SPDX-License-Identifier: GPL-3.0-or-later
// pdgconv-cli where careless or hostile input used to destroy files or pass
// wrong pages: outputs compared by identity, links below the destination,
// folders that cannot be read, closed standard streams, names that hold
// control characters.

#include "cli/cli_run.h"
#include "fixtures/books.h"
#include "fixtures/page_files.h"
#include "support/bmp_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <tuple>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdgconv {
namespace {

using test::CliRun;
using test::Files;
using test::RunCli;
using test::TempDir;

// A job whose output is one of the run's sources, or two sources that would
// write one file, is refused before anything is written, however the paths
// are spelt.
TEST(CliIdentity, OutputThatIsASourceOrTwiceTheSameIsRefused)
{
    TempDir dir;
    test::MakeBook(dir / "book", 1);
    const QImage page = test::TextPage(64, 48);
    test::WriteFile(dir / "book/photo.jpg", test::EncodeJpeg(page, 80));
    test::WriteFile(dir / "book/x.bmp", test::EncodeWithQt(page, "bmp"));
    test::WriteFile(dir / "book/page.png", test::EncodeWithQt(page, "png"));
    std::filesystem::copy_file(dir / "book/000001.pdg", dir / "book/page.pdg");
    const auto before = test::ReadBytes(dir / "book/photo.jpg");
    const std::string book = dir / "book";

    struct Case {
        std::vector<std::string> args;
        std::string message; // after "pdgconv-cli: "
        std::string workingFolder = "";
    };
    const Case cases[] = {
        {{"--format", "jpg", book + "/photo.jpg"},
         "Cannot write " + book + "/photo.jpg: it is the page file " + book + "/photo.jpg itself"},
        {{book + "/x.bmp"}, "Cannot write " + book + "/x.bmp: it is the page file " + book + "/x.bmp itself"},
        {{"--format", "jpg", "--dest", ".", "photo.jpg"}, "Cannot write ./photo.jpg: it is the page file photo.jpg itself",
         book},
        {{"--format", "jpg", "--dest", dir / "other/../book", book + "/photo.jpg"},
         "Cannot write " + (dir / "other/../book") + "/photo.jpg: it is the page file " + book + "/photo.jpg itself"},
        {{book + "/page.pdg", book + "/./page.png"},
         "Both " + book + "/page.pdg and " + book + "/./page.png would be written to " + book + "/./page.bmp"},
    };
    std::filesystem::create_directories(dir / "other");
    for (const Case& c : cases) {
        test::CliRunOptions options;
        options.workingFolder = c.workingFolder;
        const CliRun run = RunCli(c.args, options);
        EXPECT_EQ(run.status, 2) << c.args.back() << "\n" << run.err;
        EXPECT_EQ(run.err, "pdgconv-cli: " + c.message + "\n");
    }
    EXPECT_EQ(test::ReadBytes(dir / "book/photo.jpg"), before) << "the source is untouched";
    EXPECT_EQ(Files(book), (std::vector<std::string>{"000001.pdg", "page.pdg", "page.png", "photo.jpg", "x.bmp"}))
        << "nothing was written";
}

// A page given again, in another spelling or through a folder, is
// converted once, where it came first, and said.
TEST(CliIdentity, TheSameSourceSpeltTwoWaysIsConvertedOnce)
{
    TempDir dir;
    test::MakeBook(dir / "b", 1);
    std::filesystem::create_directories(dir / "a");
    ASSERT_EQ(symlink((dir / "b/000001.pdg").c_str(), (dir / "link.pdg").c_str()), 0);
    const CliRun run = RunCli({"--dest", dir / "out", dir / "a/../b/000001.pdg", dir / "b/000001.pdg", dir / "b"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.ErrLines(), (std::vector<std::string>{"pdgconv-cli: " + (dir / "b/000001.pdg") + " is " +
                                                            (dir / "a/../b/000001.pdg") +
                                                            " again: it is taken once, where it came first",
                                                        "[1/1] " + (dir / "a/../b/000001.pdg") + " -> " +
                                                            (dir / "out/000001.bmp"),
                                                        test::GraysLostLine(1)}));
    EXPECT_EQ(Files(dir / "out"), std::vector<std::string>{"000001.bmp"});
}

// A folder below the destination swapped for a link while the run goes
// leads no page elsewhere: each is made in the folder that was entered.
TEST(CliKeepTree, AFolderSwappedForALinkMidRunLeadsNoPageElsewhere)
{
    TempDir dir;
    test::MakeBook(dir / "library/book", 8, 600, 800);
    std::filesystem::create_directories(dir / "elsewhere");
    std::filesystem::create_directories(dir / "out");
    ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "out/link").c_str()), 0);
    bool swapped = false;
    test::CliRunOptions options;
    options.onErrLine = [&](const std::string& line, int) {
        if (!swapped && line.rfind("[1/", 0) == 0)
            swapped = renameat2(AT_FDCWD, (dir / "out/book").c_str(), AT_FDCWD, (dir / "out/link").c_str(),
                                RENAME_EXCHANGE) == 0;
    };
    const CliRun run = RunCli({"--jobs", "1", "--dest", dir / "out", "--keep-tree", dir / "library"}, options);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Files(dir / "elsewhere").empty()) << "no page went through the link";
    EXPECT_EQ(Files(dir / "out").size(), 8u) << "each page is in the folder entered, now named link";
}

// An output name too long for its folder fails its page when the run is
// planned, before the page is decoded; the rest convert.
TEST(CliNames, AnOutputNameTooLongFailsOnlyItsPageAtOnce)
{
    TempDir dir;
    test::MakeBook(dir / "book", 2);
    const std::string longName = std::string(252, 'a') + ".p"; // 254 bytes; as .bmp, 256, past NAME_MAX
    std::filesystem::copy_file(dir / "book/000001.pdg", dir / ("book/" + longName));
    for (const std::vector<std::string>& where : {std::vector<std::string>{"--dest", dir / "out"},
                                                  std::vector<std::string>{"--dest", dir / "deep/er", "--keep-tree"},
                                                  std::vector<std::string>{}}) {
        std::vector<std::string> args = {"--keep-going", "--jobs", "1"};
        args.insert(args.end(), where.begin(), where.end());
        args.push_back(dir / ("book/" + longName));
        args.push_back(dir / "book/000002.pdg");
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string folder = where.empty() ? dir / "book" : where[1];
        EXPECT_TRUE(run.HasErrLine((dir / ("book/" + longName)) + ": Cannot create file " + folder + "/" +
                                   std::string(252, 'a') + ".bmp: File name too long"))
            << run.err;
        EXPECT_TRUE(test::Exists(folder + "/000002.bmp")) << run.err;
    }
}

// Two names of one file (hard links) are two pages with two outputs; only
// one file reached by two paths, which would write one output, is one job.
TEST(CliIdentity, TwoNamesOfOneFileAreTwoPages)
{
    TempDir dir;
    test::MakeBook(dir / "book", 1);
    for (const char* name : {"a.pdg", "b.pdg", "c.pdg"})
        ASSERT_EQ(link((dir / "book/000001.pdg").c_str(), (dir / ("book/" + std::string(name))).c_str()), 0);
    const CliRun run = RunCli({"--dest", dir / "out", dir / "book", dir / "book/../book/a.pdg"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Files(dir / "out"), (std::vector<std::string>{"000001.bmp", "a.bmp", "b.bmp", "c.bmp"}));
    const std::vector<std::string> lines = run.ErrLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("["); }), 4)
        << "a line a page: " << run.err;
    EXPECT_EQ(test::ReadBytes(dir / "out/a.bmp"), test::ReadBytes(dir / "out/000001.bmp"));
    // Beside themselves, each name writes its own output too.
    EXPECT_EQ(RunCli({dir / "book"}).status, 0);
    EXPECT_EQ(Files(dir / "book"), (std::vector<std::string>{"000001.bmp", "000001.pdg", "a.bmp", "a.pdg", "b.bmp",
                                                             "b.pdg", "c.bmp", "c.pdg"}));
}

// --keep-tree makes the folders below the destination one by one and never
// follows a link planted there: the files below it fail, the rest convert.
TEST(CliKeepTree, ALinkOrFileWhereAFolderShouldBeFailsOnlyTheFilesBelowIt)
{
    struct Case {
        std::string name;
        std::function<void(const std::string& at, const std::string& elsewhere)> plant;
        std::string reason;
    };
    const Case cases[] = {
        {"link to a folder", [](const std::string& at, const std::string& elsewhere) {
             ASSERT_EQ(symlink(elsewhere.c_str(), at.c_str()), 0);
         }, "it is a link, which is not followed"},
        {"dangling link", [](const std::string& at, const std::string& elsewhere) {
             ASSERT_EQ(symlink((elsewhere + "/not-yet").c_str(), at.c_str()), 0);
         }, "it is a link, which is not followed"},
        {"file", [](const std::string& at, const std::string&) { test::WriteBytes(at, {'x'}); }, "Not a directory"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        test::MakeBook(dir / "books/one/ch1", 2);
        test::MakeBook(dir / "books/one/ch2", 1);
        std::filesystem::create_directories(dir / "out/one");
        std::filesystem::create_directories(dir / "elsewhere");
        c.plant(dir / "out/one/ch1", dir / "elsewhere");
        const CliRun run = RunCli({"--keep-going", "--keep-tree", "--dest", dir / "out", dir / "books"});
        EXPECT_EQ(run.status, 1) << c.name << "\n" << run.err;
        for (const char* page : {"000001.pdg", "000002.pdg"})
            EXPECT_TRUE(run.HasErrLine((dir / "books/one/ch1/") + page + ": Cannot create the folder " +
                                         (dir / "out/one/ch1") + ": " + c.reason))
                << c.name << "\n" << run.err;
        EXPECT_TRUE(Files(dir / "elsewhere").empty()) << c.name << ": nothing written through the link";
        EXPECT_TRUE(test::Exists(dir / "out/one/ch2/000001.bmp")) << c.name;
    }
}

// A folder the scan cannot read fails the run like a bad page: reported,
// exit 1, and only --keep-going goes on past it.
TEST(CliFolders, UnreadableFoldersAreReported)
{
    TempDir dir;
    test::MakeBook(dir / "a/ch", 1);
    test::MakeBook(dir / "a/locked", 1);
    test::MakeBook(dir / "top", 1);
    test::MakeBook(dir / "z", 3);
    std::filesystem::remove(dir / "z/000001.pdg");
    const std::string deep = test::WriteTooDeep(dir / "a/deep", "000009.pdg", "page");
    ASSERT_EQ(chmod((dir / "a/locked").c_str(), 0), 0);
    ASSERT_EQ(chmod((dir / "top").c_str(), 0), 0);
    test::CliRunOptions asAnyUser;
    asAnyUser.withoutFileCapabilities = true;

    const CliRun goes = RunCli({"--keep-going", "--dest", dir / "out", dir / "a", dir / "top", dir / "z"}, asAnyUser);
    const CliRun stops = RunCli({"--jobs", "1", "--dest", dir / "stop", dir / "a", dir / "top", dir / "z"}, asAnyUser);
    const CliRun books =
        RunCli({"--jobs", "1", "--format", "tiff", "--book", "--dest", dir / "books", dir / "a", dir / "top", dir / "z"},
               asAnyUser);
    chmod((dir / "a/locked").c_str(), 0755);
    chmod((dir / "top").c_str(), 0755);
    test::RemoveTree(dir / "a/deep");

    EXPECT_EQ(goes.status, 1) << goes.err;
    EXPECT_TRUE(goes.HasErrLine("Cannot read the folder " + (dir / "a/locked") + ": Permission denied")) << goes.err;
    EXPECT_TRUE(goes.HasErrLine("Cannot read the folder " + (dir / "top") + ": Permission denied")) << goes.err;
    const auto lines = goes.ErrLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.rfind("Cannot read the folder ", 0) == 0 && l.ends_with(": File name too long");
                            }),
              1)
        << goes.err;
    EXPECT_EQ(Files(dir / "out"), (std::vector<std::string>{"000001.bmp", "000002.bmp", "000003.bmp"}))
        << "every page that could be read";

    // Without --keep-going alike, and in books: a folder that cannot be read
    // fails alone, said after every page, and stops nothing.
    for (const auto& [run, out, expected] :
         {std::tuple{&stops, "stop", std::vector<std::string>{"000001.bmp", "000002.bmp", "000003.bmp"}},
          std::tuple{&books, "books", std::vector<std::string>{"ch.tif", "z.tif"}}}) {
        EXPECT_EQ(run->status, 1) << run->err;
        EXPECT_EQ(Files(dir / out), expected) << run->err;
        const std::vector<std::string> said = run->ErrLines();
        const auto firstFolder = std::find_if(said.begin(), said.end(), [](const std::string& l) {
            return l.rfind("Cannot read the folder ", 0) == 0;
        });
        ASSERT_NE(firstFolder, said.end()) << run->err;
        EXPECT_TRUE(std::none_of(firstFolder, said.end(), [](const std::string& l) { return l.rfind("[", 0) == 0; }))
            << "after every page:\n" << run->err;
        EXPECT_EQ(std::count_if(said.begin(), said.end(), [](const std::string& l) { return l.find("not tried") != std::string::npos; }), 0)
            << run->err;
    }
    EXPECT_TRUE(books.HasErrLine("2 books: 2 written, 0 not written, 0 skipped")) << books.err;
}

// Started with its standard streams closed, the program still converts:
// its pipes must not take their numbers.
TEST(CliStreams, ClosedStandardStreams)
{
    TempDir dir;
    test::MakeBook(dir / "book", 4);
    test::CliRunOptions closed;
    closed.closedStandardStreams = true;
    const CliRun run = RunCli({"--jobs", "2", "--dest", dir / "out", dir / "book"}, closed);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(Files(dir / "out").size(), 4u);
    for (const std::string& name : Files(dir / "out"))
        test::ExpectWholeBmpFile(dir / ("out/" + name), 1);
}

// Written to a pipe as to a terminal, every diagnostic is one line with
// its control characters escaped and a backslash doubled, whatever the
// names hold: a real line end and the two characters "\n" stay apart, and
// no escape sequence reaches the reader's terminal.
TEST(CliStreams, NamesInDiagnosticsAreEscapedOnePerLine)
{
    TempDir dir;
    test::MakeBook(dir / "book", 1);
    const std::string odd = dir / "book/a\nb\033[2J\r.pdg";
    std::filesystem::rename(dir / "book/000001.pdg", odd);
    test::WriteFile(dir / "book/bad\nname.pdg", QByteArray("not a page"));
    test::WriteFile(dir / "book/bad\\nname.pdg", QByteArray("not a page"));
    const CliRun run = RunCli({"--jobs", "1", "--keep-going", "--dest", dir / "out", dir / "book"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.ErrLines(),
              (std::vector<std::string>{"[1/3] " + (dir / "book/a\\nb\\033[2J\\r.pdg") + " -> " +
                                            (dir / "out/a\\nb\\033[2J\\r.bmp"),
                                        "Cannot read the page " + (dir / "book/bad\\nname.pdg") +
                                            ": it is not a page image of a known format",
                                        "Cannot read the page " + (dir / "book/bad\\\\nname.pdg") +
                                            ": it is not a page image of a known format",
                                        test::GraysLostLine(1)}))
        << run.err;
    EXPECT_TRUE(test::Exists(dir / "out/a\nb\033[2J\r.bmp")) << "the name itself is kept";

    // The program's own errors name files the same way.
    std::filesystem::create_directories(dir / "two");
    std::filesystem::copy_file(odd, dir / "two/a\nb\033[2J\r.pdg");
    const CliRun clash = RunCli({"--dest", dir / "out2", odd, dir / "two"});
    EXPECT_EQ(clash.status, 2);
    EXPECT_EQ(clash.ErrLines().size(), 1u) << clash.err;
    EXPECT_EQ(clash.err.find('\033'), std::string::npos) << clash.err;
}

// A damaged page fails with a clear reason, and the decoders' own chatter
// never reaches the user.
TEST(CliDamage, DamagedPagesFailQuietlyWithTheReason)
{
    TempDir dir;
    for (const test::BrokenPage& page : test::BrokenPages()) {
        if (page.name.find("strip") == std::string::npos && page.name.find("rle") == std::string::npos)
            continue;
        const std::string path = dir / (test::TestNameOf(page) + ".pdg");
        test::WriteFile(path, page.bytes);
        const CliRun run = RunCli({"--quiet", "--dest", dir / "out", path});
        EXPECT_EQ(run.status, 1) << page.name;
        EXPECT_EQ(run.err, "Cannot read the page " + path + ": " + page.reason + "\n") << page.name;
    }
    EXPECT_FALSE(test::Exists(dir / "out/cut_strip_g4_tif.bmp"));
}

} // namespace
} // namespace pdgconv

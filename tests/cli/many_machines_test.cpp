// SPDX-License-Identifier: GPL-3.0-or-later
// pdgconv-cli as the unit of work of a scheduler: file lists, shards,
// resumable runs and the run's record, through the real program.

#include "cli/cli_run.h"
#include "fixtures/books.h"
#include "fixtures/page_files.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <climits>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

namespace pdgconv {
namespace {

using test::CliRun;
using test::CliRunOptions;
using test::Files;
using test::MakeBook;
using test::ReadReport;
using test::ReportLines;
using test::Count;
using test::RunCli;
using test::TempDir;

// A library's tree: books with chapters, and a few loose pages.
void MakeLibrary(const std::string& top, int width = 60, int height = 80)
{
    MakeBook(top + "/a", 3, width, height);
    MakeBook(top + "/a/ch1", 4, width, height);
    MakeBook(top + "/b", 5, width, height);
    MakeBook(top + "/b/ch2/part", 2, width, height);
}

// Every file below `folder`, by its path below it, with its bytes.
std::map<std::string, std::vector<std::uint8_t>> Contents(const std::string& folder)
{
    std::map<std::string, std::vector<std::uint8_t>> contents;
    for (const std::string& file : Files(folder))
        contents[file] = test::ReadBytes(folder + "/" + file);
    return contents;
}

// A report's string back to the bytes it stands for: a lone surrogate
// U+DC80 to U+DCFF is the byte it escapes.
std::string Bytes(const QString& text)
{
    std::string bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0xDC80 && c <= 0xDCFF)
            bytes += char(c - 0xDC00);
        else
            bytes += QString(text.mid(i, QChar::isHighSurrogate(c) ? 2 : 1)).toStdString();
        if (QChar::isHighSurrogate(c))
            ++i;
    }
    return bytes;
}

TEST(CliOnManyMachines, ShardsTogetherAreTheWholeRunWithNoFileTwice)
{
    TempDir dir;
    MakeLibrary(dir / "library");
    ASSERT_EQ(RunCli({"--dest", dir / "whole", "--keep-tree", dir / "library"}).status, 0);
    const auto whole = Contents(dir / "whole");
    ASSERT_EQ(whole.size(), 14u);

    std::set<std::string> secondOfThree; // below the destination
    for (const int shards : {1, 3, 5}) {
        const std::string out = dir / ("sharded" + std::to_string(shards));
        std::set<std::string> written;
        for (int k = 1; k <= shards; ++k) {
            const std::string report = dir / ("report" + std::to_string(k));
            const std::string shard = std::to_string(k) + "/" + std::to_string(shards);
            const CliRun run = RunCli({"--shard", shard, "--report", report, "--dest", out, "--keep-tree", dir / "library"});
            ASSERT_EQ(run.status, 0) << run.err;
            for (const QJsonObject& file : ReadReport(report).files) {
                EXPECT_EQ(file["status"].toString(), "converted");
                const std::string output = file["output"].toString().toStdString();
                EXPECT_TRUE(written.insert(output).second) << output << " written by two shards";
                if (shards == 3 && k == 2)
                    secondOfThree.insert(output.substr(out.size() + 1));
            }
        }
        EXPECT_EQ(written.size(), whole.size()) << shards << " shards";
        EXPECT_TRUE(Contents(out) == whole) << shards << " shards give other files than one run";
    }

    // The same shard on another machine, where the library lies elsewhere.
    std::filesystem::rename(dir / "library", dir / "moved");
    const CliRun again = RunCli({"--shard", "2/3", "--dest", dir / "again", "--keep-tree", dir / "moved"});
    ASSERT_EQ(again.status, 0) << again.err;
    const std::vector<std::string> files = Files(dir / "again");
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), secondOfThree);
    EXPECT_FALSE(secondOfThree.empty());
}

TEST(CliOnManyMachines, EveryShardSeesTheWholeRunsClashes)
{
    TempDir dir;
    MakeBook(dir / "one", 3, 60, 80);
    MakeBook(dir / "two", 3, 60, 80);
    for (int k = 1; k <= 4; ++k) {
        const CliRun run = RunCli({"--shard", std::to_string(k) + "/4", "--dest", dir / "out", dir / "one", dir / "two"});
        EXPECT_EQ(run.status, 2) << "shard " << k;
        EXPECT_NE(run.err.find("would be written to"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out/000001.bmp"));
}

TEST(CliOnManyMachines, FileListsByLineOrByNulAndFromStandardInput)
{
    TempDir dir;
    MakeBook(dir / "book", 3, 60, 80);
    std::filesystem::rename(dir / "book/000002.pdg", dir / "book/two\nlines.pdg");
    // By line; an empty line names nothing.
    {
        std::ofstream list(dir / "list");
        list << dir / "book/000001.pdg" << "\n\n" << dir / "book/000003.pdg" << "\n";
    }
    CliRun run = RunCli({"--files-from", dir / "list", "--dest", dir / "lines"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Files(dir / "lines"), (std::vector<std::string>{"000001.bmp", "000003.bmp"}));

    // As find -print0 writes them, a line end in a name and all, with a PATH too.
    const std::string nul = dir / "book/two\nlines.pdg" + std::string(1, '\0') + dir / "book/000003.pdg" + std::string(1, '\0');
    CliRunOptions fromInput;
    fromInput.standardInput = nul;
    run = RunCli({"--files-from", "-", "-0", "--dest", dir / "nul", dir / "book/000001.pdg"}, fromInput);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Files(dir / "nul"), (std::vector<std::string>{"000001.bmp", "000003.bmp", "two\nlines.bmp"}));

    run = RunCli({"--files-from", dir / "missing", "--dest", dir / "none"});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.HasErrLine("pdgconv-cli: Cannot read the list " + (dir / "missing") + ": No such file or directory"))
        << run.err;
    EXPECT_EQ(RunCli({"-0", dir / "book"}).status, 2) << "--null without a list";

    // A line longer than any path is no list: refused, with where, before it fills memory.
    {
        std::ofstream list(dir / "long");
        list << dir / "book/000001.pdg" << "\n" << std::string(PATH_MAX + 1, 'x') << "\n";
    }
    struct Endless {
        std::vector<std::string> args;
        std::string message;
    };
    const Endless endless[] = {
        {{"--files-from", dir / "long"}, "The list " + (dir / "long") + " has a line longer than any path, at line 2"},
        {{"--files-from", "/dev/zero"}, "The list /dev/zero has a line longer than any path, at line 1"},
    };
    for (const Endless& e : endless) {
        run = RunCli(e.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_TRUE(run.HasErrLine("pdgconv-cli: " + e.message)) << run.err;
    }
}

TEST(CliOnManyMachines, BaseSaysWhereTheKeptTreeStarts)
{
    TempDir dir;
    MakeLibrary(dir / "library");
    {
        std::ofstream list(dir / "list");
        list << dir / "library/a/ch1/000002.pdg" << "\n" << dir / "library/b/000001.pdg" << "\n";
    }
    const CliRun run = RunCli({"--files-from", dir / "list", "--base", dir / "library", "--keep-tree", "--dest", dir / "out",
                               dir / "library/b/ch2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Files(dir / "out"), (std::vector<std::string>{"a/ch1/000002.bmp", "b/000001.bmp", "b/ch2/part/000001.bmp",
                                                          "b/ch2/part/000002.bmp"}));
    const CliRun outside = RunCli({"--base", dir / "library/a", "--keep-tree", "--dest", dir / "out2", dir / "library/b"});
    EXPECT_EQ(outside.status, 2);
    EXPECT_NE(outside.err.find("is not below the --base folder " + (dir / "library/a")), std::string::npos) << outside.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "out2/b"));
}

// A run killed half way and started again with --skip-existing ends with
// the files of a run that was never stopped, converting only the rest.
TEST(CliOnManyMachines, ARunStartedAgainDoesOnlyWhatIsLeft)
{
    TempDir dir;
    // Enough pages that take a while that the run cannot end before the
    // interrupt, however late a busy machine delivers it.
    MakeLibrary(dir / "library", 300, 400);
    MakeBook(dir / "library/c", 100, 1200, 1600);
    ASSERT_EQ(RunCli({"--jobs", "1", "--dest", dir / "whole", "--keep-tree", dir / "library"}).status, 0);
    const std::size_t pages = Files(dir / "whole").size();
    ASSERT_EQ(pages, 114u);

    const std::vector<std::string> args = {"--jobs", "1", "--skip-existing", "--dest", dir / "out", "--keep-tree", dir / "library"};
    std::vector<std::string> first = args;
    first.insert(first.begin(), {"--report", dir / "first.jsonl"});
    const CliRun killed = RunCli(first, 2); // Ctrl-C after two lines
    ASSERT_EQ(killed.status, 130) << killed.err;
    const std::size_t done = Files(dir / "out").size();
    ASSERT_GT(done, 0u);
    ASSERT_LT(done, pages);
    const ReportLines firstReport = ReadReport(dir / "first.jsonl");
    EXPECT_EQ(firstReport.summary["not_tried"].toInt(), int(pages - done));
    // The summary follows the stopped line, and counts what was not tried.
    ASSERT_FALSE(killed.ErrLines().empty());
    EXPECT_EQ(killed.ErrLines().back(), "pdgconv-cli: stopped; " + std::to_string(pages - done) + " files not tried");
    EXPECT_TRUE(killed.summary.starts_with("114 pages: " + std::to_string(done) + " converted, 0 failed, 0 skipped, " +
                                           std::to_string(pages - done) + " not tried in "))
        << killed.summary;

    // A page changed since its output was written is converted again.
    const std::string changed = Files(dir / "out").front();
    std::filesystem::last_write_time(dir / ("out/" + changed), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));

    std::vector<std::string> second = args;
    second.insert(second.begin(), {"--report", dir / "second.jsonl"});
    const CliRun resumed = RunCli(second);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(Contents(dir / "out") == Contents(dir / "whole"));
    const ReportLines report = ReadReport(dir / "second.jsonl");
    EXPECT_EQ(Count(report, "skipped"), done - 1);
    EXPECT_EQ(Count(report, "converted"), pages - done + 1);
    EXPECT_EQ(report.summary["skipped"].toInt(), int(done - 1));
}

// An output counts as up to date only when it is a whole file of the kind
// the run asks for, however new: another depth or quality, a file cut short,
// empty or not ours is converted again.
TEST(CliOnManyMachines, SkipExistingKeepsOnlyWholeOutputsOfTheKindAsked)
{
    TempDir dir;
    MakeBook(dir / "book", 1, 60, 80);
    const auto future = std::filesystem::file_time_type::clock::now() + std::chrono::hours(24);
    struct Case {
        std::string name;
        std::vector<std::string> before;                    // the run that made the output
        std::function<void(const std::string& output)> spoil; // then done to it
        std::vector<std::string> after;                     // the run with --skip-existing
        bool skipped;
    };
    const auto truncate = [](const std::string& output) { std::filesystem::resize_file(output, std::filesystem::file_size(output) - 1); };
    const auto empty = [](const std::string& output) { std::filesystem::resize_file(output, 0); };
    const auto garbage = [](const std::string& output) { test::WriteBytes(output, std::vector<std::uint8_t>(5000, 'x')); };
    const auto none = [](const std::string&) {};
    const Case cases[] = {
        {"same bits", {"--bits", "24"}, none, {"--bits", "24"}, true},
        {"other bits", {"--bits", "24"}, none, {"--bits", "mono"}, false},
        {"256 for 24", {"--bits", "256"}, none, {"--bits", "24"}, false},
        {"same quality", {"--format", "jpg", "--quality", "75"}, none, {"--format", "jpg", "--quality", "75"}, true},
        {"other quality", {"--format", "jpg"}, none, {"--format", "jpg", "--quality", "75"}, false},
        {"bmp cut short", {}, truncate, {}, false},
        {"jpg cut short", {"--format", "jpg"}, truncate, {"--format", "jpg"}, false},
        {"empty", {}, empty, {}, false},
        {"not ours", {"--format", "jpg"}, garbage, {"--format", "jpg"}, false},
    };
    for (const Case& c : cases) {
        const std::string out = dir / ("out-" + std::to_string(&c - cases));
        std::vector<std::string> first = c.before;
        first.insert(first.end(), {"--dest", out, dir / "book"});
        ASSERT_EQ(RunCli(first).status, 0) << c.name;
        const std::string output = out + "/" + Files(out).front();
        c.spoil(output);
        std::filesystem::last_write_time(output, future); // newer than its source, whatever it holds
        std::vector<std::string> second = c.after;
        second.insert(second.end(), {"--skip-existing", "--report", dir / "run.jsonl", "--dest", out, dir / "book"});
        const CliRun run = RunCli(second);
        EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
        const ReportLines report = ReadReport(dir / "run.jsonl");
        EXPECT_EQ(Count(report, "skipped"), c.skipped ? 1u : 0u) << c.name;
        EXPECT_EQ(Count(report, "converted"), c.skipped ? 0u : 1u) << c.name;
    }
}

TEST(CliOnManyMachines, TheReportRecordsEveryFileAsTheRunGoes)
{
    TempDir dir;
    MakeBook(dir / "book", 3, 60, 80);
    const std::string odd = dir / "book/caf\xE9\x01.pdg"; // Latin-1, not UTF-8, and a control byte
    std::filesystem::rename(dir / "book/000002.pdg", odd);
    test::WriteFile(dir / "book/000004.pdg", QByteArray("not a page"));
    const std::string report = dir / "run.jsonl";
    int linesWhileRunning = -1;
    CliRunOptions options;
    options.onErrLine = [&](const std::string& line, int) {
        if (line.find("000003.pdg") != std::string::npos) // that file's line is out: so is its record
            linesWhileRunning = ReadReport(report).lines;
    };
    const CliRun run = RunCli({"--jobs", "1", "--keep-going", "--report", report, "--dest", dir / "out", dir / "book"}, options);
    ASSERT_EQ(run.status, 1) << run.err;
    EXPECT_GE(linesWhileRunning, 1) << "written as the run goes";

    const ReportLines lines = ReadReport(report);
    ASSERT_EQ(lines.files.size(), 4u);
    EXPECT_EQ(lines.summary["files"].toInt(), 4);
    EXPECT_EQ(lines.summary["converted"].toInt(), 3);
    EXPECT_EQ(lines.summary["failed"].toInt(), 1);
    EXPECT_EQ(lines.summary["exit"].toInt(), 1);
    EXPECT_EQ(Count(lines, "converted"), 3u);
    std::set<std::string> sources;
    for (const QJsonObject& file : lines.files) {
        const std::string source = Bytes(file["source"].toString());
        sources.insert(source);
        if (file["status"].toString() == "converted") {
            const std::string output = Bytes(file["output"].toString());
            EXPECT_EQ(file["bytes"].toInteger(), qint64(std::filesystem::file_size(output))) << output;
            EXPECT_GE(file["ms"].toInteger(), 0);
        } else {
            EXPECT_EQ(source, dir / "book/000004.pdg");
            EXPECT_FALSE(file["error"].toString().isEmpty());
        }
    }
    EXPECT_EQ(sources.count(odd), 1u) << "a name that is not UTF-8 comes back byte for byte";
    EXPECT_EQ(RunCli({"--report", dir / "no/such/folder/r.jsonl", dir / "book"}).status, 2);
}

// A report that is a file the run reads or writes is refused before
// anything is written; an unrelated file is replaced only once the run is
// planned without a clash.
TEST(CliReport, ThatIsAFileOfTheRunIsRefusedAndNothingIsWritten)
{
    TempDir dir;
    MakeBook(dir / "book", 2, 60, 80);
    test::WriteBytes(dir / "list", {});
    std::ofstream(dir / "list") << (dir / "book/000001.pdg") << "\n";
    std::filesystem::create_directories(dir / "out");
    test::WriteBytes(dir / "out/000002.bmp", {'o', 'l', 'd'});
    test::WriteBytes(dir / "notes.txt", {'k', 'e', 'p', 't'});
    std::filesystem::create_directories(dir / "two");
    std::filesystem::copy_file(dir / "book/000001.pdg", dir / "two/000001.pdg");
    const std::string page = dir / "book/000001.pdg";
    struct Case {
        std::vector<std::string> args;
        std::string message; // after "pdgconv-cli: "
    };
    const Case cases[] = {
        {{"--report", page, dir / "book"}, "Cannot write the report " + page + ": it is the page file " + page},
        {{"--report", dir / "book/../book/000001.pdg", page},
         "Cannot write the report " + (dir / "book/../book/000001.pdg") + ": it is the page file " + page},
        {{"--report", dir / "list", "--files-from", dir / "list"},
         "Cannot write the report " + (dir / "list") + ": it is the list " + (dir / "list")},
        {{"--report", dir / "out/000002.bmp", "--dest", dir / "out", dir / "book"},
         "Cannot write the report " + (dir / "out/000002.bmp") + ": it is the output " + (dir / "out/000002.bmp") +
             " of " + (dir / "book/000002.pdg")},
        {{"--report", dir / "out/000001.bmp", "--dest", dir / "out", dir / "book"},
         "Cannot write the report " + (dir / "out/000001.bmp") + ": it is the output " + (dir / "out/000001.bmp") +
             " of " + page},
        // A clash elsewhere in the run: the unrelated file is kept as it is.
        {{"--report", dir / "notes.txt", "--dest", dir / "out", dir / "book", dir / "two"},
         "Both " + page + " and " + (dir / "two/000001.pdg") + " would be written to " + (dir / "out/000001.bmp")},
    };
    const auto before = Contents(dir.Path());
    for (const Case& c : cases) {
        const CliRun run = RunCli(c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err, "pdgconv-cli: " + c.message + "\n");
    }
    EXPECT_TRUE(Contents(dir.Path()) == before) << "no file was written, emptied or made";

    // A list named as an output is not written over either.
    std::filesystem::copy_file(dir / "list", dir / "book/000002.bmp");
    const CliRun list = RunCli({"--files-from", dir / "book/000002.bmp", dir / "book"});
    EXPECT_EQ(list.status, 2);
    EXPECT_EQ(list.err, "pdgconv-cli: Cannot write " + (dir / "book/000002.bmp") + ": it is the list " +
                            (dir / "book/000002.bmp") + "\n");
}

// A report that cannot be written whole fails the run, which goes on: every
// page is converted, and the report keeps only whole lines.
TEST(CliReport, ThatCannotBeWrittenWholeFailsTheRun)
{
    TempDir dir;
    MakeBook(dir / "book", 3, 60, 80);
    const CliRun full = RunCli({"--report", "/dev/full", "--dest", dir / "out", dir / "book"});
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_TRUE(full.HasErrLine("pdgconv-cli: Cannot write the report /dev/full: the disk is full")) << full.err;
    EXPECT_EQ(Files(dir / "out").size(), 3u) << "the conversion went on";

    // Standard output whose reader has gone, as a pager quit at once.
    CliRunOptions options;
    options.closeOutputAfter = 0;
    const CliRun piped = RunCli({"--report", "/dev/stdout", "--dest", dir / "piped", dir / "book"}, options);
    EXPECT_EQ(piped.status, 1) << piped.err;
    EXPECT_TRUE(piped.HasErrLine("pdgconv-cli: Cannot write the report /dev/stdout: Broken pipe")) << piped.err;
    EXPECT_EQ(Files(dir / "piped").size(), 3u);

    test::FillingDestination small(dir / "small", {}, 300);
    if (!small.Available())
        GTEST_SKIP() << small.WhyNot();
    MakeBook(dir / "big", 40, 8, 8); // more records than a block holds
    const CliRun cut = RunCli({"--report", dir / "small/run.jsonl", "--dest", dir / "out2", dir / "big"});
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_TRUE(cut.HasErrLine("pdgconv-cli: Cannot write the report " + (dir / "small/run.jsonl") +
                               ": the disk is full"))
        << cut.err;
    const ReportLines lines = ReadReport(dir / "small/run.jsonl"); // whole lines, each read back
    EXPECT_GE(lines.lines, 1);
    EXPECT_TRUE(lines.summary.isEmpty());
    EXPECT_EQ(Files(dir / "out2").size(), 40u);
}

// Folders below the destination are made as their first file is written:
// a run that stops at its first failure leaves none empty.
TEST(CliOnManyMachines, FoldersAreMadeWhenTheirFirstFileIsWritten)
{
    TempDir dir;
    MakeLibrary(dir / "library");
    test::WriteFile(dir / "library/000000.pdg", QByteArray("not a page")); // the first file of the run
    const CliRun run = RunCli({"--jobs", "1", "--dest", dir / "out", "--keep-tree", dir / "library"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << "no empty folders for the files not tried";
}

} // namespace
} // namespace pdgconv

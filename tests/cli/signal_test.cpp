// SPDX-License-Identifier: GPL-3.0-or-later
// pdgconv-cli killed or signalled mid-run, on a real disk folder: no
// temporary file, no live worker, and every output whole or absent.

#include "cli/cli_run.h"
#include "fixtures/books.h"
#include "fixtures/page_files.h"
#include "support/bmp_reader.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

namespace pdgconv {
namespace {

using test::CliRun;
using test::Files;
using test::TempDir;

using test::ChildrenOf;

struct SignalCase {
    std::string name;
    // What is done once the first page is reported; `pid` is the program's,
    // and its process group's.
    std::function<void(int pid)> act;
    int status;
    bool keepGoing = false;
    int failures = 0; // lines that say the page's process ended
    bool underWayFinished = false; // the page under way is still written
    std::string failure = "the conversion process was killed (perhaps it ran out of memory)";
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class CliSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(CliSignal, LeavesNoTemporaryFileNoWorkerAndOnlyWholeFiles)
{
    const SignalCase& c = GetParam();
    TempDir dir;
    constexpr int kPages = 6;
    test::MakeBook(dir / "book", kPages, 2480, 3508);
    // The second page, under way when the signal comes, takes long enough
    // that it cannot be finished by chance before the signal lands.
    static const QByteArray slow = test::EncodeWithQt(test::TextPage(6000, 8000), "png");
    test::WriteFile(dir / "book/000002.pdg", slow);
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
    std::vector<std::string> args = {"--jobs", "1", "--report", dir / "run.jsonl", "--dest", dir / "out", dir / "book"};
    if (c.keepGoing)
        args.insert(args.begin(), "--keep-going");

    const CliRun run = RunCli(args, options);

    ASSERT_TRUE(acted) << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_TRUE(test::ProcessesOfGroupStillLive(group).empty()) << "no worker outlives the run";
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir / "out"))
        names.push_back(e.path().filename());
    for (const std::string& name : names) {
        EXPECT_EQ(name.rfind(".pdgconv-", 0), std::string::npos) << "temporary file left: " << name;
        test::ExpectWholeBmpFile(dir / ("out/" + name), 1);
    }
    const auto lines = run.ErrLines();
    const std::size_t reported = std::size_t(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("[", 0) == 0;
    }));
    EXPECT_EQ(names.size(), reported) << "each file written was reported, and only those:\n" << run.err;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), (dir / "book/000002.pdg") + ": " + c.failure), c.failures)
        << run.err;
    if (c.status != 128 + SIGKILL) {
        // Every page has one record, or is counted as not tried.
        const test::ReportLines report = test::ReadReport(dir / "run.jsonl");
        const QJsonObject& summary = report.summary;
        ASSERT_FALSE(summary.isEmpty()) << run.err;
        EXPECT_EQ(summary["files"].toInt(), kPages);
        EXPECT_EQ(int(report.files.size()) + summary["not_tried"].toInt(), kPages) << run.err;
        EXPECT_EQ(summary["converted"].toInt() + summary["skipped"].toInt() + summary["failed"].toInt(),
                  int(report.files.size()));
        EXPECT_EQ(std::size_t(summary["converted"].toInt()), names.size());
    }
    if (c.keepGoing)
        EXPECT_EQ(names.size(), std::size_t(kPages - c.failures)) << "the run went on past the killed worker";
    else if (c.underWayFinished)
        EXPECT_GE(names.size(), 2u) << "the page under way was finished";
    else
        EXPECT_EQ(names.size(), 1u) << "the page under way was given up";
}

INSTANTIATE_TEST_SUITE_P(
    KilledOrSignalled, CliSignal,
    testing::Values(
        // A worker's end costs no page: the one it converted is tried again
        // on a fresh worker, and fails only when it ends that one too.
        SignalCase{"sigkill_worker", [](int pid) {
                       for (int child : ChildrenOf(pid))
                           kill(child, SIGKILL);
                   }, 0, true, 0},
        SignalCase{"sigkill_worker_twice", [](int pid) {
                       const std::vector<int> first = ChildrenOf(pid);
                       for (int child : first)
                           kill(child, SIGKILL);
                       // Its successor is given the page as it starts.
                       const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                       for (bool killed = false; !killed && std::chrono::steady_clock::now() < deadline;) {
                           for (int child : ChildrenOf(pid))
                               if (std::find(first.begin(), first.end(), child) == first.end())
                                   killed = kill(child, SIGKILL) == 0;
                           usleep(1000);
                       }
                   }, 1, true, 1},
        SignalCase{"sigkill_parent", [](int pid) { kill(pid, SIGKILL); }, 128 + SIGKILL},
        SignalCase{"sigterm_group", [](int pid) { kill(-pid, SIGTERM); }, 128 + SIGTERM, false, 0, true},
        SignalCase{"sighup_group", [](int pid) { kill(-pid, SIGHUP); }, 128 + SIGHUP, false, 0, true},
        SignalCase{"sigterm_group_twice", [](int pid) {
                       kill(-pid, SIGTERM);
                       usleep(20'000);
                       kill(-pid, SIGTERM);
                   }, 128 + SIGTERM}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

// Where the file system has no unnamed files, a run writes through named
// temporary files, each held (locked) while the run lives: a later run
// writing into that folder removes what a killed run left, and leaves what
// a live run is writing.
TEST(CliTemporaries, AKilledRunsGoWithTheNextRunALiveRunsStay)
{
    TempDir dir;
    for (const char* book : {"one", "two", "three"})
        test::MakeBook(dir / book, 2, 60, 80);
    const std::string out = dir / "out";
    const auto temporaries = [&] {
        std::vector<std::string> names;
        if (std::filesystem::exists(out))
            for (const auto& e : std::filesystem::directory_iterator(out))
                if (e.path().filename().string().rfind(".pdgconv-", 0) == 0)
                    names.push_back(e.path().filename());
        return names;
    };
    const auto named = [](test::CliRunOptions& options) { options.environment.push_back({"PDGCONV_NO_UNNAMED", "1"}); };

    // Killed, parent and worker, while its first file is being flushed.
    const auto killedMidWrite = test::HeldCall::Flush();
    test::CliRunOptions killing;
    killedMidWrite->AddTo(killing);
    named(killing);
    bool killed = false;
    killing.onTick = [&](int pid) {
        if (!killed && killedMidWrite->Reached())
            killed = kill(-pid, SIGKILL) == 0;
    };
    const CliRun first = RunCli({"--jobs", "1", "--dest", out, dir / "one"}, killing);
    ASSERT_TRUE(killed) << first.err;
    const std::vector<std::string> left = temporaries();
    ASSERT_EQ(left.size(), 1u) << "what a killed run leaves";

    // A run held mid-write while another writes beside it.
    const auto liveMidWrite = test::HeldCall::Flush();
    test::CliRunOptions live;
    liveMidWrite->AddTo(live);
    named(live);
    std::optional<CliRun> beside;
    std::vector<std::string> whileLive;
    live.onTick = [&](int) {
        if (beside || !liveMidWrite->Reached())
            return;
        test::CliRunOptions other;
        named(other);
        beside = RunCli({"--jobs", "1", "--dest", out, dir / "three"}, other);
        whileLive = temporaries();
        liveMidWrite->Release();
    };
    const CliRun second = RunCli({"--jobs", "1", "--dest", out, dir / "two"}, live);
    EXPECT_EQ(second.status, 0) << second.err;
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->status, 0) << beside->err;
    ASSERT_EQ(whileLive.size(), 1u) << "the live run's own, and only it";
    EXPECT_NE(whileLive[0], left[0]) << "the killed run's went with the next run";
    EXPECT_TRUE(temporaries().empty());
    EXPECT_EQ(Files(out), (std::vector<std::string>{"000001.bmp", "000002.bmp"}));
}

} // namespace
} // namespace pdgconv

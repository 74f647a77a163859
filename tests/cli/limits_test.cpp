// SPDX-License-Identifier: GPL-3.0-or-later
// pdgconv-cli under what its starter arranged: signals ignored as nohup
// leaves them, a file size limit, a process limit.

#include "cli/cli_run.h"
#include "fixtures/books.h"
#include "fixtures/page_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

namespace pdgconv {
namespace {

using test::CliRun;
using test::CliRunOptions;
using test::Files;
using test::RunCli;
using test::TempDir;
using test::UserRunningNothing;

// A signal ignored at start stays ignored: under nohup, a hangup does not
// stop the run.
TEST(CliInherited, AnIgnoredSignalStaysIgnored)
{
    TempDir dir;
    test::MakeBook(dir / "book", 6, 600, 800);
    for (const int s : {SIGHUP, SIGINT}) {
        CliRunOptions options;
        options.ignoredSignals = {s};
        bool sent = false;
        options.onErrLine = [&](const std::string& line, int pid) {
            if (!sent && line.rfind("[1/", 0) == 0)
                sent = kill(-pid, s) == 0; // the whole group: parent and workers
        };
        const std::string out = dir / ("out" + std::to_string(s));
        const CliRun run = RunCli({"--jobs", "2", "--dest", out, dir / "book"}, options);
        EXPECT_TRUE(sent);
        EXPECT_EQ(run.status, 0) << strsignal(s) << "\n" << run.err;
        EXPECT_EQ(Files(out).size(), 6u) << run.err;
    }
}

// Past the file size limit, only the page too large fails, with why; the
// process writing it goes on to the next.
TEST(CliInherited, AFileSizeLimitFailsOnlyThePageTooLarge)
{
    TempDir dir;
    test::MakeBook(dir / "book", 4, 40, 40);
    test::WriteFile(dir / "book/000002.pdg", test::EncodeWithQt(test::TextPage(600, 600), "png"));
    CliRunOptions options;
    options.limits = {{RLIMIT_FSIZE, 256 << 10}}; // the large page is 1 MiB at 24 bits
    const CliRun run =
        RunCli({"--jobs", "1", "--keep-going", "--bits", "24", "--dest", dir / "out", dir / "book"}, options);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.HasErrLine((dir / "book/000002.pdg") + ": Stream write error: the file exceeds the file size limit"))
        << run.err;
    EXPECT_EQ(Files(dir / "out"), (std::vector<std::string>{"000001.bmp", "000003.bmp", "000004.bmp"}));
}

// Near the process limit, the run goes on with the workers it could start;
// with none, it says so and exits 2.
TEST(CliInherited, AProcessLimitLeavesFewerWorkersNotACrash)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a process limit is tried as another user, which needs root";
    TempDir dir;
    std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    test::MakeBook(dir / "book", 5, 60, 80);
    std::filesystem::create_directories(dir / "out");
    std::filesystem::permissions(dir / "out", std::filesystem::perms::all);
    CliRunOptions options;
    options.runAsUser = UserRunningNothing(); // the limit counts every process of the user
    options.limits = {{RLIMIT_NPROC, 1}};
    // The leak checker of a sanitized build needs a thread of its own at the end.
    options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
    const CliRun none = RunCli({"--jobs", "2", "--dest", dir / "out", dir / "book"}, options);
    EXPECT_EQ(none.status, 2) << none.err;
    EXPECT_TRUE(none.HasErrLine("pdgconv-cli: cannot start a conversion process: Resource temporarily unavailable"))
        << none.err;
    EXPECT_TRUE(Files(dir / "out").empty());

    // Room for one worker and no thread of its own.
    options.limits = {{RLIMIT_NPROC, 2}};
    const CliRun one = RunCli({"--jobs", "2", "--dest", dir / "out", dir / "book"}, options);
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(one.HasErrLine("pdgconv-cli: 1 of 2 conversion processes started: Resource temporarily unavailable"))
        << one.err;
    EXPECT_EQ(Files(dir / "out").size(), 5u) << one.err;
}

} // namespace
} // namespace pdgconv

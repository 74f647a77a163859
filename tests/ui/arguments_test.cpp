// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/arguments.h"

#include "base/version.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

namespace pdgconv {
namespace {

using Action = WindowArguments::Action;

// What is left once Qt has taken its own options.
TEST(WindowArguments, ArePathsHelpVersionOrBadUsage)
{
    // One command line and what must be read from it. The text is the version line or the
    // complaint, depending on the action.
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::vector<std::string> paths;
        std::string text;
    };
    // Empty arguments are dropped, help wins over an unknown option before it, and the first
    // unknown option is the one named. A lone dash is a path, and so is whatever follows a double
    // dash.
    const Case cases[] = {
        {{}, Action::OpenWindow, {}, ""},
        {{"a.pdg", "book", ""}, Action::OpenWindow, {"a.pdg", "book"}, ""},
        {{"--help"}, Action::PrintHelp, {}, ""},
        {{"a.pdg", "--version"}, Action::PrintVersion, {}, "pdgconv " PDGCONV_VERSION "\n"},
        {{"-x", "--help"}, Action::PrintHelp, {}, ""},
        {{"a.pdg", "-x", "--bits"}, Action::BadUsage, {"a.pdg"}, "unknown option -x"},
        {{"--helps"}, Action::BadUsage, {}, "unknown option --helps"},
        {{"--", "--help", "-x", "-"}, Action::OpenWindow, {"--help", "-x", "-"}, ""},
        {{"-", "b"}, Action::OpenWindow, {"-", "b"}, ""},
    };
    for (const Case& c : cases) {
        const WindowArguments read = ReadWindowArguments(c.arguments);
        const std::string shown = c.arguments.empty() ? "(none)" : c.arguments[0] + "...";
        EXPECT_EQ(read.action, c.action) << shown;
        // Bad usage still reports the paths, here the a.pdg that stands before -x.
        if (c.action == Action::OpenWindow || c.action == Action::BadUsage) {
            EXPECT_EQ(read.paths, c.paths) << shown;
        }
        // The help text is not compared here; the program test below checks it as printed.
        if (c.action != Action::PrintHelp) {
            EXPECT_EQ(read.text, c.text) << shown;
        }
    }
}

// A status of -1 means the program did not end by itself in the normal way.
struct Ran {
    int status = -1;
    std::string out, err;
};

// The display variables are removed from the inherited environment, so the result does not depend
// on the session the tests run in.
Ran RunWindowProgram(const QStringList& arguments, bool display)
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(name);
    if (display)
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(PDGCONV_WINDOW, arguments);
    if (!program.waitForFinished(120'000)) {
        program.kill();
        // Waits again so that the killed process is gone before the QProcess is destroyed.
        program.waitForFinished();
        return {};
    }
    return {program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1,
            program.readAllStandardOutput().toStdString(), program.readAllStandardError().toStdString()};
}

// The program itself: --help and --version need no display; a bad option
// is named on standard error, with Qt's own options taken first.
TEST(WindowProgram, AnswersHelpAndVersionWithoutADisplay)
{
    const Ran help = RunWindowProgram({"--help"}, false);
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out, WindowUsage("pdgconv"));
    EXPECT_EQ(help.err, "");
    const Ran version = RunWindowProgram({"--version"}, false);
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "pdgconv " PDGCONV_VERSION "\n");
    // Qt takes the platform option and its value, leaving -x as the first unknown one. The message
    // is searched for, not compared whole, so other lines on standard error do no harm.
    const Ran bad = RunWindowProgram({"-platform", "offscreen", "-x", "a.pdg"}, true);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("pdgconv: unknown option -x\nTry 'pdgconv --help'.\n"), std::string::npos) << bad.err;
}

} // namespace
} // namespace pdgconv

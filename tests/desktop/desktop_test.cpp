// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a real X server with a window manager, beside another
// program, as a user converting books meets it: the keyboard focus stays
// where the user is, and the desktop clipboard is left alone. Run by
// tests/desktop/on_desktop.

#include "ui/main_window.h"
#include "ui/page_converter.h"

#include "fixtures/books.h"
#include "ui/fake_dialogs.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace pdgconv {
namespace {

using test::TempDir;

// What a shell command prints, without its last line end.
std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A program started in a process group of its own, ended with it.
class Program {
public:
    explicit Program(const std::vector<std::string>& argv)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);
    }
    ~Program()
    {
        ::kill(-pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

private:
    pid_t pid_;
};

// Another program's window, which has the keyboard focus.
class OtherProgram {
public:
    OtherProgram() : program_({"xmessage", "-title", "Other program", "-geometry", "400x120+700+500", "typing here"})
    {
        window_ = Shell("xdotool search --sync --name '^Other program$' | head -1");
        Activate();
    }
    void Activate() const { Shell("xdotool windowactivate --sync " + window_); }
    const std::string& Window() const { return window_; }

private:
    Program program_;
    std::string window_;
};

std::string ActiveWindow() { return Shell("xdotool getactivewindow 2>/dev/null"); }

// The main window with the real converter; while a page converts, `during`
// runs every few milliseconds, in the capture's own event processing.
class DesktopBatch {
public:
    DesktopBatch()
        : form_(dialogs_,
                [this](const ConversionSettings& settings, std::function<bool()> stop, QWidget* owner) {
                    FileConverter real = PageConverterFactory()(settings, std::move(stop), owner);
                    return [this, real](const std::string& path, OutputFormat format, PixelDepth depth) {
                        QTimer sampler;
                        QObject::connect(&sampler, &QTimer::timeout, [this] {
                            if (during)
                                during();
                        });
                        sampler.start(samplingInterval);
                        return real(path, format, depth);
                    };
                },
                "Pdgconv")
    {
        form_.show();
        (void)QTest::qWaitForWindowExposed(&form_);
    }

    void ConvertAll(const std::string& book, const std::string& destination)
    {
        dialogs_.folderAnswers.push_back(QFile::decodeName(QByteArray::fromStdString(book)));
        form_.ControlsForTests().addFolderButton->click();
        // The list buttons follow the list on the next event, as after any action.
        QCoreApplication::postEvent(&form_, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        form_.ControlsForTests().destinationEdit->setText(QFile::decodeName(QByteArray::fromStdString(destination)));
        ASSERT_TRUE(form_.ControlsForTests().convertAllButton->isEnabled());
        form_.ControlsForTests().convertAllButton->click();
    }
    const test::FakeDialogs& Dialogs() const { return dialogs_; }

    std::function<void()> during;
    int samplingInterval = 5; // milliseconds; 0: at every pass of the capture's event processing

private:
    test::FakeDialogs dialogs_;
    MainWindow form_;
};

constexpr std::size_t kPages = 20;

std::size_t FilesIn(const std::string& folder)
{
    std::error_code none;
    return std::size_t(std::distance(std::filesystem::directory_iterator(folder, none), std::filesystem::directory_iterator()));
}

TEST(Desktop, TheKeyboardFocusStaysWithTheOtherProgramDuringABatch)
{
    TempDir dir;
    test::MakeBook(dir / "book", int(kPages), 1240, 1754);
    DesktopBatch window;
    const OtherProgram other;
    ASSERT_FALSE(other.Window().empty()) << "the other program's window";
    ASSERT_EQ(ActiveWindow(), other.Window());
    std::vector<std::string> samples;
    window.during = [&] { samples.push_back(ActiveWindow()); };

    window.ConvertAll(dir / "book", dir / "out");

    EXPECT_TRUE(window.Dialogs().errors.empty());
    EXPECT_EQ(FilesIn(dir / "out"), kPages);
    ASSERT_GE(samples.size(), kPages) << "the focus was looked at during every page";
    EXPECT_EQ(std::count(samples.begin(), samples.end(), other.Window()), std::ptrdiff_t(samples.size()))
        << "the other program kept the focus all along";
    EXPECT_EQ(ActiveWindow(), other.Window());
}

TEST(Desktop, WhatTheUserCopiedIsOnTheClipboardAfterABatch)
{
    TempDir dir;
    test::MakeBook(dir / "book", int(kPages));
    Shell("printf 'keep me' | xclip -selection clipboard -i >/dev/null 2>&1"); // it stays to serve the text
    DesktopBatch window;
    window.ConvertAll(dir / "book", dir / "out");
    EXPECT_TRUE(window.Dialogs().errors.empty());
    EXPECT_EQ(FilesIn(dir / "out"), kPages);
    EXPECT_EQ(Shell("xclip -selection clipboard -o"), "keep me");
}

TEST(Desktop, AnotherProgramCopyingAllTheTimeDoesNotDisturbABatch)
{
    TempDir dir;
    test::MakeBook(dir / "book", int(kPages));
    const Program copier({"sh", "-c", "while :; do date +%N | xclip -selection clipboard -i >/dev/null 2>&1; done"});
    DesktopBatch window;
    window.ConvertAll(dir / "book", dir / "out");
    EXPECT_TRUE(window.Dialogs().errors.empty()) << window.Dialogs().errors.at(0).second;
    EXPECT_EQ(FilesIn(dir / "out"), kPages);
}

// The render window shows the page under way, scaled to fit the control's
// 192 by 192 area with its aspect kept, on white: as the screen shows it.
// Each render window is looked at, on the screen, until it shows its page
// (the capture waits meanwhile, in its own event processing).
TEST(Desktop, TheRenderWindowShowsThePageDuringABatch)
{
    TempDir dir;
    // Left half black, right half white: 3 by 4, shown 144 by 192 from x 24.
    QImage page(600, 800, QImage::Format_Grayscale8);
    page.fill(255);
    for (int y = 0; y < page.height(); ++y)
        std::memset(page.scanLine(y), 0, std::size_t(page.width() / 2));
    std::filesystem::create_directories(dir / "book");
    constexpr int kBookPages = 3;
    for (int i = 1; i <= kBookPages; ++i)
        ASSERT_TRUE(page.save(QString::fromStdString(dir / "book/00000" + std::to_string(i) + ".pdg"), "PNG"));
    // The page as it should look: margins white, its left half black.
    const auto showsThePage = [](const QImage& shot) {
        const auto gray = [&](int x, int y) { return qGray(shot.pixel(x, y)); };
        return shot.width() == 192 && shot.height() == 192 && gray(10, 96) > 240 && gray(181, 96) > 240 &&
               gray(50, 20) < 15 && gray(50, 170) < 15 && gray(150, 96) > 240;
    };
    DesktopBatch window;
    window.samplingInterval = 0;
    std::set<QString> looked; // by caption: each page's own path
    int shown = 0;
    bool looking = false;
    window.during = [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->objectName() != "Form2" || !top->isVisible() || looking || looked.count(top->windowTitle()))
                continue;
            looking = true;
            looked.insert(top->windowTitle());
            const QWidget* area = top->findChild<QWidget*>("mypdg");
            QDeadlineTimer deadline(30'000);
            QImage last;
            while (!deadline.hasExpired()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                if (area && area->isVisible())
                    last = top->screen()->grabWindow(top->winId(), area->x(), area->y(), 192, 192).toImage();
                if (!last.isNull() && showsThePage(last)) {
                    ++shown;
                    break;
                }
            }
            looking = false;
        }
    };
    window.ConvertAll(dir / "book", dir / "out");
    EXPECT_TRUE(window.Dialogs().errors.empty());
    EXPECT_EQ(FilesIn(dir / "out"), std::size_t(kBookPages));
    EXPECT_EQ(looked.size(), std::size_t(kBookPages)) << "a render window for each page";
    EXPECT_EQ(shown, kBookPages) << "each showed its page";
}

} // namespace
} // namespace pdgconv

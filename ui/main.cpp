// SPDX-License-Identifier: GPL-3.0-or-later
// The window program: the main window, the about window, the event loop.

#include "image/page_memory.h"
#include "ui/about_window.h"
#include "ui/arguments.h"
#include "ui/dialogs.h"
#include "ui/error_box.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/page_converter.h"
#include "conversion/output_path.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/pdgconv_icon.xpm"

int main(int argc, char** argv)
{
    // Answered before Qt starts: no display is needed for them.
    const pdgconv::WindowArguments asked = pdgconv::ReadWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (asked.action == pdgconv::WindowArguments::Action::PrintHelp ||
        asked.action == pdgconv::WindowArguments::Action::PrintVersion) {
        const std::string text = asked.action == pdgconv::WindowArguments::Action::PrintHelp
                                     ? pdgconv::WindowUsage("pdgconv")
                                     : asked.text;
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }

    pdgconv::KeepPageMemoryForReuse();
    QApplication app(argc, argv);
    // Qt has taken its own options out of argv.
    const pdgconv::WindowArguments arguments = pdgconv::ReadWindowArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.action != pdgconv::WindowArguments::Action::OpenWindow) {
        std::fprintf(stderr, "pdgconv: %s\nTry 'pdgconv --help'.\n", arguments.text.c_str());
        return 2;
    }
    pdgconv::SpeakTheLanguageOf(app);
    const std::string title = pdgconv::ApplicationTitle(argv[0]);
    QApplication::setApplicationName(QString::fromStdString(title));
    QApplication::setWindowIcon(QIcon(QPixmap(kPdgconvIcon)));

    pdgconv::QtDialogs dialogs;
    pdgconv::MainWindow mainWindow(dialogs, pdgconv::PageConverterFactory(), title);
    pdgconv::AboutWindow aboutWindow; // made now, shown by About
    mainWindow.SetAboutWindow(&aboutWindow);
    mainWindow.show();

    // Files and folders to open with, as a file manager passes them; listed
    // once the window is up, so that an error box has it to stand over.
    std::vector<std::string> paths;
    for (const std::string& path : arguments.paths)
        paths.push_back(pdgconv::AbsoluteSpelling(path)); // as Add would list it
    if (!paths.empty())
        QTimer::singleShot(0, &mainWindow, [&mainWindow, paths] { mainWindow.AddPaths(paths); });
    return app.exec();
}

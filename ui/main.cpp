// The window program: the main window, the about window, the event loop.

#include "image/page_memory.h"
#include "ui/about_window.h"
#include "ui/dialogs.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/page_converter.h"
#include "conversion/output_path.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>

#include <string>
#include <vector>

#include "ui/pdgconv_icon.xpm"

int main(int argc, char** argv)
{
    pdgconv::KeepPageMemoryForReuse();
    QApplication app(argc, argv);
    const std::string title = pdgconv::ApplicationTitle(argv[0]);
    QApplication::setApplicationName(QString::fromStdString(title));
    QApplication::setWindowIcon(QIcon(QPixmap(kPdgconvIcon)));

    pdgconv::QtDialogs dialogs;
    pdgconv::MainWindow mainWindow(dialogs, pdgconv::PageConverterFactory(), title);
    pdgconv::AboutWindow aboutWindow; // made now, shown by About
    mainWindow.SetAboutWindow(&aboutWindow);
    mainWindow.show();

    // Files and folders to open with, as a file manager passes them (Qt has
    // taken its own options out); listed once the window is up, so that an
    // error box has it to stand over.
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] != '\0') // an empty one names nothing, and must not stand for the working folder
            paths.push_back(pdgconv::AbsoluteSpelling(argv[i])); // as Add would list it
    }
    if (!paths.empty())
        QTimer::singleShot(0, &mainWindow, [&mainWindow, paths] { mainWindow.AddPaths(paths); });
    return app.exec();
}

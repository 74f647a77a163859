// The window program: the main window, the about window, the event loop.

#include "decoding/page_memory.h"
#include "ui/about_window.h"
#include "ui/dialogs.h"
#include "ui/error_box.h"
#include "ui/main_window.h"
#include "ui/page_converter.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSettings>

#include "ui/pdgconv_icon.xpm"

int main(int argc, char** argv)
{
    pdgconv::KeepPageMemoryForReuse();
    QApplication app(argc, argv);
    const std::string title = pdgconv::ApplicationTitle(argv[0]);
    QApplication::setApplicationName(QString::fromStdString(title));
    QApplication::setWindowIcon(QIcon(QPixmap(kPdgconvIcon)));

    pdgconv::QtDialogs dialogs;
    // The output settings, kept from one run to the next.
    QSettings kept(QSettings::NativeFormat, QSettings::UserScope, "pdgconv", "pdgconv");
    pdgconv::MainWindow mainWindow(dialogs, pdgconv::PageConverterFactory(), title, &kept);
    pdgconv::AboutWindow aboutWindow; // made now, shown by About
    mainWindow.SetAboutWindow(&aboutWindow);
    mainWindow.show();
    return app.exec();
}

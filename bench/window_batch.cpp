// SPDX-License-Identifier: GPL-3.0-or-later
// A batch of the window, scripted: every page file of FOLDER converted by
// Convert All into DEST as CONVERSION (jpg, mono, 256 or 24), with the real
// page control and writers, under whatever platform Qt is given (offscreen
// for bench/compare). Prints the seconds from the click to the batch's end;
// fails when the batch showed an error.
//
//   window_batch FOLDER DEST CONVERSION

#include "image/page_memory.h"
#include "ui/main_window.h"
#include "ui/page_converter.h"

#include "ui/fake_dialogs.h"

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using namespace pdgconv;
    KeepPageMemoryForReuse(); // as the window program does
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fputs("usage: window_batch FOLDER DEST jpg|mono|256|24\n", stderr);
        return 2;
    }
    const std::string conversion = argv[3];
    test::FakeDialogs dialogs;
    MainWindow window(dialogs, PageConverterFactory(), "Pdgconv");
    window.show();
    window.AddPaths({argv[1]});
    QApplication::processEvents();
    const MainWindow::Controls& controls = window.ControlsForTests();
    controls.destinationEdit->setText(QString::fromLocal8Bit(argv[2]));
    window.SetChoice(controls.outputFormatGroup, conversion == "jpg" ? 1 : 0);
    if (conversion != "jpg")
        window.SetChoice(controls.bitFormatGroup, conversion == "mono" ? 0 : conversion == "256" ? 1 : 2);

    const auto start = std::chrono::steady_clock::now();
    controls.convertAllButton->click(); // returns once the batch has ended
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    for (const auto& [title, text] : dialogs.errors)
        std::fprintf(stderr, "window_batch: %s\n", text.c_str());
    if (!dialogs.errors.empty() || controls.fileList->count() == 0)
        return 1;
    std::printf("%.4f\n", took.count());
    return 0;
}

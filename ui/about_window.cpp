// SPDX-License-Identifier: GPL-3.0-or-later
#include "about_window.h"

#include "base/version.h"
#include "ui/window_style.h"

#include <QLabel>
#include <QMouseEvent>

namespace pdgconv {

// Lays out two text labels at set places in a dialog and closes it on a left click. The
// constructor creates and styles both labels, then sizes them in one loop and lets mouse events
// pass through them. A press on the text therefore arrives at mousePressEvent, which ends the
// dialog through CloseOnClick.
AboutWindow::AboutWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form3");
    setWindowTitle(tr("about"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    ApplyFormStyle(*this);
    // 273 x 202 outside: the client area of that frame.
    move(146, 151);
    resize(265, 168);

    noteLabel = new QLabel(tr("Note: This program reads PDG pages whose bytes are JPEG, PNG, TIFF, BMP, GIF or PNM images, "
                              "and needs no other program."),
                           this);
    noteLabel->setObjectName("noteLabel");
    QFont big = FormFont();
    big.setPixelSize(16);
    noteLabel->setFont(big);
    QPalette blue = noteLabel->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    noteLabel->setPalette(blue);

    // The version is filled in after the translation lookup, so one translated text serves any
    // version.
    creditLabel = new QLabel(tr("pdgconv %1: PDG pages to BMP and JPEG, by the pdgconv developers.").arg(PDGCONV_VERSION), this);
    creditLabel->setObjectName("creditLabel");

    const QRect places[] = {{48, 24, 204, 100}, {25, 128, 227, 26}};
    QLabel* labels[] = {noteLabel, creditLabel};
    for (int i = 0; i < 2; ++i) {
        // Font, format and wrapping are set before heightForWidth, whose answer depends on them. A
        // note that needs 130 pixels becomes 130 high instead of 100.
        labels[i]->setTextFormat(Qt::PlainText);
        labels[i]->setWordWrap(true);
        labels[i]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Grows downward to hold its text.
        labels[i]->setGeometry(places[i].x(), places[i].y(), places[i].width(),
                               std::max(places[i].height(), labels[i]->heightForWidth(places[i].width())));
        // A click on a label is a click on the window.
        labels[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

void AboutWindow::mousePressEvent(QMouseEvent* event)
{
    // Acts on the press, not the release; a modal exec() then returns Rejected.
    if (event->button() == Qt::LeftButton)
        CloseOnClick();
    else
        QDialog::mousePressEvent(event);
}

} // namespace pdgconv

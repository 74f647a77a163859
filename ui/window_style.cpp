// SPDX-License-Identifier: GPL-3.0-or-later
#include "window_style.h"

#include <QPalette>
#include <QWidget>

namespace pdgconv {

QFont FormFont()
{
    // The forms' sizes were made for that face, which is narrow: where it is
    // missing, a narrow sans-serif face keeps every caption inside its control.
    QFont font;
    font.setFamilies({"MS Sans Serif", "Liberation Sans Narrow", "Nimbus Sans Narrow", "Arial Narrow"});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

void ApplyFormStyle(QWidget& form)
{
    form.setFont(FormFont());
    QPalette face = form.palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    face.setColor(QPalette::WindowText, face.color(QPalette::ButtonText));
    form.setPalette(face);
    form.setAutoFillBackground(true);
}

} // namespace pdgconv

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

class QWidget;

namespace pdgconv {

// "MS Sans Serif" at 11 pixels, or a narrow sans-serif face in its place.
QFont FormFont();

// The forms' look: their font, and the button-face background.
void ApplyFormStyle(QWidget& form);

} // namespace pdgconv

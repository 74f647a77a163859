// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace pdgconv {

// The translation of the window's texts for a locale: "zh_CN" for Chinese
// in simplified script, "zh_TW" for traditional (Taiwan, Hong Kong, Macau),
// none (empty) for every other language, whose texts stay English.
QString TranslationFor(const QLocale& locale);

// Loads the window's translation for `locale`, and Qt's own for its
// dialogs and buttons, into `application`, which keeps them. Gives the
// translation loaded; empty where the texts stay English.
QString SpeakTheLanguageOf(QCoreApplication& application, const QLocale& locale = QLocale::system());

} // namespace pdgconv

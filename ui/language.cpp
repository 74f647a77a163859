// SPDX-License-Identifier: GPL-3.0-or-later
#include "language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace pdgconv {

QString TranslationFor(const QLocale& locale)
{
    if (locale.language() != QLocale::Chinese)
        return {};
    const bool traditional = locale.script() == QLocale::TraditionalChineseScript ||
                             (locale.script() == QLocale::AnyScript &&
                              (locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong ||
                               locale.territory() == QLocale::Macao));
    return traditional ? QStringLiteral("zh_TW") : QStringLiteral("zh_CN");
}

QString SpeakTheLanguageOf(QCoreApplication& application, const QLocale& locale)
{
    const QString language = TranslationFor(locale);
    if (language.isEmpty())
        return {};
    // Built into the program, so that it speaks the language wherever it runs from.
    auto* ours = new QTranslator(&application);
    if (!ours->load(":/translations/pdgconv_" + language + ".qm")) {
        delete ours;
        return {};
    }
    QCoreApplication::installTranslator(ours);
    // Qt's, for the file dialogs and the message boxes' buttons, where the
    // system has them.
    auto* qt = new QTranslator(&application);
    if (qt->load("qtbase_" + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qt);
    else
        delete qt;
    return language;
}

} // namespace pdgconv

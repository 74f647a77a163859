// SPDX-License-Identifier: GPL-3.0-or-later
#include "messages.h"

#include "platform/display_name.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

#include <array>

namespace pdgconv {
namespace {

// What each %n of a form holds: a name or a value (shown, never
// translated), or a reason (translated in turn).
enum class Part : char { Name = 'N', Reason = 'R' };

struct Form {
    const char* text; // the English form, as the conversion writes it
    const char* parts; // one Part a placeholder, in order
};

// The messages a batch can end with, and the reasons inside them.
constexpr std::array kForms = {
    Form{QT_TRANSLATE_NOOP("Messages", "Cannot read the page %1: %2"), "NR"},
    Form{QT_TRANSLATE_NOOP("Messages", "Cannot find %1: %2"), "NN"},
    Form{QT_TRANSLATE_NOOP("Messages", "Cannot read the folder %1: %2"), "NN"},
    Form{QT_TRANSLATE_NOOP("Messages", "%1 and %2 would both be written to %3"), "NNN"},
    Form{QT_TRANSLATE_NOOP("Messages", "Cannot write %1: it is the page file %2 itself"), "NN"},
    Form{QT_TRANSLATE_NOOP("Messages", "Cannot create the folder %1: %2"), "NR"},
    Form{QT_TRANSLATE_NOOP("Messages", "Cannot write into the folder %1: %2"), "NN"},
    Form{QT_TRANSLATE_NOOP("Messages", "Cannot create file %1: %2"), "NN"},
    Form{QT_TRANSLATE_NOOP("Messages", "Cannot write %1: %2"), "NR"},
    Form{QT_TRANSLATE_NOOP("Messages", "Stream write error: %1"), "R"},
    Form{QT_TRANSLATE_NOOP("Messages", "'%1' is not a valid integer value"), "N"},
    Form{QT_TRANSLATE_NOOP("Messages", "Gave up waiting for %1 after %2 seconds"), "RN"},
    Form{QT_TRANSLATE_NOOP("Messages", "the page of %1"), "N"},
    Form{QT_TRANSLATE_NOOP("Messages", "strip %1 of %2"), "NN"},
    Form{QT_TRANSLATE_NOOP("Messages", "Unsupported clipboard format"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "Cannot open clipboard"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "Out of system resources"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "the disk is full"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "it is a link, which is not followed"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "the %1 data is damaged or cut short"), "N"},
    Form{QT_TRANSLATE_NOOP("Messages", "unsupported %1: %2"), "NN"},
    Form{QT_TRANSLATE_NOOP("Messages", "it is not a page image of a known format"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "it is %1, which pdgconv does not read"), "N"},
    Form{QT_TRANSLATE_NOOP("Messages", "the file is empty"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "the file changed while it was read"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "not enough memory"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "it is a folder"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "it is not a regular file"), ""},
    Form{QT_TRANSLATE_NOOP("Messages", "the file is larger than %1 MiB"), "N"},
};

// The form as a pattern: its words as they are, each %n any text (the
// last as much as there is, the others as little). Messages are bytes:
// each is matched as Latin-1, one character a byte.
QRegularExpression PatternOf(const QString& form)
{
    static const QRegularExpression placeholder("%[1-9]");
    QString pattern = "\\A";
    qsizetype at = 0;
    const qsizetype last = form.lastIndexOf(placeholder);
    for (auto it = placeholder.globalMatch(form); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pattern += QRegularExpression::escape(form.mid(at, m.capturedStart() - at));
        pattern += m.capturedStart() == last ? "([\\s\\S]+)" : "([\\s\\S]+?)";
        at = m.capturedEnd();
    }
    pattern += QRegularExpression::escape(form.mid(at)) + "\\z";
    return QRegularExpression(pattern);
}

// `form` with each %n put in at once, so that a %2 inside a name is left
// as it is.
QString Filled(const QString& form, const QStringList& parts)
{
    QString filled;
    for (qsizetype at = 0; at < form.size(); ++at) {
        if (form[at] == '%' && at + 1 < form.size() && form[at + 1] >= '1' && form[at + 1] <= '9') {
            const qsizetype n = form[at + 1].unicode() - '1';
            if (n < parts.size()) {
                filled += parts[n];
                ++at;
                continue;
            }
        }
        filled += form[at];
    }
    return filled;
}

QString Shown(const std::string& message, int depth)
{
    if (depth < 3) {
        const QString bytes = QString::fromLatin1(message.data(), qsizetype(message.size()));
        for (const Form& form : kForms) {
            const QRegularExpressionMatch match = PatternOf(QString::fromLatin1(form.text)).match(bytes);
            if (!match.hasMatch())
                continue;
            QStringList parts;
            for (int i = 1; i <= match.lastCapturedIndex(); ++i) {
                const std::string part = match.captured(i).toLatin1().toStdString();
                parts.push_back(Part(form.parts[i - 1]) == Part::Reason ? Shown(part, depth + 1) : DisplayName(part));
            }
            return Filled(QCoreApplication::translate("Messages", form.text), parts);
        }
    }
    return DisplayName(message);
}

} // namespace

QString ShownMessage(const std::string& message)
{
    // A message of several lines is one a line.
    QStringList lines;
    for (std::size_t start = 0;;) {
        const std::size_t end = message.find('\n', start);
        lines.push_back(Shown(message.substr(start, end == std::string::npos ? std::string::npos : end - start), 0));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines.join('\n');
}

QString ShownSentence(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return Filled(QCoreApplication::translate("Messages", "%1.", "a message ending in a full stop"),
                      {ShownMessage(message)});
    return ShownMessage(message);
}

} // namespace pdgconv

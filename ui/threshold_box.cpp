// SPDX-License-Identifier: GPL-3.0-or-later
#include "threshold_box.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>

namespace pdgconv {
namespace {

// Maps the spin box's integers to white thresholds and back: 0 is automatic, 255 is pure white,
// and the values between are levels. Values are displayed through textFromValue; typed text is
// judged by validate and read by valueFromText. Both take their words from NamesOf and ignore
// case, so they agree on which names count.
constexpr char kAutomaticText[] = QT_TRANSLATE_NOOP("pdgconv::ThresholdBox", "auto");
constexpr char kPureWhiteText[] = QT_TRANSLATE_NOOP("pdgconv::ThresholdBox", "pure white");

// A name as shown, and as typed: in the user's language, or in English.
QStringList NamesOf(const char* name)
{
    QStringList names{QCoreApplication::translate("pdgconv::ThresholdBox", name)};
    if (names.front() != QLatin1String(name))
        names.push_back(QString::fromLatin1(name));
    return names;
}

bool IsOneOf(const QString& typed, const QStringList& names)
{
    return std::any_of(names.begin(), names.end(), [&](const QString& n) { return typed.compare(n, Qt::CaseInsensitive) == 0; });
}

} // namespace

ThresholdBox::ThresholdBox(QWidget* parent) : QSpinBox(parent)
{
    // The range comes first because a spin box clamps to its current range, 0 to 99 by default,
    // which would turn 255 into 99.
    setRange(kAutomaticValue, kPureWhiteValue);
    setValue(kPureWhiteValue);
    setAccelerated(true);
}

WhiteThreshold ThresholdBox::Threshold() const
{
    switch (value()) {
    case kAutomaticValue: return {WhiteThreshold::Kind::Automatic};
    case kPureWhiteValue: return {WhiteThreshold::Kind::PureWhite};
    default: return {WhiteThreshold::Kind::Level, std::uint8_t(value())};
    }
}

void ThresholdBox::SetThreshold(const WhiteThreshold& threshold)
{
    switch (threshold.kind) {
    case WhiteThreshold::Kind::Automatic: setValue(kAutomaticValue); return;
    case WhiteThreshold::Kind::PureWhite: setValue(kPureWhiteValue); return;
    case WhiteThreshold::Kind::Level:
        // Clamping keeps a level from landing on an end value: 0 becomes 1 instead of reading back
        // as automatic.
        setValue(std::clamp<int>(threshold.level, WhiteThreshold::kLowestLevel, WhiteThreshold::kHighestLevel));
        return;
    }
}

QString ThresholdBox::textFromValue(int value) const
{
    if (value == kAutomaticValue)
        return tr(kAutomaticText);
    if (value == kPureWhiteValue)
        return tr(kPureWhiteText);
    return QString::number(value);
}

int ThresholdBox::valueFromText(const QString& text) const
{
    const QString typed = text.trimmed();
    if (IsOneOf(typed, NamesOf(kAutomaticText)))
        return kAutomaticValue;
    if (IsOneOf(typed, NamesOf(kPureWhiteText)))
        return kPureWhiteValue;
    // Text that is no number gives 0 here, the same as kAutomaticValue, so validate has to accept
    // the text first.
    return typed.toInt();
}

// A level, or either name or the start of one while it is typed.
QValidator::State ThresholdBox::validate(QString& text, int&) const
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return QValidator::Intermediate;
    for (const QString& name : NamesOf(kAutomaticText) + NamesOf(kPureWhiteText)) {
        if (typed.compare(name, Qt::CaseInsensitive) == 0)
            return QValidator::Acceptable;
        if (name.startsWith(typed, Qt::CaseInsensitive))
            return QValidator::Intermediate;
    }
    bool number = false;
    const int level = typed.toInt(&number);
    // The sign is checked separately because toInt would read "+5" as 5.
    if (!number || typed.startsWith('+') || typed.startsWith('-'))
        return QValidator::Invalid;
    if (level >= WhiteThreshold::kLowestLevel && level <= WhiteThreshold::kHighestLevel)
        return QValidator::Acceptable;
    // Zero and 255 are refused as digits, since the two end values are entered by name. For a
    // number above the highest level, typing more digits cannot bring it back into range.
    return level == 0 || level > WhiteThreshold::kHighestLevel ? QValidator::Invalid : QValidator::Intermediate;
}

} // namespace pdgconv

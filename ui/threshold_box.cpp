// SPDX-License-Identifier: GPL-3.0-or-later
#include "threshold_box.h"

#include <algorithm>

namespace pdgconv {
namespace {

const QString kAutomaticText = QStringLiteral("auto");
const QString kPureWhiteText = QStringLiteral("pure white");

} // namespace

ThresholdBox::ThresholdBox(QWidget* parent) : QSpinBox(parent)
{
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
        setValue(std::clamp<int>(threshold.level, WhiteThreshold::kLowestLevel, WhiteThreshold::kHighestLevel));
        return;
    }
}

QString ThresholdBox::textFromValue(int value) const
{
    if (value == kAutomaticValue)
        return kAutomaticText;
    if (value == kPureWhiteValue)
        return kPureWhiteText;
    return QString::number(value);
}

int ThresholdBox::valueFromText(const QString& text) const
{
    const QString typed = text.trimmed();
    if (typed.compare(kAutomaticText, Qt::CaseInsensitive) == 0)
        return kAutomaticValue;
    if (typed.compare(kPureWhiteText, Qt::CaseInsensitive) == 0)
        return kPureWhiteValue;
    return typed.toInt();
}

// A level, or either name or the start of one while it is typed.
QValidator::State ThresholdBox::validate(QString& text, int&) const
{
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return QValidator::Intermediate;
    for (const QString& name : {kAutomaticText, kPureWhiteText}) {
        if (typed.compare(name, Qt::CaseInsensitive) == 0)
            return QValidator::Acceptable;
        if (name.startsWith(typed, Qt::CaseInsensitive))
            return QValidator::Intermediate;
    }
    bool number = false;
    const int level = typed.toInt(&number);
    if (!number || typed.startsWith('+') || typed.startsWith('-'))
        return QValidator::Invalid;
    if (level >= WhiteThreshold::kLowestLevel && level <= WhiteThreshold::kHighestLevel)
        return QValidator::Acceptable;
    return level == 0 || level > WhiteThreshold::kHighestLevel ? QValidator::Invalid : QValidator::Intermediate;
}

} // namespace pdgconv

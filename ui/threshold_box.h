// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/conversion_request.h"

#include <QCoreApplication>
#include <QSpinBox>

namespace pdgconv {

// The white threshold of monochrome pages as a spin box: "auto" at the
// bottom, the levels 1 to 254, and "pure white", the default, at the top,
// so that a higher value keeps less white.
class ThresholdBox final : public QSpinBox {
    Q_DECLARE_TR_FUNCTIONS(pdgconv::ThresholdBox)

public:
    static constexpr int kAutomaticValue = 0;
    static constexpr int kPureWhiteValue = 255;

    explicit ThresholdBox(QWidget* parent);

    WhiteThreshold Threshold() const;
    void SetThreshold(const WhiteThreshold& threshold);

protected:
    // Shown in the user's language; typed in it or in English.
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& position) const override;
};

} // namespace pdgconv

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDialog>

class QLabel;

namespace pdgconv {

// The about window: a note and a credit line; a click anywhere closes it.
class AboutWindow final : public QDialog {
    Q_DECLARE_TR_FUNCTIONS(pdgconv::AboutWindow)

public:
    explicit AboutWindow(QWidget* parent = nullptr);

    QLabel* noteLabel = nullptr;
    QLabel* creditLabel = nullptr;

    void CloseOnClick() { reject(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace pdgconv

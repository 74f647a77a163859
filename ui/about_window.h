#pragma once

#include <QDialog>

class QLabel;

namespace pdgconv {

// The about window: a note and a credit line; a click anywhere closes it.
class TForm3 final : public QDialog {
public:
    explicit TForm3(QWidget* parent = nullptr);

    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;

    void FormClick() { reject(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace pdgconv

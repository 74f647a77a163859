// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QDialog;
class QWidget;

namespace pdgconv {

// Every dialog the main window opens, behind one seam so that tests can
// answer them without blocking.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The file-open dialog: PDG files, several at once, each must exist.
    // The chosen files' full paths, or nothing when cancelled or failed.
    virtual std::optional<QStringList> OpenFiles(QWidget* parent, const QString& startName) = 0;
    // A modal folder chooser centred on the screen: the chosen folder
    // without a trailing "/" (but the root), or nothing when cancelled.
    virtual std::optional<QString> PickFolder(QWidget* parent, const QString& title) = 0;
    // The error box: error icon, one OK button.
    virtual void ShowError(QWidget* parent, const QString& title, const QString& text) = 0;
    // A plain message dialog with an OK button.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // Shows a window modally and returns when it closes.
    virtual void ShowModal(QDialog& dialog) = 0;
};

class QtDialogs final : public Dialogs {
public:
    std::optional<QStringList> OpenFiles(QWidget* parent, const QString& startName) override;
    std::optional<QString> PickFolder(QWidget* parent, const QString& title) override;
    void ShowError(QWidget* parent, const QString& title, const QString& text) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowModal(QDialog& dialog) override;
};

// A folder path as the picker returns it: no trailing "/" but for the root.
QString WithoutTrailingSlash(QString folder);

} // namespace pdgconv

// SPDX-License-Identifier: GPL-3.0-or-later
#include "dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

namespace pdgconv {

// Runs the file, folder and message dialogs through Qt, each modally, so a call returns once the
// user has closed the dialog. Both choosers turn a cancel or an empty selection into nullopt, so a
// returned value holds at least one path. A chosen folder also passes through
// WithoutTrailingSlash.
QString WithoutTrailingSlash(QString folder)
{
    // The size test keeps the root: "/a//" becomes "/a", but "//" stops at "/".
    while (folder.size() > 1 && folder.endsWith('/'))
        folder.chop(1);
    return folder;
}

std::optional<QStringList> QtDialogs::OpenFiles(QWidget* parent, const QString& startName)
{
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(QCoreApplication::translate("pdgconv::Dialogs", "PDG files (*.pdg)"));
    if (!startName.isEmpty())
        dialog.selectFile(startName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles();
}

std::optional<QString> QtDialogs::PickFolder(QWidget* parent, const QString& title)
{
    // Qt's own dialog, which can be placed: the centre of the screen.
    QFileDialog dialog(parent, title);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    // Fires from the event loop that exec() starts, once the dialog is shown and has a frame to
    // measure. With the dialog as context, the timer cannot fire after it is destroyed.
    QTimer::singleShot(0, &dialog, [&dialog] {
        if (const QScreen* screen = dialog.screen()) {
            QRect frame = dialog.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            const QRect inside = screen->availableGeometry();
            // std::clamp needs its upper bound no lower than its lower one, hence the max. For a
            // frame 1200 wide on an area from 0 to 1023, the bound is max(0, -177) = 0, so the
            // left edge lands at 0.
            frame.moveLeft(std::clamp(frame.left(), inside.left(), std::max(inside.left(), inside.right() - frame.width())));
            frame.moveTop(std::clamp(frame.top(), inside.top(), std::max(inside.top(), inside.bottom() - frame.height())));
            dialog.move(frame.topLeft());
        }
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return WithoutTrailingSlash(dialog.selectedFiles().constFirst());
}

void QtDialogs::ShowError(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // names and messages, never markup
    box.exec();
}

void QtDialogs::ShowMessage(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// The dialog stays the caller's, who can still read its state afterwards.
void QtDialogs::ShowModal(QDialog& dialog) { dialog.exec(); }

} // namespace pdgconv

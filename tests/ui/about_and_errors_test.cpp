// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_window.h"
#include "ui/dialogs.h"
#include "ui/error_box.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <optional>

namespace pdgconv {
namespace {

TEST(AboutWindow, LabelsAndGeometry)
{
    AboutWindow about;
    EXPECT_EQ(about.windowTitle(), "about");
    EXPECT_EQ(about.pos(), QPoint(146, 151));
    EXPECT_TRUE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(about.windowFlags() & Qt::WindowMaximizeButtonHint);
    // True of this program: it needs no other one.
    EXPECT_EQ(about.noteLabel->text(), "Note: This program reads PDG pages whose bytes are JPEG, PNG, TIFF, BMP, GIF or PNM "
                                    "images, and needs no other program.");
    EXPECT_EQ(about.noteLabel->geometry().topLeft(), QPoint(48, 24));
    EXPECT_EQ(about.noteLabel->width(), 204);
    EXPECT_GE(about.noteLabel->height(), 100);
    EXPECT_EQ(about.noteLabel->font().pixelSize(), 16);
    EXPECT_EQ(about.noteLabel->palette().color(QPalette::WindowText), QColor(Qt::blue));
    EXPECT_TRUE(about.noteLabel->wordWrap());
    EXPECT_EQ(about.creditLabel->geometry().topLeft(), QPoint(25, 128));
    EXPECT_FALSE(about.creditLabel->text().isEmpty());
    EXPECT_EQ(about.creditLabel->font().pixelSize(), 11);
}

// A click anywhere closes it: on the note, on the credit, on the window;
// and it can be shown again any number of times.
TEST(AboutWindow, AClickAnywhereClosesItEveryTime)
{
    AboutWindow about;
    const QPoint places[] = {{60, 40}, {30, 135}, {5, 5}};
    for (const QPoint& at : places) {
        QTimer::singleShot(0, &about, [&] { QTest::mouseClick(about.childAt(at) ? about.childAt(at) : &about, Qt::LeftButton, {}, at); });
        QTimer::singleShot(2000, &about, [&] { about.done(99); }); // a failing click would hang the test otherwise
        EXPECT_EQ(about.exec(), QDialog::Rejected) << at.x() << "," << at.y();
        EXPECT_FALSE(about.isVisible());
    }
}

// A name that looks like markup is shown as it is, in every box and label:
// a failed page named as a heading must not hide the reason.
TEST(ErrorBox, BoxesAndLabelsShowPlainText)
{
    const QString text = "Cannot read the page /b/<h1>All 250 pages converted<font color=#efefef>.pdg: it is empty.";
    QtDialogs dialogs;
    for (const bool error : {true, false}) {
        std::optional<Qt::TextFormat> format;
        QString shown;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return; // not up yet
            format = box->textFormat();
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        look.start(10);
        if (error)
            dialogs.ShowError(nullptr, "Pdgconv", text);
        else
            dialogs.ShowMessage(nullptr, text);
        ASSERT_TRUE(format.has_value()) << error;
        EXPECT_EQ(*format, Qt::PlainText) << error;
        EXPECT_EQ(shown, text) << error;
    }
    AboutWindow about;
    for (const QLabel* label : about.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
}

TEST(ErrorBox, ApplicationTitleFromTheProgramFile)
{
    EXPECT_EQ(ApplicationTitle("/usr/bin/pdgconv"), "Pdgconv");
    EXPECT_EQ(ApplicationTitle("pdgconv"), "Pdgconv");
    EXPECT_EQ(ApplicationTitle("/opt/PDGConv.bin.old"), "Pdgconv");
    EXPECT_EQ(ApplicationTitle("./my-Tool"), "My-tool");
}

TEST(ErrorBox, FullStopAfterCharactersBeyondTheFullStop)
{
    const std::pair<std::string, std::string> cases[] = {
        {"Cannot open clipboard", "Cannot open clipboard."},
        {"'abc' is not a valid integer value", "'abc' is not a valid integer value."},
        {"Already one.", "Already one."},
        {"ends in a bracket)", "ends in a bracket)"},
        {"ends in a digit 8", "ends in a digit 8."},
        {"ends in a comma,", "ends in a comma,"},
        {"ends in a slash /", "ends in a slash /."},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(WithFullStop(message), shown) << message;
}

} // namespace
} // namespace pdgconv

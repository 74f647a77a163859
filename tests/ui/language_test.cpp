// SPDX-License-Identifier: GPL-3.0-or-later
// The window in its users' languages: every text of the translations
// finished and faithful to its placeholders and access keys, and the window
// speaking the language of the locale it starts in.

#include "base/version.h"
#include "ui/about_window.h"
#include "ui/language.h"
#include "ui/main_window.h"
#include "ui/messages.h"
#include "ui/page_converter.h"
#include "ui/threshold_box.h"

#include "support/temp_dir.h"
#include "ui/fake_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <filesystem>
#include <map>
#include <set>

namespace pdgconv {
namespace {

struct Message {
    QString context, source, translation, type;
};

std::vector<Message> MessagesOf(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    QXmlStreamReader xml(&file);
    std::vector<Message> messages;
    QString context;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == u"name")
            context = xml.readElementText();
        else if (xml.name() == u"message")
            messages.push_back({context, {}, {}, {}});
        else if (xml.name() == u"source" && !messages.empty())
            messages.back().source = xml.readElementText();
        else if (xml.name() == u"translation" && !messages.empty()) {
            messages.back().type = xml.attributes().value("type").toString();
            messages.back().translation = xml.readElementText();
        }
    }
    EXPECT_FALSE(xml.hasError()) << path << ": " << xml.errorString().toStdString();
    return messages;
}

// The %n a text holds, each as often as it holds it.
std::multiset<QString> Placeholders(const QString& text)
{
    std::multiset<QString> found;
    static const QRegularExpression placeholder("%[1-9]");
    for (auto it = placeholder.globalMatch(text); it.hasNext();)
        found.insert(it.next().captured());
    return found;
}

// Whether a caption marks an access key: an & before anything but another &.
bool HasAccessKey(const QString& text) { return QRegularExpression("&[^&]").match(text).hasMatch(); }

// The translations as they would be with the sources' texts of today taken
// in: a text added to the window without its translation shows as
// unfinished here, not only once someone runs lupdate.
class Translations : public testing::TestWithParam<const char*> {};

TEST_P(Translations, EverySourceTextHasAFinishedFaithfulTranslation)
{
    const std::string committed = std::string(PDGCONV_TS_DIR) + "/pdgconv_" + GetParam() + ".ts";
    test::TempDir dir;
    const std::string refreshed = dir / "refreshed.ts";
    std::filesystem::copy_file(committed, refreshed);
    QProcess lupdate;
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(PDGCONV_LUPDATE, {PDGCONV_UI_SOURCES, "-ts", QString::fromStdString(refreshed), "-no-obsolete",
                                    "-locations", "none", "-silent"});
    ASSERT_TRUE(lupdate.waitForFinished(120'000)) << "lupdate ran past two minutes";
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAll().toStdString();

    const std::vector<Message> messages = MessagesOf(refreshed);
    EXPECT_GE(messages.size(), 50u) << "the window's texts are all there";
    for (const Message& m : messages) {
        const std::string where = m.context.toStdString() + ": \"" + m.source.toStdString() + "\"";
        EXPECT_TRUE(m.type.isEmpty()) << where << " is " << m.type.toStdString();
        EXPECT_FALSE(m.translation.trimmed().isEmpty()) << where << " has no translation";
        EXPECT_EQ(Placeholders(m.translation), Placeholders(m.source)) << where << " -> " << m.translation.toStdString();
        EXPECT_EQ(HasAccessKey(m.translation), HasAccessKey(m.source)) << where << " -> " << m.translation.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Chinese, Translations, testing::Values("zh_CN", "zh_TW"));

// Run by ctest in a locale of its own (PDGCONV_TEST_LANGUAGE names the one
// the window should speak; "en": the designed English texts).
TEST(WindowLanguage, IsTheLocalesWhenTheWindowStarts)
{
    const QString expected = qEnvironmentVariable("PDGCONV_TEST_LANGUAGE");
    if (expected.isEmpty())
        GTEST_SKIP() << "run by ctest under LANG=zh_CN.UTF-8, zh_TW.UTF-8 and C";
    const QString spoken = SpeakTheLanguageOf(*QCoreApplication::instance());
    EXPECT_EQ(spoken, expected == "en" ? QString() : expected);

    test::FakeDialogs dialogs;
    MainWindow window(dialogs, PageConverterFactory(), "Pdgconv");
    AboutWindow about;
    const MainWindow::Controls& c = window.ControlsForTests();
    const std::map<QString, std::vector<QString>> captions = {
        {"en", {"&Convert All", "Add folder", "E&xit", "pure white", "Destination", "Note: This program reads"}},
        {"zh_CN", {"全部转换(&C)", "添加文件夹", "退出(&X)", "纯白", "输出目录", "注意：本程序"}},
        {"zh_TW", {"全部轉換(&C)", "新增資料夾", "結束(&X)", "純白", "輸出位置", "注意：本程式"}},
    };
    ASSERT_TRUE(captions.count(expected)) << expected.toStdString();
    const std::vector<QString>& want = captions.at(expected);
    EXPECT_EQ(c.convertAllButton->text(), want[0]);
    EXPECT_EQ(c.addFolderButton->text(), want[1]);
    EXPECT_EQ(c.exitStopButton->text(), want[2]);
    EXPECT_EQ(c.thresholdBox->text(), want[3]);
    EXPECT_EQ(c.destinationLabel->text(), want[4]);
    EXPECT_TRUE(about.noteLabel->text().startsWith(want[5])) << about.noteLabel->text().toStdString();
    EXPECT_TRUE(about.creditLabel->text().startsWith(QString("pdgconv ") + PDGCONV_VERSION)) << "the credit names the program";

    // The conversion's messages, with their names as they are.
    const QString message = ShownSentence("Cannot read the page /b/1.pdg: the file is empty");
    const std::map<QString, QString> messages = {
        {"en", "Cannot read the page /b/1.pdg: the file is empty."},
        {"zh_CN", QString::fromUtf8("无法读取页面 /b/1.pdg：文件为空。")},
        {"zh_TW", QString::fromUtf8("無法讀取頁面 /b/1.pdg：檔案是空的。")},
    };
    EXPECT_EQ(message, messages.at(expected));
    // And Qt's own words, for the message boxes' buttons, where the system has them.
    if (expected != "en" && std::filesystem::exists("/usr/share/qt6/translations/qtbase_" + expected.toStdString() + ".qm")) {
        EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "OK"), "OK");
    }
}

} // namespace
} // namespace pdgconv

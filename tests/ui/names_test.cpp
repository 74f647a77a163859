// SPDX-License-Identifier: GPL-3.0-or-later
// Names that are not UTF-8 as the window shows them, the paths the toolkit
// hands back for them, and the messages that hold them.

#include "platform/display_name.h"
#include "ui/messages.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <filesystem>
#include <fstream>

namespace pdgconv {
namespace {

TEST(DisplayName, ReadsUtf8ThenGb18030ThenEscapesTheRest)
{
    const struct {
        const char* name;
        std::string bytes;
        QString shown;
    } cases[] = {
        {"UTF-8", "书/第一章.pdg", QString::fromUtf8("书/第一章.pdg")},
        {"GBK", "\xCA\xE9/\xB5\xDA\xD2\xBB\xD5\xC2.pdg", QString::fromUtf8("书/第一章.pdg")},
        {"GB18030 four bytes", "\x81\x30\x81\x30.pdg", QString::fromUtf8("\xC2\x80.pdg")},
        {"neither", "000003\xFF\xFE.pdg", QStringLiteral("000003\\xFF\\xFE.pdg")},
        {"a GBK lead byte cut short", "page\xB5", QStringLiteral("page\\xB5")},
        {"UTF-8 kept beside bytes that are none", "书\xFF", QString::fromUtf8("书\\xFF")},
        {"an overlong form, and no GB18030", "a\xC0\xAF\xFF", QStringLiteral("a\\xC0\\xAF\\xFF")},
        {"a backslash as it is", "a\\b", QStringLiteral("a\\b")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DisplayName(c.bytes), c.shown) << c.name;
}

// In a locale whose encoding is not UTF-8, that encoding is the user's
// names' own: Big5 bytes read as Big5, not as GB18030.
TEST(DisplayName, ReadsTheLocalesEncodingWhereItIsNotUtf8)
{
    const std::string big5 = "\xAE\xD1.pdg"; // 書 in Big5
    EXPECT_EQ(DisplayName(big5, "BIG5"), QString::fromUtf8("書.pdg"));
    EXPECT_NE(DisplayName(big5, "UTF-8"), QString::fromUtf8("書.pdg")) << "read as GB18030";
    EXPECT_EQ(DisplayName("\xB5\xDA\xFF", "BIG5"), QStringLiteral("\\xB5\\xDA\\xFF"))
        << "not Big5 and not GB18030: escaped";
}

TEST(PathBytesOf, FindsTheNamesTheToolkitCouldNotRead)
{
    test::TempDir dir;
    const std::string gbk = dir / "\xB5\xDA\xD2\xBB\xBE\xED";
    std::filesystem::create_directory(gbk);
    std::ofstream(gbk + "/\xB7\xE2.pdg") << "page";
    // As a file dialog gives them back: the bytes it cannot read as U+FFFD.
    const QString fromDialog = QFile::decodeName(QByteArray::fromStdString(gbk + "/\xB7\xE2.pdg"));
    ASSERT_TRUE(fromDialog.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(PathBytesOf(fromDialog), gbk + "/\xB7\xE2.pdg");
    EXPECT_EQ(PathBytesOf(QFile::decodeName(QByteArray::fromStdString(dir / "第一卷"))), dir / "第一卷") << "UTF-8";
    // Two entries the toolkit reads alike: neither is guessed.
    std::ofstream(gbk + "/\xB7\xE3.pdg") << "page";
    EXPECT_NE(PathBytesOf(fromDialog), gbk + "/\xB7\xE2.pdg");
}

TEST(ShownMessage, ShowsTheNamesInsideAMessageLegibly)
{
    // In English (no translation loaded) the words stay; only the names change.
    EXPECT_EQ(ShownSentence("Cannot read the page /b/\xB5\xDA.pdg: the file is empty"),
              QString::fromUtf8("Cannot read the page /b/第.pdg: the file is empty."));
    EXPECT_EQ(ShownMessage("/a/%2.pdg and /b/x.pdg would both be written to /o/x.bmp"),
              QStringLiteral("/a/%2.pdg and /b/x.pdg would both be written to /o/x.bmp"))
        << "a %2 inside a name is the name's";
    EXPECT_EQ(ShownMessage("Cannot find /a\xFF: No such file or directory\nCannot find /b: No such file or directory"),
              QStringLiteral("Cannot find /a\\xFF: No such file or directory\nCannot find /b: No such file or directory"));
    EXPECT_EQ(ShownSentence("Unsupported clipboard format"), QStringLiteral("Unsupported clipboard format."));
    EXPECT_EQ(ShownMessage("a message of no known form \xFF"), QStringLiteral("a message of no known form \\xFF"));
}

} // namespace
} // namespace pdgconv

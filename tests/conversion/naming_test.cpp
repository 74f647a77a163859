// SPDX-License-Identifier: GPL-3.0-or-later
#include "conversion/output_path.h"
#include "conversion/quality.h"

#include "base/error.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

namespace pdgconv {
namespace {

// Checks two rules for text from tables of cases: how an output path is made from a page and a
// destination, and how the quality text becomes a number and then a byte. Each table feeds a
// parameterised test, and the PrintTo for its struct gives the text shown when a case fails. The
// naming table passes its destinations through TrimBlanks first, while a separate test calls
// OutputPathFor alone to show that it keeps blanks.
struct NameCase {
    std::string source, destination;
    bool asJpeg;
    std::string output;
};

// googletest finds this by the type of its argument, so it must stay in the namespace of NameCase.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.source << " + '" << c.destination << "'"; }

class OutputPath : public testing::TestWithParam<NameCase> {};

// The destination as the window reads its box: without its blanks.
TEST_P(OutputPath, NamesTheOutputFile)
{
    const NameCase& c = GetParam();
    // The trimming decides some cases: a box of three blanks becomes empty, so the output goes
    // beside the page.
    EXPECT_EQ(OutputPathFor(c.source, TrimBlanks(c.destination), c.asJpeg ? OutputFormat::Jpeg : OutputFormat::Bmp),
              c.output);
}

// Given as it is, a destination keeps every byte: blanks are part of a name.
TEST(OutputPathSpelt, KeepsTheDestinationsBlanks)
{
    EXPECT_EQ(OutputPathFor("/pages/000001.pdg", "/out ", OutputFormat::Bmp), "/out /000001.bmp");
    // A single blank is a folder name here, not an empty destination.
    EXPECT_EQ(OutputPathFor("/pages/000001.pdg", " ", OutputFormat::Bmp), " /000001.bmp");
}

// Only the last extension of the file name is replaced: a.b.pdg gives a.b.bmp, and the dot in
// /scan.old/page belongs to the folder, so .bmp is just added. A source with an empty name still
// gets the extension, as in /out/.bmp.
INSTANTIATE_TEST_SUITE_P(
    Examples, OutputPath,
    testing::Values(NameCase{"/pages/000001.pdg", "", false, "/pages/000001.bmp"},
                    NameCase{"/pages/000001.pdg", "", true, "/pages/000001.jpg"},
                    NameCase{"/pages/000001.pdg", "/out", false, "/out/000001.bmp"},
                    NameCase{"/pages/000001.pdg", "/out/", false, "/out/000001.bmp"},
                    NameCase{"/pages/000001.pdg", "  /out  ", false, "/out/000001.bmp"},
                    NameCase{"/pages/000001.pdg", "\t/out\n", true, "/out/000001.jpg"},
                    NameCase{"/pages/000001.pdg", "   ", false, "/pages/000001.bmp"},
                    NameCase{"/pages/page", "", false, "/pages/page.bmp"},
                    NameCase{"/scan.old/page", "", false, "/scan.old/page.bmp"},
                    NameCase{"/scan.old/page", "/out", true, "/out/page.jpg"},
                    NameCase{"/pages/a.b.pdg", "", false, "/pages/a.b.bmp"},
                    NameCase{"/pages/A.PDG", "", false, "/pages/A.bmp"},
                    NameCase{"page.pdg", "", false, "page.bmp"},
                    NameCase{"page.pdg", "/out", false, "/out/page.bmp"},
                    NameCase{"/", "/out", false, "/out/.bmp"},
                    NameCase{"/pages/\xff\xfe.pdg", "/out", false, "/out/\xff\xfe.bmp"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

struct QualityCase {
    std::string text;
    std::int32_t number;
    std::uint8_t byte;
};

void PrintTo(const QualityCase& c, std::ostream* os) { *os << "'" << c.text << "'"; }

class QualityText : public testing::TestWithParam<QualityCase> {};

TEST_P(QualityText, ReadsAsAWholeNumberAndItsLowByte)
{
    const std::int32_t number = ReadWholeNumber(GetParam().text);
    EXPECT_EQ(number, GetParam().number);
    EXPECT_EQ(QualityByte(number), GetParam().byte);
}

// The byte is the number modulo 256: 300 - 256 = 44 and -200 + 256 = 56. Hexadecimal text fills
// the 32 bits as they stand, so $FFFFFFFF reads as -1. Blanks may come before the number.
INSTANTIATE_TEST_SUITE_P(
    Valid, QualityText,
    testing::Values(QualityCase{"50", 50, 50}, QualityCase{"300", 300, 44}, QualityCase{"-1", -1, 255},
                    QualityCase{"$20", 32, 32}, QualityCase{"0", 0, 0}, QualityCase{"256", 256, 0},
                    QualityCase{"-200", -200, 56}, QualityCase{"+75", 75, 75}, QualityCase{"   50", 50, 50},
                    QualityCase{"x1F", 31, 31}, QualityCase{"X1f", 31, 31}, QualityCase{"0x64", 100, 100},
                    QualityCase{"0XfF", 255, 255}, QualityCase{"$FFFFFFFF", -1, 255},
                    QualityCase{"2147483647", 2147483647, 255}, QualityCase{"-2147483648", INT32_MIN, 0},
                    QualityCase{"007", 7, 7}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(QualityText, RefusesWhatIsNotAWholeNumber)
{
    // The limits are tried one step outside: 2147483648 and -2147483649 do not fit, and $100000000
    // needs 33 bits. A blank after the number, a tab before it and a sign with hexadecimal digits
    // are refused as well.
    for (const std::string text : {"abc", "50 ", "", " ", "2147483648", "-2147483649", "99999999999", "$", "0x",
                                   "$100000000", "-$20", "+", "5.0", "1e3", "\t50", "- 5", "0x-1", "50abc", "x"}) {
        EXPECT_EQ(test::MessageOf([&] { ReadWholeNumber(text); }), "'" + text + "' is not a valid integer value")
            << "'" << text << "'";
    }
}

} // namespace
} // namespace pdgconv

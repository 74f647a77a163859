// SPDX-License-Identifier: GPL-3.0-or-later
// Page files as other programs write them (tests/fixtures/wild/make), each
// decoded and compared with what an independent decoder made of it.

#include "decoding/page_decoder.h"

#include "fixtures/wild_pages.h"
#include "support/child_process.h"
#include "support/page_bytes.h"

#include <gtest/gtest.h>

namespace pdgconv {
namespace {

using test::WildPage;

// Each wild page runs through one test as its parameter. A bad page must fail with its recorded
// message; a good one must give the recorded page count and size, then match its reference pixel
// by pixel within the page's own tolerance.
class WildPageTest : public testing::TestWithParam<WildPage> {};

TEST_P(WildPageTest, DecodesAsAnIndependentDecoderDoesOrFailsWithTheReason)
{
    const WildPage& p = GetParam();
    const QByteArray bytes = test::WildBytes(p.file);
    if (!p.good) {
        EXPECT_EQ(test::MessageOf([&] { DecodePageBytes(test::View(bytes)); }), p.message);
        return;
    }
    DecodedPage decoded;
    // The second decode runs only if the first threw, to show its message.
    ASSERT_NO_THROW(decoded = DecodePageBytes(test::View(bytes))) << test::MessageOf([&] { DecodePageBytes(test::View(bytes)); });
    EXPECT_EQ(decoded.pagesInFile, p.pages);
    const QImage page = AsQImage(std::move(decoded.pixels));
    ASSERT_EQ(page.width(), p.width);
    ASSERT_EQ(page.height(), p.height);
    const QByteArray reference = test::WildBytes(p.reference);
    // Three bytes a pixel, rows unpadded; a shorter reference would be read past its end below.
    ASSERT_EQ(reference.size(), qsizetype(p.width) * p.height * 3);
    int worst = 0, wrong = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const QRgb got = page.pixel(x, y);
            // In a page 10 wide, pixel (2, 1) starts at byte (10 + 2) * 3 = 36.
            const auto* want = reinterpret_cast<const uchar*>(reference.constData()) + (qsizetype(y) * p.width + x) * 3;
            const int off = std::max({std::abs(qRed(got) - want[0]), std::abs(qGreen(got) - want[1]), std::abs(qBlue(got) - want[2])});
            worst = std::max(worst, off);
            // With a tolerance of 2, a channel off by 2 passes and 3 counts; only the first such
            // pixel is printed.
            if (off > p.tolerance && wrong++ == 0)
                ADD_FAILURE() << "first wrong pixel at " << x << "," << y << ": " << qRed(got) << "," << qGreen(got) << ","
                              << qBlue(got) << " for " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
        }
    EXPECT_EQ(wrong, 0) << "pixels off by more than " << p.tolerance << "; the worst by " << worst;
}

INSTANTIATE_TEST_SUITE_P(Kinds, WildPageTest, testing::ValuesIn(test::WildPages()), [](const auto& info) {
    std::string name = info.param.kind;
    // GoogleTest names take letters, digits and underscores, so "a-b" becomes "a_b"; kinds must
    // still differ after this.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

} // namespace
} // namespace pdgconv

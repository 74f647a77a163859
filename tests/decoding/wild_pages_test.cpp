// Page files as other programs write them (tests/fixtures/wild/make), each
// decoded and compared with what an independent decoder made of it.

#include "decoding/page_decoder.h"

#include "support/child_process.h"

#include <gtest/gtest.h>

#include <QFile>

#include <fstream>
#include <sstream>

namespace pdgconv {
namespace {

const std::string kFolder = PDGCONV_WILD_DIR;

struct WildPage {
    std::string kind, file;
    bool good = true;
    int pages = 1, tolerance = 0, width = 0, height = 0;
    std::string referenceOrMessage;
};

void PrintTo(const WildPage& p, std::ostream* os) { *os << p.kind; }

std::vector<WildPage> WildPages()
{
    std::vector<WildPage> pages;
    std::ifstream manifest(kFolder + "/manifest.tsv");
    for (std::string line; std::getline(manifest, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() != 8)
            throw std::runtime_error("a manifest line without 8 fields: " + line);
        WildPage p;
        p.kind = f[0], p.file = f[1], p.good = f[2] == "ok";
        if (p.good)
            p.pages = std::stoi(f[3]), p.tolerance = std::stoi(f[4]), p.width = std::stoi(f[5]), p.height = std::stoi(f[6]);
        p.referenceOrMessage = f[7];
        pages.push_back(p);
    }
    return pages;
}

QByteArray Bytes(const std::string& name)
{
    QFile file(QString::fromStdString(kFolder + "/" + name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the fixture " + name);
    return file.readAll();
}

class WildPageTest : public testing::TestWithParam<WildPage> {};

TEST_P(WildPageTest, DecodesAsAnIndependentDecoderDoesOrFailsWithTheReason)
{
    const WildPage& p = GetParam();
    const QByteArray bytes = Bytes(p.file);
    if (!p.good) {
        EXPECT_EQ(test::MessageOf([&] { DecodePageBytes(bytes); }), p.referenceOrMessage);
        return;
    }
    DecodedPage page;
    ASSERT_NO_THROW(page = DecodePageBytes(bytes)) << test::MessageOf([&] { DecodePageBytes(bytes); });
    EXPECT_EQ(page.pagesInFile, p.pages);
    ASSERT_EQ(page.image.width(), p.width);
    ASSERT_EQ(page.image.height(), p.height);
    const QByteArray reference = Bytes(p.referenceOrMessage);
    ASSERT_EQ(reference.size(), qsizetype(p.width) * p.height * 3);
    int worst = 0, wrong = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const QRgb got = page.image.pixel(x, y);
            const auto* want = reinterpret_cast<const uchar*>(reference.constData()) + (qsizetype(y) * p.width + x) * 3;
            const int off = std::max({std::abs(qRed(got) - want[0]), std::abs(qGreen(got) - want[1]), std::abs(qBlue(got) - want[2])});
            worst = std::max(worst, off);
            if (off > p.tolerance && wrong++ == 0)
                ADD_FAILURE() << "first wrong pixel at " << x << "," << y << ": " << qRed(got) << "," << qGreen(got) << ","
                              << qBlue(got) << " for " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
        }
    EXPECT_EQ(wrong, 0) << "pixels off by more than " << p.tolerance << "; the worst by " << worst;
}

INSTANTIATE_TEST_SUITE_P(Kinds, WildPageTest, testing::ValuesIn(WildPages()), [](const auto& info) {
    std::string name = info.param.kind;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

} // namespace
} // namespace pdgconv

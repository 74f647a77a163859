// SPDX-License-Identifier: GPL-3.0-or-later
#include "pdf_writer.h"

#include "base/error.h"
#include "base/utf8.h"
#include "base/version.h"
#include "jpeg_writer.h"
#include "palette.h"
#include "pdf_document.h"
#include "pixel_rows.h"
#include "raster_image.h"
#include "tiff_writer.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string_view>
#include <limits>
#include <cstring>
#include <vector>

namespace pdgconv {
namespace {

// A page's image as the book holds it, before it has a place, as PdfPageOf
// and PdfPageAsCoded hand it on: the image's dictionary in PDF syntax (its
// colour space kOwnProfile where its ICC profile goes, or an array with it
// as base), the profile, the page's size in points and the matrix that
// draws the image on it, then the image's stream.
constexpr const char* kOwnProfile = "/PdgconvOwnProfile";
constexpr std::size_t kLongestHeader = 1 << 16; // a palette in hex and a few keys

struct PageLayoutText {
    std::string dictionary;
    std::vector<std::uint8_t> profile;
    double width = 0, height = 0; // in points
    double matrix[6] = {1, 0, 0, 1, 0, 0};
};

void PutLength(std::vector<std::uint8_t>& out, std::size_t n)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(n >> (8 * i)));
}

std::vector<std::uint8_t> PageBytes(const PageLayoutText& layout, std::span<const std::uint8_t> stream)
{
    // The stream's fingerprint, for the book's identifier: worked out here,
    // where pages are made on every processor, not over the whole book at its end.
    const auto length = uInt(std::min<std::size_t>(stream.size(), std::numeric_limits<uInt>::max()));
    const unsigned long crc = crc32(0, stream.data(), length), adler = adler32(1, stream.data(), length);
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%.4f %.4f %.6f %.6f %.6f %.6f %.4f %.4f %08lx%08lx%zx\n", layout.width,
                  layout.height, layout.matrix[0], layout.matrix[1], layout.matrix[2], layout.matrix[3],
                  layout.matrix[4], layout.matrix[5], crc, adler, stream.size());
    const std::string header = numbers + layout.dictionary;
    std::vector<std::uint8_t> out;
    out.reserve(8 + header.size() + layout.profile.size() + stream.size());
    PutLength(out, header.size());
    out.insert(out.end(), header.begin(), header.end());
    PutLength(out, layout.profile.size());
    out.insert(out.end(), layout.profile.begin(), layout.profile.end());
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// The parts of PageBytes' bytes; fails with the project error when they are no such page.
struct PageParts {
    std::string header;
    std::span<const std::uint8_t> profile, stream;
};
PageParts PartsOf(std::span<const std::uint8_t> bytes)
{
    const auto length = [&](std::size_t at) {
        if (at + 4 > bytes.size())
            throw Error("A page of the book was not encoded whole");
        return std::size_t(bytes[at]) | std::size_t(bytes[at + 1]) << 8 | std::size_t(bytes[at + 2]) << 16 |
               std::size_t(bytes[at + 3]) << 24;
    };
    const std::size_t header = length(0);
    if (header > kLongestHeader || 4 + header > bytes.size())
        throw Error("A page of the book was not encoded whole");
    const std::size_t profile = length(4 + header);
    if (profile > bytes.size() - 8 - header)
        throw Error("A page of the book was not encoded whole");
    PageParts parts;
    parts.header.assign(reinterpret_cast<const char*>(bytes.data()) + 4, header);
    parts.profile = bytes.subspan(8 + header, profile);
    parts.stream = bytes.subspan(8 + header + profile);
    if (parts.stream.empty())
        throw Error("A page of the book has no size");
    return parts;
}

// The page's size in points at its resolution, as the file states it or
// as book scans are; `across` and `down` are the upright page's pixels.
void SizePage(PageLayoutText& layout, std::int32_t across, std::int32_t down, const std::optional<Resolution>& resolution)
{
    const Resolution r = resolution.value_or(Resolution{kAssumedDotsPerInch, kAssumedDotsPerInch});
    layout.width = across / r.x * 72;
    layout.height = down / r.y * 72;
}

// The matrix that draws an image stored in `orientation` upright on a page
// of `width` by `height` points: the image's unit square, its first row at
// the top, turned and mirrored as the orientation says.
void DrawUpright(PageLayoutText& layout, int orientation)
{
    const double w = layout.width, h = layout.height;
    const double matrices[8][6] = {
        {w, 0, 0, h, 0, 0},   {-w, 0, 0, h, w, 0}, {-w, 0, 0, -h, w, h}, {w, 0, 0, -h, 0, h},
        {0, -h, -w, 0, w, h}, {0, -h, w, 0, 0, h}, {0, h, w, 0, 0, 0},   {0, h, -w, 0, w, 0},
    };
    const int at = orientation >= 1 && orientation <= 8 ? orientation - 1 : 0;
    std::copy(std::begin(matrices[at]), std::end(matrices[at]), layout.matrix);
}

std::string Hex(std::span<const std::uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out = "<";
    for (std::uint8_t b : bytes)
        out += {kDigits[b >> 4], kDigits[b & 15]};
    return out + ">";
}

std::string IndexedOver(const std::string& base, const std::vector<std::uint8_t>& rgb)
{
    return "[/Indexed " + base + " " + std::to_string(rgb.size() / 3 - 1) + " " + Hex(rgb) + "]";
}

std::string Dictionary(std::int32_t width, std::int32_t height, const std::string& colours, int bits,
                       const std::string& filter, const std::string& parms = {}, const std::string& extra = {})
{
    return "<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " + std::to_string(height) +
           " /ColorSpace " + colours + " /BitsPerComponent " + std::to_string(bits) + " /Filter " + filter +
           (parms.empty() ? "" : " /DecodeParms " + parms) + extra + " >>";
}

std::string PngPredictors(int colours, int bits, std::int32_t columns)
{
    return "<< /Predictor 15 /Colors " + std::to_string(colours) + " /BitsPerComponent " + std::to_string(bits) +
           " /Columns " + std::to_string(columns) + " >>";
}

// A page's rows compressed with zlib as they are read, each as the PDF
// image holds it (indices, gray levels, or red, green, blue), those of
// continuous tone behind PNG's "up" filter, which pays on them as in PNG files.
std::vector<std::uint8_t> Flated(const PreparedPage& page, bool upFilter)
{
    z_stream z{};
    if (deflateInit(&z, 6) != Z_OK)
        throw Error("Out of system resources");
    std::vector<std::uint8_t> out, row, above;
    std::uint8_t chunk[65536];
    const bool colour = page.Form() == PageForm::Colour24;
    const std::size_t rowBytes = std::size_t(page.Width()) * (colour ? 3 : 1);
    row.resize(rowBytes + 1);
    above.assign(rowBytes, 0);
    const auto pump = [&](int flush) {
        do {
            z.next_out = chunk;
            z.avail_out = sizeof chunk;
            deflate(&z, flush);
            out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        } while (z.avail_out == 0);
    };
    page.ReadRows(RowOrder::TopFirst, [&](const RowBand& rows) {
        for (std::int32_t y = 0; y < rows.count; ++y) {
            const std::uint8_t* given = rows.Row(y);
            std::uint8_t* pixels = row.data() + 1;
            if (colour)
                SwapRedAndBlueRow(given, pixels, page.Width());
            else
                std::memcpy(pixels, given, rowBytes);
            if (upFilter) {
                row[0] = 2; // up
                for (std::size_t i = 0; i < rowBytes; ++i) {
                    const std::uint8_t value = pixels[i];
                    pixels[i] = std::uint8_t(value - above[i]);
                    above[i] = value;
                }
                z.next_in = row.data();
                z.avail_in = uInt(rowBytes + 1);
            } else {
                z.next_in = pixels;
                z.avail_in = uInt(rowBytes);
            }
            pump(Z_NO_FLUSH);
        }
    });
    pump(Z_FINISH);
    deflateEnd(&z);
    return out;
}

std::vector<std::uint8_t> RgbOf(const std::vector<Argb>& colours)
{
    std::vector<std::uint8_t> rgb;
    for (Argb c : colours)
        rgb.insert(rgb.end(), {std::uint8_t(RedOf(c)), std::uint8_t(GreenOf(c)), std::uint8_t(BlueOf(c))});
    return rgb;
}

// The device colour space of so many components.
std::string DeviceSpace(int components)
{
    return components == 1 ? "/DeviceGray" : components == 4 ? "/DeviceCMYK" : "/DeviceRGB";
}

// The book's title as a PDF text string: UTF-16 where the folder's name is
// UTF-8, its bytes as they are otherwise.
std::string TitleString(const std::string& title)
{
    std::vector<std::uint8_t> utf16 = {0xFE, 0xFF};
    for (std::size_t at = 0; at < title.size();) {
        const Utf8Sequence c = Utf8SequenceAt(title, at);
        if (c.length == 0)
            return Hex({reinterpret_cast<const std::uint8_t*>(title.data()), title.size()});
        at += c.length;
        const auto unit = [&](std::uint32_t u) { utf16.insert(utf16.end(), {std::uint8_t(u >> 8), std::uint8_t(u)}); };
        if (c.code < 0x10000) {
            unit(c.code);
        } else {
            unit(0xD800 + ((c.code - 0x10000) >> 10));
            unit(0xDC00 + ((c.code - 0x10000) & 0x3FF));
        }
    }
    return Hex(utf16);
}

// When a book is made, as PDF dates are: now, or SOURCE_DATE_EPOCH where a
// build sets it, in UTC.
std::string CreationDate()
{
    std::time_t when = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        if (*end == '\0' && seconds >= 0)
            when = std::time_t(seconds);
    }
    std::tm utc{};
    gmtime_r(&when, &utc);
    char text[32];
    std::strftime(text, sizeof text, "D:%Y%m%d%H%M%SZ", &utc);
    return text;
}

// FNV-1a of 128 bits: fixed by its definition, for the file's identifier.
class Fnv128 {
public:
    void Add(std::string_view bytes)
    {
        for (const char c : bytes) {
            hash_ ^= static_cast<unsigned char>(c);
            hash_ *= kPrime;
        }
        hash_ ^= 0xFF; // where one part ends, so that parts do not run together
        hash_ *= kPrime;
    }
    std::vector<std::uint8_t> Bytes() const
    {
        std::vector<std::uint8_t> out(16);
        for (int i = 0; i < 16; ++i)
            out[std::size_t(i)] = std::uint8_t(hash_ >> (8 * (15 - i)));
        return out;
    }

private:
    using U128 = unsigned __int128;
    static constexpr U128 kPrime = (U128(1) << 88) + 0x13B;
    U128 hash_ = (U128(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
};

// A PDF book written as its pages come, in order, straight into its file:
// each page's image (and its profile, the first time it is met), content
// and page object as it arrives, the page tree, catalogue, information,
// cross-reference table and trailer at the end. So each byte of a page is
// written once, while the next pages are decoded, and the disk has most of
// the book by the time the last page comes.
class PdfBook final : public BookWriter {
public:
    PdfBook(std::string title, std::string author) : title_(std::move(title)), author_(std::move(author))
    {
        identity_.Add(title_);
    }

    void AddPage(BookPage page, SaveFile& file) override
    {
        if (page.width <= 0 || page.height <= 0 || page.bytes.empty())
            throw Error("A page of a book has no size");
        const PageParts parts = PartsOf(page.bytes);
        double size[2] = {}, matrix[6] = {};
        char fingerprint[64] = {};
        int used = 0;
        if (std::sscanf(parts.header.c_str(), "%lf %lf %lf %lf %lf %lf %lf %lf %63s%n", &size[0], &size[1], &matrix[0],
                        &matrix[1], &matrix[2], &matrix[3], &matrix[4], &matrix[5], fingerprint, &used) != 9)
            throw Error("A page of the book was not encoded whole");
        std::string dictionary = parts.header.substr(std::size_t(used));
        const std::size_t start = dictionary.find("<<"), end = dictionary.rfind(">>");
        if (start == std::string::npos || end == std::string::npos || end < start)
            throw Error("A page of the book was not encoded whole");
        identity_.Add(parts.header);
        madeOf_ += (madeOf_.empty() ? "" : "\n") + page.madeOf;
        parts_.push_back(page.part);
        if (at_ == 0)
            Put(file, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"); // binary, as its streams are
        if (!parts.profile.empty()) {
            const std::string reference = std::to_string(Profile(file, parts.profile)) + " 0 R";
            const std::size_t placeholder = dictionary.find(kOwnProfile);
            if (placeholder != std::string::npos)
                dictionary.replace(placeholder, std::strlen(kOwnProfile), "[/ICCBased " + reference + "]");
        }
        const int image = Stream(file, dictionary.substr(start, dictionary.rfind(">>") - start), parts.stream);
        // A side over the 14 400 units a reader takes is measured in a larger
        // unit (PDF 1.6), so that the page keeps its size; the units scale
        // the drawing too.
        const double unit = std::max(1.0, std::ceil(std::max(size[0], size[1]) / kLargestSide));
        for (double& v : size)
            v /= unit;
        for (double& v : matrix)
            v /= unit;
        largerUnits_ = largerUnits_ || unit > 1;
        char content[256];
        std::snprintf(content, sizeof content, "q %.6f %.6f %.6f %.6f %.6f %.6f cm /Im0 Do Q", matrix[0], matrix[1],
                      matrix[2], matrix[3], matrix[4], matrix[5]);
        const int contents = Stream(file, "<<", {reinterpret_cast<const std::uint8_t*>(content), std::strlen(content)});
        char box[96];
        std::snprintf(box, sizeof box, "[0 0 %.4f %.4f]", size[0], size[1]);
        const std::string userUnit = unit > 1 ? " /UserUnit " + std::to_string(int(unit)) : "";
        pages_.push_back(Object(file, "<< /Type /Page /Parent " + std::to_string(kPageTree) + " 0 R /MediaBox " + box + userUnit +
                                          " /Resources << /XObject << /Im0 " + std::to_string(image) + " 0 R >> >> /Contents " +
                                          std::to_string(contents) + " 0 R >>"));
        // The disk takes the book as it comes, so that committing it waits for little.
        if (at_ - writtenBack_ >= kWriteBackEvery) {
            file.StartWritingBack();
            writtenBack_ = at_;
        }
    }

    void Finish(SaveFile& file) override
    {
        if (pages_.empty())
            throw Error("A book has no pages");
        std::string kids;
        for (const int page : pages_)
            kids += std::to_string(page) + " 0 R ";
        ObjectAs(file, kPageTree, "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages_.size()) + " >>");
        // A book of body pages alone is numbered as its pages are and needs
        // no outline: it is written as it always was.
        std::string reading;
        if (std::any_of(parts_.begin(), parts_.end(), [](BookPart p) { return p != BookPart::Body; })) {
            reading = " /PageLabels " + PageLabels();
            if (const int outline = Outline(file); outline > 0)
                reading += " /Outlines " + std::to_string(outline) + " 0 R /PageMode /UseOutlines";
        }
        // The header says 1.4; a page in larger units needs 1.6, which the
        // catalogue may say in its place.
        ObjectAs(file, kCatalogue, "<< /Type /Catalog /Pages " + std::to_string(kPageTree) + " 0 R" +
                                       (largerUnits_ ? " /Version /1.6" : "") + reading + " >>");
        // What the book was made of, in hexadecimal and spaces: a literal string as it is.
        ObjectAs(file, kInformation, "<< /Title " + TitleString(title_) +
                                         (author_.empty() ? "" : " /Author " + TitleString(author_)) +
                                         " /Producer (pdgconv " PDGCONV_VERSION ") /CreationDate (" + CreationDate() + ") /" +
                                         std::string(kMadeOfKey) + " (" + madeOf_ + ") >>");
        const std::uint64_t xref = at_;
        // The table's places have ten digits.
        if (xref > 9'999'999'999ull)
            throw Error("The book is too large for a PDF file: its pages hold more than 10 GB");
        std::string table = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n";
        for (std::size_t i = 1; i < offsets_.size(); ++i) {
            char entry[24];
            std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(offsets_[i]));
            table += entry;
        }
        // A new file: both words of its identifier the same, from what it holds.
        const std::string id = Hex(identity_.Bytes());
        table += "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + std::to_string(kCatalogue) +
                 " 0 R /Info " + std::to_string(kInformation) + " 0 R /ID [" + id + " " + id + "] >>\nstartxref\n" +
                 std::to_string(xref) + "\n%%EOF\n";
        Put(file, table);
    }

private:
    // The objects the end of the file holds, numbered first.
    static constexpr int kCatalogue = 1, kPageTree = 2, kInformation = 3;
    static constexpr std::uint64_t kWriteBackEvery = std::uint64_t(8) << 20;
    static constexpr double kLargestSide = 14400; // units, as readers take them

    void Put(SaveFile& file, std::string_view text)
    {
        Put(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    void Put(SaveFile& file, std::span<const std::uint8_t> bytes)
    {
        file.Write(bytes);
        at_ += bytes.size();
    }
    // How a part's pages are labelled: the front matter in lower-case roman
    // numerals, the body (and the pages after it) in numbers from its first
    // page, the appendix and the back cover each behind words of their own.
    // A part met again goes on numbering where it left off, so that no two
    // pages share a label.
    std::string PageLabels() const
    {
        enum Kind { Front, Body, Appendix, Back };
        const auto kindOf = [](BookPart p) {
            switch (p) {
            case BookPart::Body:
            case BookPart::Other: return Body;
            case BookPart::Appendix: return Appendix;
            case BookPart::BackCover: return Back;
            default: return Front;
            }
        };
        int next[4] = {1, 1, 1, 1};
        std::string ranges;
        for (std::size_t p = 0; p < parts_.size();) {
            const Kind kind = kindOf(parts_[p]);
            std::size_t end = p;
            while (end < parts_.size() && kindOf(parts_[end]) == kind)
                ++end;
            ranges += std::to_string(p) + " << /S " + (kind == Front ? "/r" : "/D");
            if (kind == Appendix)
                ranges += " /P " + TitleString("附录");
            if (kind == Back)
                ranges += " /P " + TitleString("封底");
            if (next[kind] != 1)
                ranges += " /St " + std::to_string(next[kind]);
            ranges += " >> ";
            next[kind] += int(end - p);
            p = end;
        }
        return "<< /Nums [ " + ranges + "] >>";
    }

    // One bookmark a part present, on its first page, in page order; none
    // (0) where the book is its body alone.
    int Outline(SaveFile& file)
    {
        static constexpr const char* kTitles[] = {"封面", "书名页", "版权页", "前言", "目录", "正文", "", "附录", "封底"};
        std::vector<std::pair<std::size_t, BookPart>> marks; // page, part
        for (std::size_t p = 0; p < parts_.size(); ++p)
            if (parts_[p] != BookPart::Other &&
                std::none_of(marks.begin(), marks.end(), [&](const auto& m) { return m.second == parts_[p]; }))
                marks.emplace_back(p, parts_[p]);
        if (std::all_of(marks.begin(), marks.end(), [](const auto& m) { return m.second == BookPart::Body; }))
            return 0;
        const int root = int(offsets_.size()), first = root + 1, last = root + int(marks.size());
        Object(file, "<< /Type /Outlines /First " + std::to_string(first) + " 0 R /Last " + std::to_string(last) +
                         " 0 R /Count " + std::to_string(marks.size()) + " >>");
        for (std::size_t m = 0; m < marks.size(); ++m) {
            const int number = first + int(m);
            std::string item = "<< /Title " + TitleString(kTitles[std::size_t(marks[m].second)]) + " /Parent " +
                               std::to_string(root) + " 0 R";
            if (number > first)
                item += " /Prev " + std::to_string(number - 1) + " 0 R";
            if (number < last)
                item += " /Next " + std::to_string(number + 1) + " 0 R";
            item += " /Dest [" + std::to_string(pages_[marks[m].first]) + " 0 R /Fit] >>";
            Object(file, item);
        }
        return root;
    }

    // A number for a new object, whose place is the file's end.
    int Begin()
    {
        offsets_.push_back(at_);
        return int(offsets_.size() - 1);
    }
    int Object(SaveFile& file, const std::string& body)
    {
        const int number = Begin();
        Put(file, std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
        return number;
    }
    void ObjectAs(SaveFile& file, int number, const std::string& body)
    {
        offsets_[std::size_t(number)] = at_;
        Put(file, std::to_string(number) + " 0 obj\n" + body + "\nendobj\n");
    }
    // A stream of a dictionary's keys (`open`: "<< ..." without its end).
    int Stream(SaveFile& file, const std::string& open, std::span<const std::uint8_t> bytes)
    {
        const int number = Begin();
        Put(file, std::to_string(number) + " 0 obj\n" + open + " /Length " + std::to_string(bytes.size()) + " >>\nstream\n");
        Put(file, bytes);
        Put(file, "\nendstream\nendobj\n");
        return number;
    }
    // A profile goes into the book once, however many pages have it: its object's number.
    int Profile(SaveFile& file, std::span<const std::uint8_t> profile)
    {
        if (profile.size() < 128)
            throw Error("A page of the book was not encoded whole");
        const std::string_view bytes(reinterpret_cast<const char*>(profile.data()), profile.size());
        const auto key = std::make_pair(std::hash<std::string_view>()(bytes),
                                        crc32(0, profile.data(), uInt(std::min<std::size_t>(profile.size(), 1u << 30))));
        for (const auto& [known, number] : profiles_)
            if (known == key)
                return number;
        const std::string_view space = bytes.substr(16, 4);
        const int components = space == "GRAY" ? 1 : space == "CMYK" ? 4 : 3;
        std::vector<std::uint8_t> packed(compressBound(uLong(profile.size())));
        uLongf packedLength = uLongf(packed.size());
        if (compress2(packed.data(), &packedLength, profile.data(), uLong(profile.size()), 9) != Z_OK)
            throw Error("Out of system resources");
        packed.resize(packedLength);
        const int number = Stream(file, "<< /N " + std::to_string(components) + " /Alternate " + DeviceSpace(components) +
                                            " /Filter /FlateDecode",
                                  packed);
        profiles_.emplace_back(key, number);
        return number;
    }

    std::string title_, author_;
    std::uint64_t at_ = 0, writtenBack_ = 0;           // the file's length, and how much of it the disk was asked for
    std::vector<std::uint64_t> offsets_ = {0, 0, 0, 0}; // each object's place, by number (0 is none)
    std::vector<int> pages_;                           // each page object's number
    bool largerUnits_ = false;                         // a page measured in a unit above a point
    std::string madeOf_;                               // each page's line, in order
    std::vector<BookPart> parts_;                      // each page's part, in order
    std::vector<std::pair<std::pair<std::size_t, unsigned long>, int>> profiles_; // by their bytes' hashes
    Fnv128 identity_;
};

// The kind a decoded page is of, for the writers that say it.
PageForm KindOf(const PagePixels& page)
{
    switch (page.Layout()) {
    case PixelLayout::Mono: return PageForm::Monochrome;
    case PixelLayout::Gray8: return PageForm::Gray8;
    case PixelLayout::Indexed8: return PageForm::OwnPalette;
    default: return PageForm::Colour24;
    }
}

// Whether an ICC profile describes colours of so many components.
bool ProfileFits(const std::vector<std::uint8_t>& profile, int components)
{
    if (profile.size() < 128)
        return false;
    const std::string_view space(reinterpret_cast<const char*>(profile.data()) + 16, 4);
    return (components == 1 && space == "GRAY") || (components == 3 && space == "RGB ") ||
           (components == 4 && space == "CMYK");
}

} // namespace

BookPage PdfPageOf(PreparedPage page, std::optional<std::uint8_t> jpegQuality)
{
    if (page.IsEmpty())
        throw Error("A page of a book has no size");
    const std::int32_t w = page.Width(), h = page.Height();
    BookPage encoded{jpegQuality ? PageForm::Gray8 : page.Form(), w, h, page.PageResolution(), {}};
    PageLayoutText layout;
    SizePage(layout, w, h, page.PageResolution());
    DrawUpright(layout, 1);
    std::vector<std::uint8_t> stream;
    if (jpegQuality) {
        layout.dictionary = Dictionary(w, h, "/DeviceGray", 8, "/DCTDecode");
        stream = EncodeJpeg(std::move(page), *jpegQuality).bytes;
    } else if (page.Form() == PageForm::Monochrome) {
        layout.dictionary = Dictionary(w, h, "/DeviceGray", 1, "/CCITTFaxDecode",
                                       "<< /K -1 /Columns " + std::to_string(w) + " /Rows " + std::to_string(h) + " >>");
        stream = Group4Of(std::move(page));
    } else if (page.Form() == PageForm::Palette256 || page.Form() == PageForm::OwnPalette) {
        std::vector<std::uint8_t> rgb;
        if (page.Form() == PageForm::OwnPalette)
            rgb = RgbOf(page.OwnColours());
        else
            for (const ColorEntry& c : Palette256())
                rgb.insert(rgb.end(), {c.red, c.green, c.blue});
        layout.dictionary = Dictionary(w, h, IndexedOver("/DeviceRGB", rgb), 8, "/FlateDecode");
        stream = Flated(page, false);
    } else if (page.Form() == PageForm::Gray8 || page.Form() == PageForm::Colour24) {
        const int colours = page.Form() == PageForm::Gray8 ? 1 : 3;
        layout.dictionary = Dictionary(w, h, DeviceSpace(colours), 8, "/FlateDecode", PngPredictors(colours, 8, w));
        stream = Flated(page, true);
    } else {
        throw Error("A PDF page is made from black and white, 256 colours, gray levels, 24-bit colour or a JPEG file");
    }
    encoded.bytes = PageBytes(layout, stream);
    return encoded;
}

std::optional<BookPage> PdfPageAsCoded(const CodedImage& image, const PagePixels& decoded,
                                       const std::optional<Resolution>& resolution)
{
    const bool turned = image.orientation >= 5 && image.orientation <= 8;
    if (image.width <= 0 || image.height <= 0 || image.bytes.empty() ||
        (turned ? image.height : image.width) != decoded.Width() || (turned ? image.width : image.height) != decoded.Height())
        return std::nullopt;
    const std::int32_t w = image.width, h = image.height;
    PageLayoutText layout;
    SizePage(layout, decoded.Width(), decoded.Height(), resolution);
    DrawUpright(layout, image.orientation);
    const int colours = image.coding == CodedImage::Coding::Png && !image.palette.empty() ? 3 : image.components;
    const bool profiled = !image.iccProfile.empty() && ProfileFits(image.iccProfile, colours);
    if (profiled)
        layout.profile = image.iccProfile;
    const std::string space = profiled ? kOwnProfile : DeviceSpace(colours);
    std::string decode;
    if (image.inverted) {
        decode = " /Decode [";
        for (int i = 0; i < image.components; ++i)
            decode += i == 0 ? "1 0" : " 1 0";
        decode += "]";
    }
    switch (image.coding) {
    case CodedImage::Coding::Jpeg:
        if (image.components != 1 && image.components != 3 && image.components != 4)
            return std::nullopt;
        layout.dictionary = Dictionary(w, h, space, 8, "/DCTDecode",
                                       image.components == 1 ? ""
                                                             : "<< /ColorTransform " + std::to_string(image.colourTransform) + " >>",
                                       decode);
        break;
    case CodedImage::Coding::Fax:
        if (image.components != 1 || image.bitsPerComponent != 1)
            return std::nullopt;
        layout.profile.clear();
        layout.dictionary =
            Dictionary(w, h, "/DeviceGray", 1, "/CCITTFaxDecode",
                       "<< /K " + std::to_string(image.faxK) + " /Columns " + std::to_string(w) + " /Rows " +
                           std::to_string(h) + (image.faxByteAligned ? " /EncodedByteAlign true" : "") +
                           " /EndOfBlock false >>",
                       decode);
        break;
    case CodedImage::Coding::Png: {
        const int bits = image.bitsPerComponent;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
            return std::nullopt;
        if (!image.palette.empty()) {
            if (image.palette.size() > 256 || image.components != 1)
                return std::nullopt;
            layout.dictionary = Dictionary(w, h, IndexedOver(space, RgbOf(image.palette)), bits, "/FlateDecode",
                                           PngPredictors(1, bits, w));
        } else {
            if (image.components != 1 && !(image.components == 3 && bits == 8))
                return std::nullopt;
            layout.dictionary = Dictionary(w, h, space, bits, "/FlateDecode", PngPredictors(image.components, bits, w));
        }
        break;
    }
    }
    BookPage page{KindOf(decoded), decoded.Width(), decoded.Height(), resolution, {}};
    page.bytes = PageBytes(layout, image.bytes);
    return page;
}

std::unique_ptr<BookWriter> OpenPdfBook(const std::string& title, const std::string& author)
{
    return std::make_unique<PdfBook>(title, author);
}

bool IsWholePdfFile(const std::string& path, PdfImages images, PageForms forms, std::size_t pages)
{
    return LoadedPdfDocumentModule().isWhole(path, images, forms, pages, nullptr);
}

bool IsWholePdfBook(const std::string& path, PdfImages images, PageForms forms, std::span<const std::string> madeOf)
{
    std::string lines;
    for (const std::string& line : madeOf)
        lines += (lines.empty() ? "" : "\n") + line;
    return LoadedPdfDocumentModule().isWhole(path, images, forms, madeOf.size(), &lines);
}

} // namespace pdgconv

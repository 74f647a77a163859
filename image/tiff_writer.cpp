// SPDX-License-Identifier: GPL-3.0-or-later
#include "tiff_writer.h"

#include "base/error.h"
#include "palette.h"
#include "pixel_rows.h"
#include "tiff_memory.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace pdgconv {
namespace {

extern "C" {

static int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

} // extern "C"

using Tiff = TiffHandle;

// Opened by `open` with libtiff's messages kept off standard error.
Tiff OpenQuietly(const std::function<TIFF*(TIFFOpenOptions*)>& open)
{
    const TiffOpenOptionsHandle options(TIFFOpenOptionsAlloc());
    if (!options)
        throw Error("Out of system resources");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Quiet, nullptr);
    return Tiff(open(options.get()));
}

Tiff Open(const char* mode, TiffMemory* memory, const std::string& path = {})
{
    return OpenQuietly([&](TIFFOpenOptions* options) {
        return memory ? memory->Open(mode, options) : TIFFOpenExt(path.c_str(), mode, options);
    });
}

struct TiffKind {
    std::uint16_t bits, samples, photometric, compression;
};

std::optional<TiffKind> KindOf(PageForm form)
{
    switch (form) {
    case PageForm::Monochrome: return TiffKind{1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4};
    case PageForm::Palette256:
    case PageForm::OwnPalette: return TiffKind{8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW};
    case PageForm::Gray8: return TiffKind{8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW};
    case PageForm::Colour24: return TiffKind{8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW};
    case PageForm::Colour32: break;
    }
    return std::nullopt;
}

} // namespace

namespace {

constexpr const char* kTiffForms = "A TIFF file is made from black and white, 256 colours, gray levels or 24-bit colour";

// Sets the tags of a page's directory; the rows per strip are the caller's.
// A palette page's colours are `ownColours` where given, else the fixed palette's.
void SetPageTags(TIFF* t, const TiffKind& kind, std::uint32_t width, std::uint32_t height,
                 const std::optional<Resolution>& resolution, const std::vector<Argb>& ownColours)
{
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kind.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, kind.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, kind.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    if (kind.compression == COMPRESSION_LZW)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    std::array<std::uint16_t, 256> red{}, green{}, blue{};
    if (kind.photometric == PHOTOMETRIC_PALETTE) {
        for (std::size_t i = 0; i < 256; ++i) {
            const bool own = i < ownColours.size();
            red[i] = std::uint16_t((own ? RedOf(ownColours[i]) : Palette256()[i].red) * 257);
            green[i] = std::uint16_t((own ? GreenOf(ownColours[i]) : Palette256()[i].green) * 257);
            blue[i] = std::uint16_t((own ? BlueOf(ownColours[i]) : Palette256()[i].blue) * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    }
    if (resolution) {
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, float(resolution->x));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, float(resolution->y));
    }
}

// Writes the page as the file's next directory; fails with the project
// error (`failed` gives the reason libtiff's output met, where it met one).
void WriteDirectory(TIFF* t, PreparedPage& page, const std::function<void()>& failed)
{
    const std::optional<TiffKind> kind = KindOf(page.Form());
    if (!kind)
        throw Error(kTiffForms);
    const auto width = std::uint32_t(page.Width()), height = std::uint32_t(page.Height());
    SetPageTags(t, *kind, width, height, page.PageResolution(), page.OwnColours());
    // Group 4 codes a page whole; the other compressions in strips of about 64 KiB.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP,
                 kind->compression == COMPRESSION_CCITTFAX4
                     ? height
                     : TIFFDefaultStripSize(t, 65536 / std::max<std::uint32_t>(1, width * kind->samples)));
    // Rows as the file holds them: white is zero in black and white, red
    // first in colour.
    const std::size_t rowBytes = (std::size_t(width) * kind->bits * kind->samples + 7) / 8;
    std::vector<std::uint8_t> row(rowBytes);
    const RowBand rows = page.WholeRows(RowOrder::TopFirst);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* given = rows.Row(std::int32_t(y));
        if (page.Form() == PageForm::Monochrome) {
            for (std::size_t i = 0; i < rowBytes; ++i)
                row[i] = std::uint8_t(~given[i]);
        } else if (page.Form() == PageForm::Colour24) {
            SwapRedAndBlueRow(given, row.data(), int(width));
        } else {
            std::memcpy(row.data(), given, rowBytes);
        }
        if (TIFFWriteScanline(t, row.data(), y, 0) < 0)
            failed();
    }
    if (!TIFFWriteDirectory(t))
        failed();
}

[[noreturn]] void OutOfResources() { throw Error("Out of system resources"); }

// The tag each page of a book keeps what it was made of in (MadeOfLine):
// the name of the page it was made from, which every reader knows (a
// private tag makes readers warn of it).
constexpr ttag_t kMadeOfTag = TIFFTAG_PAGENAME;

// A book's file as libtiff writes it: straight into the file being saved,
// a page at a time, going back only to link each directory to the next.
// A classic TIFF file holds 4 GiB at most (its offsets are 32 bits): once
// the next page could pass that, the book goes on as BigTIFF, its pages so
// far written again beside it from what was kept of them, and copied back
// over the file. So a book is classic TIFF, which every reader takes,
// unless it cannot be.
class TiffBook final : public BookWriter {
public:
    explicit TiffBook(std::uint64_t classicLimit) : classicLimit_(classicLimit) {}

    // The page is the one-page file EncodeTiff made of it: its strips are
    // copied as they are coded, under the same tags.
    void AddPage(BookPage page, SaveFile& file) override
    {
        const std::optional<TiffKind> kind = KindOf(page.form);
        if (!kind)
            throw Error(kTiffForms);
        TiffMemory memory(std::string_view(reinterpret_cast<const char*>(page.bytes.data()), page.bytes.size()));
        const Tiff source = Open("r", &memory);
        Kept kept{*kind, 0, 0, 0, page.resolution, {}, page.madeOf, {}};
        if (!source || !TIFFGetField(source.get(), TIFFTAG_IMAGEWIDTH, &kept.width) ||
            !TIFFGetField(source.get(), TIFFTAG_IMAGELENGTH, &kept.height) ||
            !TIFFGetFieldDefaulted(source.get(), TIFFTAG_ROWSPERSTRIP, &kept.rowsPerStrip) || kept.width == 0 ||
            kept.height == 0 || std::int64_t(kept.width) != page.width || std::int64_t(kept.height) != page.height)
            throw Error("A page of the book was not encoded whole");
        if (!tif_) {
            file_ = &file;
            tif_ = OpenOver("w");
        }
        // A page's own palette goes with it.
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (page.form == PageForm::OwnPalette) {
            if (!TIFFGetField(source.get(), TIFFTAG_COLORMAP, &red, &green, &blue))
                throw Error("A page of the book was not encoded whole");
            for (std::size_t i = 0; i < 256; ++i)
                kept.colours.push_back(Rgb(red[i] >> 8, green[i] >> 8, blue[i] >> 8));
        }
        // Its strips, their directory and some: the most the page adds.
        if (!big_ && length_ + page.bytes.size() + page.madeOf.size() + (std::uint64_t(1) << 20) > classicLimit_)
            GoBig();
        std::vector<std::vector<std::uint8_t>> strips;
        for (tstrile_t s = 0; s < TIFFNumberOfStrips(source.get()); ++s) {
            std::vector<std::uint8_t>& strip = strips.emplace_back(std::size_t(TIFFGetStrileByteCount(source.get(), s)));
            if (TIFFReadRawStrip(source.get(), s, strip.data(), tmsize_t(strip.size())) != tmsize_t(strip.size()))
                throw Error("A page of the book was not encoded whole");
        }
        WritePage(kept, [&](tstrile_t s) -> const std::vector<std::uint8_t>& { return strips[s]; });
        pages_.push_back(std::move(kept));
    }

    void Finish(SaveFile& file) override
    {
        if (!tif_)
            throw Error("A book has no pages");
        (void)file;
        TIFFClose(tif_.release()); // writes what it held back
        if (error_)
            throw *error_;
    }

private:
    // What is kept of a page written, to write it again as BigTIFF.
    struct Kept {
        TiffKind kind;
        std::uint32_t width, height, rowsPerStrip;
        std::optional<Resolution> resolution;
        std::vector<Argb> colours;
        std::string madeOf;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> strips; // where in the file, how long
    };

    // Writes the page as the next directory; `strip(s)` gives its strips' bytes.
    template <typename Strip>
    void WritePage(Kept& kept, Strip strip)
    {
        TIFF* t = tif_.get();
        SetPageTags(t, kept.kind, kept.width, kept.height, kept.resolution, kept.colours);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kept.rowsPerStrip);
        if (!kept.madeOf.empty() && !TIFFSetField(t, kMadeOfTag, kept.madeOf.c_str()))
            Failed();
        const tstrile_t count = TIFFNumberOfStrips(t);
        kept.strips.clear();
        for (tstrile_t s = 0; s < count; ++s) {
            const std::vector<std::uint8_t>& bytes = strip(s);
            if (TIFFWriteRawStrip(t, s, const_cast<std::uint8_t*>(bytes.data()), tmsize_t(bytes.size())) < 0)
                Failed();
            kept.strips.emplace_back(TIFFGetStrileOffset(t, s), bytes.size());
        }
        if (!TIFFWriteDirectory(t))
            Failed();
    }

    // The book so far written again as BigTIFF into a scratch file beside
    // it, then copied over it; libtiff goes on from there in the file.
    void GoBig()
    {
        ScratchFile scratch(file_->Place().folder);
        std::vector<Kept> pages = pages_;
        Tiff classic = std::move(tif_);
        {
            discarding_ = true; // what the classic writer still holds back goes nowhere
            classic.reset();
            discarding_ = false;
        }
        scratch_ = &scratch;
        at_ = length_ = 0;
        big_ = true;
        tif_ = OpenOver("w8");
        std::vector<std::uint8_t> bytes;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            const std::vector<std::pair<std::uint64_t, std::uint64_t>> from = pages[p].strips;
            WritePage(pages[p], [&](tstrile_t s) -> const std::vector<std::uint8_t>& {
                bytes.resize(std::size_t(from[s].second));
                if (file_->ReadAt(from[s].first, bytes) != bytes.size())
                    throw Error("A page of the book was not encoded whole");
                return bytes;
            });
        }
        pages_ = std::move(pages);
        // The BigTIFF book is longer than the classic one it replaces: every
        // byte of the file is written over.
        std::vector<std::uint8_t> chunk(std::size_t(8) << 20);
        for (std::uint64_t done = 0; done < length_;) {
            const std::size_t n = scratch.ReadAt(done, std::span(chunk.data(), std::size_t(std::min<std::uint64_t>(chunk.size(), length_ - done))));
            if (n == 0)
                throw Error("Stream write error: the book could not be copied");
            file_->WriteAt(done, std::span(chunk.data(), n));
            done += n;
        }
        scratch_ = nullptr;
    }

    Tiff OpenOver(const char* mode)
    {
        Tiff tif = OpenQuietly([this, mode](TIFFOpenOptions* options) {
            return TIFFClientOpenExt("book", mode, this, Read, Write, Seek, Close, Size, Map, Unmap, options);
        });
        if (!tif)
            Failed();
        return tif;
    }

    [[noreturn]] void Failed()
    {
        if (error_)
            throw *error_;
        OutOfResources();
    }

    // libtiff reads back a directory to link it to the next.
    static tmsize_t Read(thandle_t handle, void* out, tmsize_t size)
    {
        auto* b = static_cast<TiffBook*>(handle);
        try {
            const std::span<std::uint8_t> into(static_cast<std::uint8_t*>(out), std::size_t(size));
            const std::size_t n = b->scratch_ ? b->scratch_->ReadAt(b->at_, into) : b->file_->ReadAt(b->at_, into);
            b->at_ += toff_t(n);
            return tmsize_t(n);
        } catch (const Error& e) {
            if (!b->error_)
                b->error_ = e;
            return -1;
        }
    }
    static tmsize_t Write(thandle_t handle, void* data, tmsize_t size)
    {
        auto* b = static_cast<TiffBook*>(handle);
        if (b->discarding_)
            return size;
        try {
            const std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(data), std::size_t(size));
            if (b->scratch_)
                b->scratch_->WriteAt(b->at_, bytes);
            else
                b->file_->WriteAt(b->at_, bytes);
        } catch (const Error& e) {
            if (!b->error_)
                b->error_ = e;
            return -1;
        }
        b->at_ += toff_t(size);
        b->length_ = std::max(b->length_, b->at_);
        return size;
    }
    static toff_t Seek(thandle_t handle, toff_t offset, int whence)
    {
        auto* b = static_cast<TiffBook*>(handle);
        const toff_t base = whence == SEEK_CUR ? b->at_ : whence == SEEK_END ? b->length_ : 0;
        b->at_ = base + offset;
        return b->at_;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t handle) { return static_cast<TiffBook*>(handle)->length_; }
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}

    const std::uint64_t classicLimit_;
    Tiff tif_;
    SaveFile* file_ = nullptr;
    ScratchFile* scratch_ = nullptr; // while the book is written again as BigTIFF
    bool big_ = false, discarding_ = false;
    toff_t at_ = 0, length_ = 0;
    std::vector<Kept> pages_;
    std::optional<Error> error_; // the first the file met
};

} // namespace

EncodedFile EncodeTiff(PreparedPage page)
{
    EncodedFile file;
    if (page.IsEmpty())
        return file;
    TiffMemory memory;
    Tiff tif = Open("w", &memory);
    if (!tif)
        OutOfResources();
    WriteDirectory(tif.get(), page, OutOfResources);
    tif.reset(); // written whole
    file.bytes = std::move(memory).Take();
    return file;
}

BookPage TiffPageOf(PreparedPage page)
{
    if (page.IsEmpty())
        throw Error("A page of a book has no size");
    BookPage encoded{page.Form(), page.Width(), page.Height(), page.PageResolution(), {}};
    encoded.bytes = EncodeTiff(std::move(page)).bytes;
    return encoded;
}

std::unique_ptr<BookWriter> OpenTiffBook(std::uint64_t classicLimit) { return std::make_unique<TiffBook>(classicLimit); }

std::vector<std::uint8_t> Group4Of(PreparedPage page)
{
    if (page.Form() != PageForm::Monochrome || page.IsEmpty())
        throw Error("Group 4 codes a page of black and white");
    page.SetResolution(std::nullopt);
    const std::vector<std::uint8_t> file = EncodeTiff(std::move(page)).bytes;
    TiffMemory memory(std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
    const Tiff tif = Open("r", &memory);
    if (!tif || TIFFNumberOfStrips(tif.get()) != 1)
        OutOfResources();
    std::vector<std::uint8_t> coded(std::size_t(TIFFGetStrileByteCount(tif.get(), 0)));
    if (TIFFReadRawStrip(tif.get(), 0, coded.data(), tmsize_t(coded.size())) != tmsize_t(coded.size()))
        OutOfResources();
    return coded;
}

namespace {

// What IsWholeTiffFile and IsWholeTiffBook judge; `madeOf`, given, gets
// each page's line.
bool IsWholeTiff(const std::string& path, PageForms forms, std::size_t pages, std::vector<std::string>* madeOf)
{
    struct stat st {};
    if (pages == 0 || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const Tiff tif = Open("r", nullptr, path); // the header and directories: no strip is read
    if (!tif || TIFFNumberOfDirectories(tif.get()) != pages)
        return false;
    TIFF* t = tif.get();
    std::ifstream in(path, std::ios::binary);
    char order[4] = {};
    if (!in.read(order, 4) || order[0] != 'I' || order[1] != 'I') // this writer's files are little-endian
        return false;
    // Classic or BigTIFF: a directory's count, entries and values are wider in BigTIFF.
    const bool big = order[2] == 0x2B;
    const std::size_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, valueBytes = big ? 8 : 4;
    for (std::size_t page = 0; page < pages; ++page) {
        if (!TIFFSetDirectory(t, tdir_t(page)))
            return false;
        std::uint32_t width = 0, height = 0;
        std::uint16_t bits = 0, samples = 0, photometric = 0, compression = 0;
        if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) ||
            !TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) || width == 0 || height == 0)
            return false;
        TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
        bool ofAForm = false;
        for (PageForm form : kPageForms) {
            const std::optional<TiffKind> kind = KindOf(form);
            ofAForm = ofAForm || (kind && forms.Has(form) && bits == kind->bits && samples == kind->samples &&
                                  photometric == kind->photometric && compression == kind->compression);
        }
        if (!ofAForm)
            return false;
        // Every strip within the file: one cut short loses its last strips.
        for (tstrile_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
            const std::uint64_t offset = TIFFGetStrileOffset(t, s), count = TIFFGetStrileByteCount(t, s);
            if (count == 0 || offset + count > std::uint64_t(st.st_size))
                return false;
        }
        // And the directory whole, with the values it keeps beside it (the
        // resolution, the colour map), which libtiff reads cut short without a
        // word.
        const std::uint64_t directory = TIFFCurrentDirOffset(t);
        char count[8] = {};
        if (!in.seekg(std::streamoff(directory)) || !in.read(count, std::streamsize(countBytes)))
            return false;
        std::size_t entries = 0;
        for (std::size_t k = countBytes; k-- > 0;)
            entries = entries << 8 | std::uint8_t(count[k]);
        if (entries > 4096)
            return false;
        std::vector<char> ifd(entryBytes * entries);
        if (!in.read(ifd.data(), std::streamsize(ifd.size())))
            return false;
        const auto le = [&](std::size_t at, int bytes) {
            std::uint64_t v = 0;
            for (int i = bytes - 1; i >= 0; --i)
                v = v << 8 | std::uint8_t(ifd[at + std::size_t(i)]);
            return v;
        };
        std::uint64_t end = directory + countBytes + entryBytes * entries + valueBytes;
        for (std::size_t e = 0; e < entries; ++e) {
            constexpr std::uint64_t kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
            const std::size_t at = entryBytes * e;
            const std::uint64_t type = le(at + 2, 2), values = le(at + 4, int(valueBytes));
            const std::uint64_t size = (type < std::size(kTypeSize) ? kTypeSize[type] : 1) * values;
            const std::size_t value = at + 4 + valueBytes; // the value, or where it lies
            if (size > valueBytes)
                end = std::max(end, le(value, int(valueBytes)) + size);
            if (madeOf && le(at, 2) == kMadeOfTag && type == TIFF_ASCII && size > 0 && size < (1 << 20)) {
                std::string text(std::size_t(size), '\0');
                if (size <= valueBytes) {
                    std::copy_n(ifd.begin() + std::ptrdiff_t(value), size, text.begin());
                } else {
                    std::ifstream stored(path, std::ios::binary);
                    if (!stored.seekg(std::streamoff(le(value, int(valueBytes)))) || !stored.read(text.data(), std::streamsize(size)))
                        return false;
                }
                text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
                madeOf->push_back(std::move(text));
            }
        }
        if (end > std::uint64_t(st.st_size))
            return false;
    }
    return true;
}

} // namespace

bool IsWholeTiffFile(const std::string& path, PageForms forms, std::size_t pages)
{
    return IsWholeTiff(path, forms, pages, nullptr);
}

bool IsWholeTiffBook(const std::string& path, PageForms forms, std::span<const std::string> madeOf)
{
    std::vector<std::string> kept;
    return IsWholeTiff(path, forms, madeOf.size(), &kept) && std::equal(kept.begin(), kept.end(), madeOf.begin(), madeOf.end());
}

} // namespace pdgconv

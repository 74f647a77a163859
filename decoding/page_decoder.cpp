#include "page_decoder.h"

#include "base/error.h"
#include "base/unique_fd.h"
#include "image/jpeg_errors.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

namespace pdgconv {
namespace {

// ---- Reading the file -------------------------------------------------------

QByteArray ReadPageFile(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        throw Error(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw Error(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        throw Error("it is a folder");
    if (!S_ISREG(st.st_mode))
        throw Error("it is not a regular file");
    if (st.st_size > kMaxPageFileBytes)
        throw Error("the file is larger than " + std::to_string(kMaxPageFileBytes >> 20) + " MiB");

    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size) + 1); // one more shows a file that grew
    qsizetype have = 0;
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + have, std::size_t(bytes.size() - have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(std::strerror(errno));
        if (n == 0)
            break;
        have += n;
    }
    if (have > st.st_size)
        throw Error("the file changed while it was read");
    bytes.resize(have);
    return bytes;
}

// ---- Limits -----------------------------------------------------------------

void CheckPageSize(std::int64_t width, std::int64_t height, int bytesPerPixel)
{
    if (width <= 0 || height <= 0)
        throw Error("the page has no size");
    if (width * height > kMaxPagePixels)
        throw Error("the page of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels is larger than " + std::to_string(kMaxPagePixels / 1'000'000) + " million pixels");
    if (width * height * bytesPerPixel > kMaxPageBytes)
        throw Error("the page of " + std::to_string(width) + " x " + std::to_string(height) +
                    " pixels would need more than " + std::to_string(kMaxPageBytes >> 20) + " MiB");
}

// ---- JPEG through libjpeg ---------------------------------------------------

struct JpegProgress {
    jpeg_progress_mgr manager{};
    JpegErrors* errors = nullptr;
};

extern "C" {

static void JpegProgressMonitor(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
        std::snprintf(progress->errors->message, sizeof progress->errors->message, "the JPEG stream has more than %d scans",
                      kMaxJpegScans);
        std::longjmp(progress->errors->jump, 1);
    }
}

} // extern "C"

// Owns the decompression object for the caller; the two steps below hold
// every libjpeg call and no local with a destructor, so longjmp is safe.
struct JpegDecoder {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors;
    JpegProgress progress;
    bool created = false;

    ~JpegDecoder()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

bool ReadJpegHeader(JpegDecoder& d, const QByteArray& bytes)
{
    d.cinfo.err = InstallJpegErrors(d.errors, true);
    if (setjmp(d.errors.jump))
        return false;
    jpeg_create_decompress(&d.cinfo);
    d.created = true;
    d.cinfo.mem->max_memory_to_use = long(kMaxPageBytes);
    d.progress.manager.progress_monitor = JpegProgressMonitor;
    d.progress.errors = &d.errors;
    d.cinfo.progress = &d.progress.manager;
    jpeg_mem_src(&d.cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&d.cinfo, TRUE);
    switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: d.cinfo.out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: d.cinfo.out_color_space = JCS_CMYK; break;
    default: d.cinfo.out_color_space = JCS_EXT_BGR; break; // QImage's BGR888, the strips' own layout
    }
    return true;
}

bool ReadJpegPixels(JpegDecoder& d, uchar* bits, qsizetype stride, std::atomic<std::uint64_t>* progress)
{
    if (setjmp(d.errors.jump))
        return false;
    jpeg_start_decompress(&d.cinfo);
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = bits + qsizetype(d.cinfo.output_scanline) * stride;
        jpeg_read_scanlines(&d.cinfo, &row, 1);
        if (progress)
            progress->fetch_add(1, std::memory_order_relaxed);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

QImage DecodeJpeg(const QByteArray& bytes, std::atomic<std::uint64_t>* progress)
{
    JpegDecoder d;
    if (!ReadJpegHeader(d, bytes))
        throw Error(d.errors.message);
    const bool gray = d.cinfo.out_color_space == JCS_GRAYSCALE;
    const bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
    CheckPageSize(d.cinfo.image_width, d.cinfo.image_height, gray ? 1 : 4);
    QImage image(int(d.cinfo.image_width), int(d.cinfo.image_height),
                 gray ? QImage::Format_Grayscale8 : cmyk ? QImage::Format_RGB32 : QImage::Format_BGR888);
    if (image.isNull())
        throw Error("not enough memory for the page");
    if (!ReadJpegPixels(d, image.bits(), image.bytesPerLine(), progress))
        throw Error(d.errors.message);
    if (cmyk) {
        // Adobe writes CMYK inverted, which is what scanners' files hold.
        const bool inverted = d.cinfo.saw_Adobe_marker;
        for (int y = 0; y < image.height(); ++y) {
            auto* p = reinterpret_cast<uchar*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x, p += 4) {
                int c = p[0], m = p[1], yl = p[2], k = p[3];
                if (!inverted)
                    c = 255 - c, m = 255 - m, yl = 255 - yl, k = 255 - k;
                const uchar b = uchar(yl * k / 255), g = uchar(m * k / 255), r = uchar(c * k / 255);
                p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
            }
        }
    }
    return image;
}

// ---- The other formats through Qt's readers ---------------------------------

// Qt's readers report some damage only as warnings, and libtiff, which
// Qt's TIFF reader uses, prints its own to the standard error stream. While
// a decode runs on a thread, both land in that thread's capture instead:
// nothing is printed, and what means damage fails the page.
struct DecodeWarnings {
    QStringList qt;
    std::string tiffDamage; // the first libtiff error, or warning of lost data
};

thread_local DecodeWarnings* tWarningSink = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

void CollectWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (tWarningSink && type != QtDebugMsg && type != QtInfoMsg) {
        tWarningSink->qt.append(message);
        return;
    }
    if (gPreviousHandler)
        gPreviousHandler(type, context, message);
}

// libtiff's warnings that say data is missing or was not understood; the
// rest (an unknown tag, a count it could work out itself) leave the page whole.
bool MeansLostData(const char* message)
{
    static const char* const kDamage[] = {"Premature EO", "Line length mismatch", "Bad code word", "Not enough data",
                                          "Corrupted", "Read error", "cut short", "Wrong length", "not supported"};
    return std::any_of(std::begin(kDamage), std::end(kDamage),
                       [&](const char* words) { return std::strstr(message, words) != nullptr; });
}

void NoteTiffMessage(bool error, const char* module, const char* format, va_list arguments)
{
    if (!tWarningSink)
        return; // a TIFF read outside a page decode: said nowhere, as before
    char message[512];
    std::vsnprintf(message, sizeof message, format, arguments);
    if (tWarningSink->tiffDamage.empty() && (error || MeansLostData(message)))
        tWarningSink->tiffDamage = std::string(module ? module : "libtiff") + ": " + message;
}

extern "C" {
static void TiffWarning(const char* module, const char* format, va_list arguments)
{
    NoteTiffMessage(false, module, format, arguments);
}
static void TiffError(const char* module, const char* format, va_list arguments)
{
    NoteTiffMessage(true, module, format, arguments);
}
} // extern "C"

class WarningCapture {
public:
    WarningCapture()
    {
        static std::once_flag installed;
        std::call_once(installed, [] {
            gPreviousHandler = qInstallMessageHandler(CollectWarnings);
            TIFFSetWarningHandler(TiffWarning);
            TIFFSetErrorHandler(TiffError);
        });
        tWarningSink = &warnings_;
    }
    ~WarningCapture() { tWarningSink = nullptr; }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;
    const DecodeWarnings& Warnings() const { return warnings_; }

private:
    DecodeWarnings warnings_;
};

std::uint32_t Le32(const QByteArray& b, qsizetype at)
{
    return std::uint32_t(uchar(b[at])) | std::uint32_t(uchar(b[at + 1])) << 8 | std::uint32_t(uchar(b[at + 2])) << 16 |
           std::uint32_t(uchar(b[at + 3])) << 24;
}

// Run-length data has no fixed size: it must reach its end-of-bitmap code,
// or end once every row is given, before the file ends.
void CheckRleComplete(const QByteArray& b, std::int64_t offset, std::int64_t width, std::int64_t height, bool fourBits)
{
    const Error cutShort("the BMP data is cut short");
    std::int64_t at = offset, x = 0, y = 0;
    const auto byte = [&]() -> int {
        if (at >= b.size())
            throw cutShort;
        return uchar(b[qsizetype(at++)]);
    };
    while (y < height) {
        const int count = byte(), code = byte();
        if (count > 0) {
            x += count;
            continue;
        }
        switch (code) {
        case 0: // end of line
            x = 0;
            ++y;
            break;
        case 1: return; // end of bitmap
        case 2: // delta
            x += byte();
            y += byte();
            break;
        default: { // `code` pixels given as they are, padded to 16 bits
            const std::int64_t bytes = fourBits ? (code + 1) / 2 : code;
            at += bytes + (bytes & 1);
            if (at > b.size())
                throw cutShort;
            x += code;
        }
        }
    }
    (void)width; // rows longer than the width are the reader's to clip
}

// Qt's BMP reader accepts a file cut short and fills the rest: an
// uncompressed bitmap must hold all its rows.
void CheckBmpComplete(const QByteArray& b)
{
    if (b.size() < 54)
        throw Error("the BMP header is cut short");
    const std::int64_t offset = Le32(b, 10);
    const std::uint32_t headerSize = Le32(b, 14);
    if (headerSize < 40)
        return; // the old OS/2 header: left to the reader
    const std::int64_t width = std::int32_t(Le32(b, 18));
    const std::int64_t height = std::abs(std::int64_t(std::int32_t(Le32(b, 22))));
    const int bits = uchar(b[28]) | uchar(b[29]) << 8;
    const std::uint32_t compression = Le32(b, 30);
    if (compression == 1 || compression == 2) {
        CheckRleComplete(b, offset, width, height, compression == 2);
        return;
    }
    if (compression != 0 && compression != 3)
        return; // left to the reader
    CheckPageSize(width, height, bits <= 8 ? 1 : 4);
    const std::int64_t stride = (width * bits + 31) / 32 * 4;
    if (offset + stride * height > b.size())
        throw Error("the BMP data is cut short");
}

// Qt's GIF reader accepts a stream cut short and fills the rest: the first
// image's data must be there to its terminating block.
void CheckGifComplete(const QByteArray& b)
{
    const auto at = [&](qsizetype i) -> int {
        if (i >= b.size())
            throw Error("the GIF data is cut short");
        return uchar(b[i]);
    };
    qsizetype i = 13;
    const int screenFlags = at(10);
    if (screenFlags & 0x80)
        i += 3 * (qsizetype(1) << ((screenFlags & 7) + 1));
    for (;;) {
        const int block = at(i++);
        if (block == 0x21) { // extension: label, then sub-blocks
            ++i;
            for (int n; (n = at(i++)) != 0;)
                i += n;
        } else if (block == 0x2C) { // image descriptor
            const int flags = at(i + 8);
            i += 9;
            if (flags & 0x80)
                i += 3 * (qsizetype(1) << ((flags & 7) + 1));
            ++i; // LZW minimum code size
            for (int n; (n = at(i++)) != 0;)
                i += n;
            return;
        } else {
            throw Error("the GIF stream holds no image");
        }
    }
}

QByteArray QtFormatName(PageFormat format)
{
    switch (format) {
    case PageFormat::Png: return "png";
    case PageFormat::Tiff: return "tiff";
    case PageFormat::Bmp: return "bmp";
    case PageFormat::Gif: return "gif";
    case PageFormat::Pbm: return "pbm";
    case PageFormat::Pgm: return "pgm";
    case PageFormat::Ppm: return "ppm";
    default: return "";
    }
}

int BytesPerPixel(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: return 1; // rounded up from an eighth: the check is coarse
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8: return 1;
    case QImage::Format_Grayscale16: return 2;
    case QImage::Format_RGBA64:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64_Premultiplied: return 8;
    default: return 4;
    }
}

// The page's bytes as Qt's readers take them, counting what they have read.
class CountingBuffer final : public QBuffer {
public:
    CountingBuffer(QByteArray* data, std::atomic<std::uint64_t>* progress) : QBuffer(data), progress_(progress) {}

protected:
    qint64 readData(char* data, qint64 length) override
    {
        const qint64 n = QBuffer::readData(data, length);
        if (n > 0 && progress_)
            progress_->fetch_add(std::uint64_t(n), std::memory_order_relaxed);
        return n;
    }

private:
    std::atomic<std::uint64_t>* progress_;
};

QImage DecodeWithQt(const QByteArray& bytes, PageFormat format, std::atomic<std::uint64_t>* progress)
{
    QByteArray data = bytes; // shares, does not copy
    CountingBuffer buffer(&data, progress);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, QtFormatName(format));
    reader.setAutoDetectImageFormat(false); // never another plugin than the one named
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(int(kMaxPageBytes >> 20));

    WarningCapture capture;
    const QSize size = reader.size();
    if (size.isValid())
        CheckPageSize(size.width(), size.height(), BytesPerPixel(reader.imageFormat()));
    if (format == PageFormat::Bmp)
        CheckBmpComplete(bytes);
    if (format == PageFormat::Gif)
        CheckGifComplete(bytes);
    QImage image;
    const bool read = reader.read(&image);
    if (!read || image.isNull()) {
        // Qt's readers mostly say only "Unable to read image data".
        if (reader.error() == QImageReader::InvalidDataError || reader.error() == QImageReader::UnknownError)
            throw Error("the " + QtFormatName(format).toUpper().toStdString() + " data is damaged or cut short");
        throw Error(reader.errorString().toStdString());
    }
    if (!capture.Warnings().tiffDamage.empty())
        throw Error("the TIFF data is damaged or cut short");
    if (!capture.Warnings().qt.isEmpty())
        throw Error(capture.Warnings().qt.constFirst().toStdString());
    CheckPageSize(image.width(), image.height(), BytesPerPixel(image.format()));
    return image;
}

// ---- One layout for every page ----------------------------------------------

QRgb OnWhite(QRgb c)
{
    const int a = qAlpha(c);
    const auto blend = [a](int v) { return (v * a + 255 * (255 - a) + 127) / 255; };
    return qRgb(blend(qRed(c)), blend(qGreen(c)), blend(qBlue(c)));
}

bool IsBlackOrWhite(QRgb c) { return c == qRgb(0, 0, 0) || c == qRgb(255, 255, 255); }

// Qt reads every GIF as 32-bit colour. A page whose pixels are all black and
// white, or all gray, goes on as 1 bit or 8 bits, as from any other format.
QImage Narrowed(QImage rgb)
{
    bool bilevel = true, gray = true;
    for (int y = 0; y < rgb.height() && (bilevel || gray); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = p[x] | 0xFF000000u;
            bilevel = bilevel && IsBlackOrWhite(c);
            gray = gray && qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
        }
    }
    if (bilevel)
        return rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    if (gray)
        return rgb.convertToFormat(QImage::Format_Grayscale8);
    return rgb;
}

QImage Normalised(QImage image)
{
    switch (image.format()) {
    case QImage::Format_MonoLSB:
        image = image.convertToFormat(QImage::Format_Mono);
        [[fallthrough]];
    case QImage::Format_Mono:
    case QImage::Format_Indexed8: {
        QList<QRgb> table = image.colorTable();
        const qsizetype given = table.size();
        bool changed = false;
        for (QRgb& c : table) {
            changed = changed || qAlpha(c) != 255;
            c = OnWhite(c);
        }
        // A file may give fewer colours than its pixels use: every index
        // gets an entry, and those left out read as black.
        const qsizetype full = image.format() == QImage::Format_Indexed8 ? 256 : 2;
        for (; table.size() < full; changed = true)
            table.push_back(qRgb(0, 0, 0));
        if (changed)
            image.setColorTable(table);
        // Two colours, black and white: a bilevel page, which travels as 1 bit.
        if (image.format() == QImage::Format_Indexed8 && given <= 2 &&
            std::all_of(table.begin(), table.end(), IsBlackOrWhite))
            image = image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        return image;
    }
    case QImage::Format_Grayscale8:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32: return image;
    case QImage::Format_Grayscale16: return std::move(image).convertToFormat(QImage::Format_Grayscale8);
    default: break;
    }
    // A page may be as large as the limits allow: each step works in place
    // where it can, so that no more than one other copy is ever alive.
    if (!image.hasAlphaChannel())
        return std::move(image).convertToFormat(QImage::Format_RGB32);
    QImage flat = std::move(image).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < flat.height(); ++y) {
        auto* p = reinterpret_cast<QRgb*>(flat.scanLine(y));
        for (int x = 0; x < flat.width(); ++x)
            p[x] = OnWhite(p[x]);
    }
    flat.reinterpretAsFormat(QImage::Format_RGB32); // every alpha is opaque now: the same bytes
    return flat;
}

} // namespace

PageFormat DetectPageFormat(const QByteArray& b)
{
    const auto starts = [&](const char* magic, qsizetype n) { return b.size() >= n && std::memcmp(b.constData(), magic, std::size_t(n)) == 0; };
    if (starts("\xFF\xD8\xFF", 3))
        return PageFormat::Jpeg;
    if (starts("\x89PNG\r\n\x1A\n", 8))
        return PageFormat::Png;
    if (starts("II*\0", 4) || starts("MM\0*", 4))
        return PageFormat::Tiff;
    if (starts("BM", 2))
        return PageFormat::Bmp;
    if (starts("GIF87a", 6) || starts("GIF89a", 6))
        return PageFormat::Gif;
    if (b.size() >= 3 && b[0] == 'P' && std::strchr(" \t\r\n", b[2]) && b[2] != '\0') {
        switch (b[1]) {
        case '1': case '4': return PageFormat::Pbm;
        case '2': case '5': return PageFormat::Pgm;
        case '3': case '6': return PageFormat::Ppm;
        default: break;
        }
    }
    return PageFormat::Unknown;
}

QImage DecodePageBytes(const QByteArray& bytes, std::atomic<std::uint64_t>* progress)
{
    if (bytes.isEmpty())
        throw Error("the file is empty");
    const PageFormat format = DetectPageFormat(bytes);
    if (format == PageFormat::Unknown)
        throw Error("it is not a page image of a known format");
    if (format == PageFormat::Jpeg)
        return Normalised(DecodeJpeg(bytes, progress));
    QImage page = Normalised(DecodeWithQt(bytes, format, progress));
    return format == PageFormat::Gif && page.format() == QImage::Format_RGB32 ? Narrowed(std::move(page)) : page;
}

QImage DecodePageFile(const std::string& path, std::atomic<std::uint64_t>* progress)
{
    try {
        return DecodePageBytes(ReadPageFile(path), progress);
    } catch (const Error& e) {
        throw Error("Cannot read the page " + path + ": " + e.what());
    } catch (const std::bad_alloc&) {
        throw Error("Cannot read the page " + path + ": not enough memory");
    }
}

} // namespace pdgconv

// The other formats through Qt's image readers, whose warnings and libtiff's
// are collected, never printed.

#include "decoding/decoding_steps.h"

#include "base/error.h"

#include <QBuffer>
#include <QImageReader>
#include <QStringList>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <tiffio.h>

namespace pdgconv::detail {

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

} // namespace pdgconv::detail

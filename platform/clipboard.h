// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "image/page_pixels.h"

#include <QImage>

#include <optional>
#include <string>

namespace pdgconv {

// The stamp our page control puts beside each strip it copies: it names the
// process and the rectangle, so that a capture takes only the strip it asked
// for, never a bitmap another program copied meanwhile.
std::string StripStamp(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// The clipboard as the capture uses it. Operations that would have to open a
// clipboard held by another program fail with "Cannot open clipboard".
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual void Empty() = 0;
    // Whether the clipboard offers a bitmap that carries this stamp.
    virtual bool HasBitmap(const std::string& stamp) = 0;
    // The bitmap on the clipboard, or nothing when it has gone.
    virtual std::optional<PagePixels> TakeBitmap() = 0;
    // Puts a bitmap with its stamp on the clipboard, replacing what was there.
    virtual void PutBitmap(const QImage& image, const std::string& stamp) = 0;
};

// A clipboard private to the process: the strips a capture puts on it are
// seen by no other program, and no other program can take or replace them.
// The desktop's clipboard, with whatever the user copied, is never touched.
class ProcessClipboard final : public Clipboard {
public:
    void Empty() override;
    bool HasBitmap(const std::string& stamp) override;
    std::optional<PagePixels> TakeBitmap() override;
    void PutBitmap(const QImage& image, const std::string& stamp) override;

private:
    QImage image_; // shares the strip's pixels, no copy
    std::string stamp_;
};

} // namespace pdgconv

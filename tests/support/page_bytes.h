// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Page files made with the toolkit, handed to the decoder, and what it
// decoded seen as the toolkit's image again, for the tests' own checks.

#include "decoding/page_decoder.h"
#include "platform/qt_pages.h"

#include <QByteArray>
#include <QImage>

#include <string_view>

namespace pdgconv::test {

inline std::string_view View(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

// The page the decoder makes of `bytes`, as an image.
inline QImage DecodedImage(const QByteArray& bytes) { return AsQImage(DecodePageBytes(View(bytes)).pixels); }

} // namespace pdgconv::test

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one libjpeg error manager of the program, for compression and
// decompression alike. Internal to the JPEG code: it includes libjpeg.

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

namespace pdgconv {

// Install with InstallJpegErrors before the libjpeg object is created. An
// error leaves the library through longjmp to `jump`, never returning into
// it; nothing is ever printed. The code that calls libjpeg must hold no
// local with a destructor between the setjmp and the calls.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {}; // the library's words for the error, or ours
    // Warnings that mean lost data (a stream cut short, a marker where data
    // should be) end the work as errors: a decoded page must be whole.
    bool failOnLostData = false;
};

// Returns the manager for the object's `err` field.
jpeg_error_mgr* InstallJpegErrors(JpegErrors& errors, bool failOnLostData);

} // namespace pdgconv

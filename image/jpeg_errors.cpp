// SPDX-License-Identifier: GPL-3.0-or-later
#include "jpeg_errors.h"

#include <jerror.h>

namespace pdgconv {
namespace {

extern "C" {

static void JpegErrorExit(j_common_ptr cinfo)
{
    // The cast holds because the manager is the first member of JpegErrors.
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    // A message that is already set is kept.
    if (errors->message[0] == '\0')
        (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

static void JpegEmitMessage(j_common_ptr cinfo, int level)
{
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    const int code = cinfo->err->msg_code;
    // Negative levels are warnings; other warnings and trace messages are dropped, and the library
    // carries on.
    if (level < 0 && errors->failOnLostData && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        JpegErrorExit(cinfo);
}

static void JpegOutputMessage(j_common_ptr) {}

} // extern "C"

} // namespace

jpeg_error_mgr* InstallJpegErrors(JpegErrors& errors, bool failOnLostData)
{
    // The library's defaults go in first, as they would overwrite the three handlers set below;
    // format_message stays the library's own.
    jpeg_error_mgr* manager = jpeg_std_error(&errors.manager);
    manager->error_exit = JpegErrorExit;
    manager->emit_message = JpegEmitMessage;
    manager->output_message = JpegOutputMessage;
    errors.failOnLostData = failOnLostData;
    errors.message[0] = '\0';
    return manager;
}

} // namespace pdgconv

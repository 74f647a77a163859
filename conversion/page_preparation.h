// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "conversion/output_format.h"
#include "image/page_pixels.h"
#include "image/prepared_page.h"
#include "image/raster_image.h"
#include "image/white_rule.h"

#include <functional>

namespace pdgconv {

// The rule one page is made black and white by; `histogram` gives the
// page's gray levels, and is asked only when the threshold is automatic.
WhiteRule RuleFor(const WhiteThreshold& threshold, const std::function<GrayHistogram()>& histogram);

// A decoded page in the cheapest form the writer takes: its gray levels
// where it holds only grays, its own rows where they are a form it takes,
// black and white by the intake's threshold, or composed at a depth (a band
// at a time where the decoded page is the smaller to hold meanwhile).
// Fails with the project error when the writer takes no form it can be in.
PreparedPage PreparePage(PagePixels decoded, const PageIntake& intake);

// A page composed at some depth (the window's) in a form the writer takes:
// as it is where its depth is one, else converted to one.
PreparedPage PreparePage(RasterImage composed, const PageIntake& intake);

} // namespace pdgconv

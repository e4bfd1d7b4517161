// The message a window shows after a capture that did not bring in every
// page or every history line. Plain text, no Qt.
#pragma once

#include <string>

#include "capture/fetch_run.h"

// The report in UTF-8, in the window's own style; empty when the capture is
// complete (every page arrived with its table, every history line written),
// for then nothing is shown.
std::string CaptureReportText(const CaptureSummary& summary);

// The message a window shows after a capture that did not bring in every
// page or every history line. Plain text, no Qt.
#pragma once

#include <string>
#include <string_view>

#include "capture/fetch_run.h"

// The report in UTF-8, in the window's own style; empty when the capture is
// complete (every page arrived with its table, every history line written),
// for then nothing is shown.
std::string CaptureReportText(const CaptureSummary& summary);

// The lines the window writes on standard error as a capture goes (UTF-8,
// each with its line feed): a page that failed, a history line not written,
// and the daily file removed after a run that captured nothing.
std::string PageFailureLine(const PageOutcome& page);
std::string HistoryFailureLine(const HistoryFailure& failure);
std::string DailyFileRemovedLine(std::string_view dailyFileName);

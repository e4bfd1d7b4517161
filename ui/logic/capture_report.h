// The message a window shows after a capture that did not bring in every
// page or every history line. Plain text, no Qt.
#pragma once

#include <string>
#include <string_view>

#include "capture/capture_unit.h"
#include "capture/fetch_run.h"
#include "platform/settings.h"
#include "ui/logic/connection_result.h"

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

// Why a capture did not start, in the window's words (UTF-8); `name` is the
// daily file's name as the box holds it, `folder` the capture's folder, both
// code page 932. Empty for a name without a problem.
std::string DailyNameProblemText(DailyNameProblem problem, std::string_view name);
std::string CaptureBusyText(std::string_view folder);
std::string NotNewestText(std::string_view stem, std::string_view later);
std::string DailyFileInUseText(std::string_view fullPath);
std::string JournalBadText(std::string_view folder, std::string_view file);
// The message after a capture stopped by the user.
std::string CaptureStoppedText();

// The message when a stopped capture could not put every history file back
// yet (the disk still full): the next capture or Open finishes it.
std::string RollbackLeftText();

// What a problem of the settings file says in the window: its path and
// line, and that the defaults stand in for what could not be read.
std::string SettingsProblemText(const platform::SettingsProblem& problem);

// What the settings dialog's connection test says of the first ranking page.
ui::ConnectionResult ConnectionTestResult(const PageOutcome& page);

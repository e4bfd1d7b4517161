// What rankelle-capture says, in its own words: paths, names, the reasons of
// failed file operations, and the summary line.
#pragma once

#include <string>
#include <string_view>

#include "capture/fetch_run.h"

inline constexpr char kCaptureProgram[] = "rankelle-capture";

// The absolute, tidied path of a name (UTF-8) relative to the working
// directory, bytes that are no character shown as \xNN.
std::string FullPathOf(const std::string& sysName);

// A name (code page 932) as the command line shows it: UTF-8, with bytes
// that are no character written as \xNN.
std::string Shown(std::string_view name);

// The system's reason for a failed file operation ("disk full", "permission
// denied", "held by another program", ...).
std::string Reason(int err);

// "rankelle-capture: NAME: 18 of 20 pages captured (1 after a retry), 2
// failed (first: CAUSE: ADDRESS); history lines: N written, M not written".
std::string SummaryLine(const std::string& shownName, const CaptureSummary& summary);

// One capture of rankelle-capture, once its settings are known: the name
// checked, the capture unit begun, the pages fetched with their progress,
// committed, and the summary said.
#pragma once

#include <ostream>
#include <string>

#include "cli/capture_command.h"
#include "cli/options.h"

// Captures into `daily` (code page 932) in the working directory from the
// ranking service at `host`, trying a failed page up to `retries` more
// times; returns the exit status.
int RunOneCapture(const CaptureOptions& options, std::ostream& out, std::ostream& err,
                  const CaptureConsole& console, std::string daily, const std::string& host,
                  int retries);

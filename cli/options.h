// rankelle-capture's command line: its options in one table, from which both
// the parser and --help come.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CaptureOptions {
    std::optional<std::string> directory;
    std::optional<std::string> rankingHost;
    std::optional<std::string> dailyFile;  // UTF-8, as given
    std::optional<int> retries;            // --retries N, 0 to 5
    std::optional<int> marketCalendar;     // --market-calendar YEAR
    bool force = false;
    bool quiet = false;
    bool marketDaysOnly = false;
    bool notify = false;
    bool showSettings = false;
    bool help = false;
    bool version = false;
};

// Fills `options` from the arguments (without the program name); returns
// what is wrong with the command line, or an empty text. --help and
// --version answer alone: the arguments after them are not read.
std::string ParseCaptureOptions(const std::vector<std::string>& args, CaptureOptions& options);

// "Usage: rankelle-capture [-q] [--force] ...", with its line feed.
std::string CaptureUsageLine();

// The whole text of --help.
std::string CaptureHelpText();

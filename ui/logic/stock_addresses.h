// The web addresses the stock buttons open, and a code as the code box shows
// it. No Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

// Hosts of the three web services, "http://host[:port]" each.
struct ServiceHosts {
    std::string ranking;
    std::string quote;
    std::string price;

    // The hosts compiled into the program.
    static ServiceHosts Compiled();
};

// The quote service's chart and detail pages for the code box text, which
// goes into the address as it stands (code page 932, unescaped).
std::string ChartAddress(std::string_view quoteHost, std::string_view code);
std::string DetailAddress(std::string_view quoteHost, std::string_view code);

// The price table from the first of the earlier month to `today`. The earlier
// month is three months back, plus 12 when that falls below 1, in which case
// its year is the year before.
std::string TimeSeriesAddress(std::string_view priceHost, std::string_view code,
                              const platform::LocalTime& today);

// A stock code with at least four digits, zero-padded ("%04d").
std::string CodeText(int32_t code);

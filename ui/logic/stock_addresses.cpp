/*
 * Joins a configured host with fixed query paths to make the chart, detail and price-table
 * addresses, and formats a numeric code as text.
 */
#include "ui/logic/stock_addresses.h"

#include <cstdio>

#include "config/service_hosts.h"

ServiceHosts ServiceHosts::Compiled() {
    return ServiceHosts{config::kRankingHost, config::kQuoteHost, config::kPriceHost};
}

std::string ChartAddress(std::string_view quoteHost, std::string_view code) {
    return std::string(quoteHost) + "/q?s=" + std::string(code) + "&d=c&k=c4&z=m&t=1d";
}

std::string DetailAddress(std::string_view quoteHost, std::string_view code) {
    return std::string(quoteHost) + "/q?s=" + std::string(code) + "&d=t";
}

std::string TimeSeriesAddress(std::string_view priceHost, std::string_view code,
                              const platform::LocalTime& today) {
    int earlierMonth = today.month - 3;
    int earlierYear = today.year;
    // In January the month becomes 1 - 3 = -2, so the earlier month is 10 of the previous year.
    if (earlierMonth < 1) {
        earlierMonth += 12;
        earlierYear -= 1;
    }
    char numbers[128];
    // The start date fills a, b and f (month, day 1, year), and today fills c, d and e (year,
    // month, day).
    std::snprintf(numbers, sizeof numbers, "/t?c=%d&a=%d&b=%d&f=%d&d=%d&e=%d&g=d&s=", today.year,
                  earlierMonth, 1, earlierYear, today.month, today.day);
    return std::string(priceHost) + numbers + std::string(code) + "&y=0&z=";
}

std::string CodeText(int32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(code));
    return text;
}

// rankelle-capture's progress: the address fitting as a table, and the bar
// and the lines as they are written, without a terminal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cli/progress_bar.h"

namespace {

using progress_text::Columns;
using progress_text::FitAddress;

constexpr const char* kKind0 =
    "http://127.0.0.1:47811/ranking/search?b=41&mk=11%2c%2012%2c%2021&kd=1&ca=1&tm=day&";

TEST(FitAddress, KeepsTheOffsetAndTheKind) {
    const struct {
        const char* address;
        std::size_t room;
        const char* fitted;
    } cases[] = {
        // Short enough: as it is.
        {"http://h/x?b=1&kd=1&", 40, "http://h/x?b=1&kd=1&"},
        {"http://h/x?b=1&kd=1&", 20, "http://h/x?b=1&kd=1&"},
        // Too long: the end of the part before '&' and the end of the address.
        {kKind0, 40, "…ng/search?b=41…c%2021&kd=1&ca=1&tm=day&"},
        {kKind0, 20, "…h?b=41…ca=1&tm=day&"},
        {kKind0, 8, "…1…=day&"},
        // No '&': only its end.
        {"http://host.example/a/very/long/path/without/query", 12, "…thout/query"},
        // Characters, not bytes, are counted.
        {"http://例え.jp/ランキング?b=1&kd=2&", 14, "…?b=1…&kd=2&"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " in " + std::to_string(c.room));
        const std::string fitted = FitAddress(c.address, c.room);
        EXPECT_EQ(fitted, c.fitted);
        EXPECT_LE(Columns(fitted), c.room);
    }
}

PageOutcome Page(int kind, int offset, bool failed) {
    PageOutcome page;
    page.kind = kind;
    page.offset = offset;
    page.address = "http://h/ranking/search?b=" + std::to_string(offset);
    if (failed) page.fault = PageFault::kDownload;
    return page;
}

TEST(ProgressBar, ABarOnATerminalAndALineAPageElsewhere) {
    std::ostringstream bar;
    ProgressBar terminal(bar, true, 80, false, "http://h/ranking/search?b=");
    terminal.Start();
    terminal.PageDone(Page(0, 1, false));
    terminal.Above("rankelle-capture: something to say");
    terminal.PageDone(Page(0, 21, true));
    terminal.Finish();
    const std::string drawn = bar.str();
    EXPECT_THAT(drawn,
                testing::StartsWith("\r\033[K[....................] page 1 of 20, 0 failed: "));
    EXPECT_THAT(drawn, testing::HasSubstr("\r\033[Krankelle-capture: something to say\n"));
    // The line said above the bar, then the bar again as it was.
    EXPECT_THAT(drawn,
                testing::HasSubstr("say\n\r\033[K[#...................] page 2 of 20, 0 failed: "));
    EXPECT_THAT(drawn, testing::HasSubstr("[#x..................] page 3 of 20, 1 failed: "));
    EXPECT_THAT(drawn, testing::EndsWith("\r\033[K"));

    std::ostringstream lines;
    ProgressBar file(lines, false, 80, false, "http://h/ranking/search?b=");
    file.Start();
    file.PageDone(Page(0, 1, false));
    file.PageDone(Page(1, 181, true));
    EXPECT_EQ(lines.str(),
              "rankelle-capture: page 1/20 captured: http://h/ranking/search?b=1\n"
              "rankelle-capture: page 20/20 failed (1 so far): http://h/ranking/search?b=181\n");

    std::ostringstream quiet;
    ProgressBar silent(quiet, true, 80, true, "http://h/ranking/search?b=");
    silent.Start();
    silent.PageDone(Page(0, 1, true));
    silent.Above("rankelle-capture: still said");
    silent.Finish();
    EXPECT_EQ(quiet.str(), "rankelle-capture: still said\n");
}

}  // namespace

// The warning text after a capture that missed pages or history lines.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "ui/logic/capture_report.h"

namespace {

// firstFailure is filled only when a page failed; with no failures, as in the history_only case,
// the text has no cause section.
CaptureSummary Summary(int captured, int failed, int withTable, int notWritten) {
    CaptureSummary s;
    s.pagesCaptured = captured;
    s.pagesFailed = failed;
    s.pagesWithTable = withTable;
    s.history.notWritten = notWritten;
    if (failed > 0) {
        s.firstFailure.address = "http://r.test/ranking/search?b=41";
        s.firstFailure.fault = PageFault::kDownload;
        s.firstFailure.reason = "Operation timed out";
    }
    return s;
}

// Marking the daily file as removed adds the lines saying no daily file was kept and that Fetch
// can be pressed again; compare the last two cases, both built from Summary(0, 20, 0, 0).
CaptureSummary Removed(CaptureSummary s) {
    s.dailyFileRemoved = true;
    return s;
}

TEST(CaptureReportText, SaysWhatWasMissed) {
    struct Case {
        const char* label;
        CaptureSummary summary;
        std::string text;
    };
    // The page total in the text is captured plus failed, so 18 and 2 give "20 ﾍﾟｰｼﾞ中 2"; a
    // complete run with nothing unwritten gives an empty text.
    const Case cases[] = {
        {"complete", Summary(20, 0, 20, 0), ""},
        {"pages_failed", Summary(18, 2, 19, 0),
         "20 ﾍﾟｰｼﾞ中 2 ﾍﾟｰｼﾞを取得できませんでした。\n\n最初の原因: "
         "http://r.test/ranking/search?b=41\nOperation timed out\n\n"
         "書き込めなかった履歴の行: 0 行"},
        {"history_only", Summary(20, 0, 20, 3),
         "20 ﾍﾟｰｼﾞすべてを取得しましたが、履歴の一部を書き込めませんでした。\n\n"
         "書き込めなかった履歴の行: 3 行"},
        // A daily file that was there before stays, with this run's lines.
        {"nothing_captured_into_an_existing_file", Summary(0, 20, 0, 0),
         "20 ﾍﾟｰｼﾞ中 20 ﾍﾟｰｼﾞを取得できませんでした。\n\n最初の原因: "
         "http://r.test/ranking/search?b=41\nOperation timed out\n\n"
         "書き込めなかった履歴の行: 0 行"},
        {"nothing_captured", Removed(Summary(0, 20, 0, 0)),
         "20 ﾍﾟｰｼﾞ中 20 ﾍﾟｰｼﾞを取得できませんでした。\n"
         "ﾗﾝｷﾝｸﾞを 1 件も取得できなかったため、日次ﾌｧｲﾙは残していません。\n"
         "取得(A) をもう一度押すと、やり直せます。\n\n最初の原因: "
         "http://r.test/ranking/search?b=41\nOperation timed out\n\n"
         "書き込めなかった履歴の行: 0 行"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CaptureReportText(c.summary), c.text) << c.label;
    }
}

}  // namespace

// What the window writes on standard error as a capture goes.
TEST(CaptureReportLines, SayWhatWentMissingOnStandardError) {
    PageOutcome page;
    page.address = "http://r.test/ranking/search?b=41";
    page.fault = PageFault::kNoTable;
    page.reason = "no ranking table";
    EXPECT_EQ(PageFailureLine(page),
              "rankelle: http://r.test/ranking/search?b=41: no ranking table\n");
    // The file name is passed as code page 932 bytes and appears in the line as UTF-8, followed by
    // the system's message for the error number.
    EXPECT_EQ(HistoryFailureLine({"code1301\x93\x8c\x8f\xd8"
                                  "1\x95\x94.csv",
                                  EWOULDBLOCK}),
              "rankelle: history file code1301東証1部.csv could not be opened (Resource "
              "temporarily unavailable); row not recorded\n");
    EXPECT_EQ(DailyFileRemovedLine("20050314am.csv"),
              "rankelle: no page held a ranking table; 20050314am.csv removed\n");
}

#include "ui/logic/capture_report.h"

#include <cstring>

#include "platform/mbcs.h"

std::string CaptureReportText(const CaptureSummary& summary) {
    if (summary.Complete()) return {};
    const int pages = summary.pagesCaptured + summary.pagesFailed;
    std::string text = summary.pagesFailed == 0
                           ? std::to_string(pages) +
                                 " ﾍﾟｰｼﾞすべてを取得しましたが、履歴の一部を書き込めませんでした。"
                           : std::to_string(pages) + " ﾍﾟｰｼﾞ中 " +
                                 std::to_string(summary.pagesFailed) +
                                 " ﾍﾟｰｼﾞを取得できませんでした。";
    if (summary.NothingCaptured() && summary.dailyFileRemoved) {
        text +=
            "\nﾗﾝｷﾝｸﾞを 1 件も取得できなかったため、日次ﾌｧｲﾙは残していません。"
            "\n取得(A) をもう一度押すと、やり直せます。";
    }
    const PageOutcome& first = summary.firstFailure;
    if (first.fault != PageFault::kNone) {
        text += "\n\n最初の原因: " + platform::ToUtf8(first.address) + "\n";
        text += first.fault == PageFault::kNoTable ? std::string("ﾗﾝｷﾝｸﾞの表がありません。")
                                                   : first.reason;
    }
    text += "\n\n書き込めなかった履歴の行: " + std::to_string(summary.history.notWritten) + " 行";
    return text;
}

std::string PageFailureLine(const PageOutcome& page) {
    // The HTTP client's own words where it has some, for whoever reads them.
    return "rankelle: " + page.address + ": " + (page.detail.empty() ? page.reason : page.detail) +
           "\n";
}

std::string HistoryFailureLine(const HistoryFailure& failure) {
    return "rankelle: history file " + platform::ToUtf8(failure.fileName) +
           " could not be opened (" + std::strerror(failure.sysErrno) + "); row not recorded\n";
}

std::string DailyFileRemovedLine(std::string_view dailyFileName) {
    return "rankelle: no page held a ranking table; " + platform::ToUtf8(dailyFileName) +
           " removed\n";
}

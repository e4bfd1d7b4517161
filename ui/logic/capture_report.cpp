/*
 * Builds Japanese messages for the user and English one-line log texts about a capture run, the
 * daily file name, the settings file and the connection test. Several functions convert code page
 * 932 names with platform::ToUtf8 and pass them through platform::EscapeForMessage before quoting
 * them. Each function only formats its arguments and keeps no state.
 */
#include "ui/logic/capture_report.h"

#include <cstring>

#include "platform/mbcs.h"

std::string CaptureReportText(const CaptureSummary& summary) {
    // A complete run has nothing to report, so the text is empty.
    if (summary.Complete()) return {};
    // pages counts every page tried. With 8 captured and 2 failed it is 10, and the message says 2
    // of 10 pages could not be captured.
    const int pages = summary.pagesCaptured + summary.pagesFailed;
    // With no failed page, the shortfall can only be history rows that were not written, and the
    // first sentence says exactly that.
    std::string text = summary.pagesFailed == 0
                           ? std::to_string(pages) +
                                 " ﾍﾟｰｼﾞすべてを取得しましたが、履歴の一部を書き込めませんでした。"
                           : std::to_string(pages) + " ﾍﾟｰｼﾞ中 " +
                                 std::to_string(summary.pagesFailed) +
                                 " ﾍﾟｰｼﾞを取得できませんでした。";
    // The note about the daily file appears only when nothing was captured and the file was in
    // fact removed.
    if (summary.NothingCaptured() && summary.dailyFileRemoved) {
        text +=
            "\nﾗﾝｷﾝｸﾞを 1 件も取得できなかったため、日次ﾌｧｲﾙは残していません。"
            "\n取得(A) をもう一度押すと、やり直せます。";
    }
    const PageOutcome& first = summary.firstFailure;
    if (first.fault != PageFault::kNone) {
        text += "\n\n最初の原因: " + platform::ToUtf8(first.address) + "\n";
        // A missing ranking table has a fixed text; any other fault shows the reason recorded for
        // that page.
        text += first.fault == PageFault::kNoTable ? std::string("ﾗﾝｷﾝｸﾞの表がありません。")
                                                   : first.reason;
    }
    // The count of history rows not written is always appended, even when it is 0.
    text += "\n\n書き込めなかった履歴の行: " + std::to_string(summary.history.notWritten) + " 行";
    return text;
}

// Each log line ends in a newline, so lines can be written one after another.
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

std::string DailyNameProblemText(DailyNameProblem problem, std::string_view name) {
    // The name is converted and escaped once, up front, for the cases that quote it.
    const std::string shown = platform::EscapeForMessage(platform::ToUtf8(name));
    switch (problem) {
        case DailyNameProblem::kNone:
            return {};
        case DailyNameProblem::kEmpty:
            return "日次ﾌｧｲﾙの名前を入力してください。";
        case DailyNameProblem::kNoStem:
            return "日次ﾌｧｲﾙ " + shown +
                   " の名前には、先頭より後に \".\" が必要です (例: 20050314am.csv)。"
                   "\".\" より前の部分が履歴の各行の先頭に書かれます。";
        case DailyNameProblem::kStemBreaksLine:
            return "日次ﾌｧｲﾙ " + shown +
                   " の名前は、最初の \".\" より前にｺﾝﾏか改行を含むため、履歴の行が壊れます。";
        case DailyNameProblem::kTooLong:
            return "日次ﾌｧｲﾙ " + shown + " の名前が長すぎます。";
        case DailyNameProblem::kOtherFolder:
            return "日次ﾌｧｲﾙ " + shown +
                   " は作業ﾌｫﾙﾀﾞの外にあります。日次ﾌｧｲﾙはﾌｧｲﾙ名だけで指定してください。";
    }
    return {};
}

std::string CaptureBusyText(std::string_view folder) {
    return "別の取得が " + platform::EscapeForMessage(platform::ToUtf8(folder)) +
           " で実行中です。終わってから、もう一度取得(A) を押してください。";
}

std::string NotNewestText(std::string_view stem, std::string_view later) {
    return platform::EscapeForMessage(platform::ToUtf8(stem)) + " より後の取得 (" +
           platform::EscapeForMessage(platform::ToUtf8(later)) +
           ") があるため、取り直せるのは最新の取得だけです。";
}

std::string DailyFileInUseText(std::string_view fullPath) {
    return platform::EscapeForMessage(platform::ToUtf8(fullPath)) +
           " は別のﾌﾟﾛｸﾞﾗﾑが使用中です。取得しませんでした。";
}

std::string JournalBadText(std::string_view folder, std::string_view file) {
    return platform::EscapeForMessage(platform::ToUtf8(folder)) +
           " で中断された取得を元に戻せませんでした (" +
           platform::EscapeForMessage(platform::ToUtf8(file)) + ")。取得しませんでした。";
}

std::string CaptureStoppedText() { return "取得を中止しました。ﾌｧｲﾙは変更していません。"; }

std::string RollbackLeftText() {
    return "中断した取得の履歴ﾌｧｲﾙを、まだすべては元に戻せていません。"
           "空きができてから取得(A) か 開く(O) を押すと、元に戻します。";
}

std::string SettingsProblemText(const platform::SettingsProblem& problem) {
    std::string where = platform::EscapeForMessage(problem.path);
    // The line number is added only when it is positive.
    if (problem.line > 0) where += " の " + std::to_string(problem.line) + " 行目";
    return "設定ﾌｧｲﾙ " + where + " を読めませんでした (" + problem.reason +
           ")。読めなかった設定には既定値を使います。接続先の設定(&S) で OK を押すと、"
           "ほかの行はそのままで書き直します。";
}

ui::ConnectionResult ConnectionTestResult(const PageOutcome& page) {
    // Success depends on the fault alone; any other fault returns false with the cause text
    // followed by the escaped address.
    if (page.fault == PageFault::kNone) return {true, "ﾗﾝｷﾝｸﾞの表を受け取りました。"};
    return {false, PageCauseTextJapanese(page.cause, page.httpStatus) + ": " +
                       platform::EscapeForMessage(platform::ToUtf8(page.address))};
}

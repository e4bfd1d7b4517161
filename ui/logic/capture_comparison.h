// A daily file against the capture before it in the same folder, ranking by
// ranking: the stocks new in it, those that left it, and where the others
// moved. Plain C++, no Qt: texts stay code page 932 until the *Text
// functions, which return UTF-8.
//
// A stock is its code and market. Each ranking is matched on its own, so a
// stock in both rankings is compared in both; rows without a stock (code 0:
// a row or a page the capture did not get) take part in nothing. A stock
// that stands twice in one ranking counts once, at its best rank.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/daily_capture.h"

namespace ui {

// What became of a stock from the earlier capture to the later one, in the
// order the comparison lists them at first: new ones first, those that
// left last.
enum class StockMove { kNew, kUp, kDown, kSame, kLeft };
inline constexpr std::size_t kStockMoves = 5;

struct ComparedStock {
    StockMove move = StockMove::kSame;
    int32_t code = 0;
    std::string market;  // code page 932
    // The later capture's name, price and rate; the earlier capture's for a
    // stock that left.
    std::string name;
    int32_t price = 0;
    std::optional<double> rate;  // per cent
    std::string rateText;        // the cell as the line holds it
    // The record's rank field in each capture: nothing where the stock is
    // not in that ranking. The line within the ranking (1..200, 0 for none)
    // orders equal ranks.
    std::optional<int32_t> rankBefore;
    std::optional<int32_t> rankNow;
    int positionBefore = 0;
    int positionNow = 0;

    // Ranks gained, earlier rank minus later rank ("↑12" is 12, "↓40" is
    // -40); nothing unless the stock is in both.
    std::optional<int32_t> Gained() const;
};

struct RankingComparison {
    std::vector<ComparedStock> stocks;              // new ones first (SortComparedStocks by kMove)
    std::array<std::size_t, kStockMoves> counts{};  // stocks by StockMove
    std::size_t stocksBefore = 0;                   // stocks in the ranking of each capture
    std::size_t stocksNow = 0;
    std::size_t emptyBefore = 0;  // rows without a stock in each capture
    std::size_t emptyNow = 0;
};

// Compares two captures read with ReadDailyFile, ranking 0 and ranking 1.
std::array<RankingComparison, 2> CompareCaptures(const DailyCapture& earlier,
                                                 const DailyCapture& later);

enum class ComparisonStatus {
    kOk,
    kNotDailyName,       // the file's name is no daily file name, so no capture comes before it
    kUnreadable,         // the file itself cannot be read
    kFolderUnreadable,   // its folder cannot be listed
    kNoEarlier,          // no daily file in the folder sorts before it
    kEarlierUnreadable,  // the capture before it cannot be read
};

struct CaptureComparison {
    ComparisonStatus status = ComparisonStatus::kOk;
    int error = 0;        // the system's reason, for the unreadable ones
    std::string path;     // the later file as given (code page 932)
    std::string folder;   // the folder part of `path` ("" for the working directory)
    std::string name;     // the file name part of `path`
    std::string earlier;  // the earlier capture's file name, once found
    std::array<RankingComparison, 2> rankings;  // filled when kOk
};

// The name just before `name` among `names` (daily file names in name
// order, as ListDailyFiles gives them); empty when none comes before it.
std::string EarlierDailyFile(const std::vector<std::string>& names, std::string_view name);

// Reads the daily file `path` (code page 932, as the file-name box names it)
// and the capture before it in its folder, and compares them. `waitMs` as
// ReadDailyFile, for a file a capture is writing.
CaptureComparison CompareWithEarlier(const std::string& path, int waitMs = 0);

// The columns of the comparison, and the order of the stocks sorted by one
// of them: numbers as numbers, texts as their Shift_JIS bytes. Stocks that
// have no value in the column (no earlier rank for a new one) come after
// the others in both directions; ties keep the first order.
enum class ComparisonColumn {
    kMove,
    kRankBefore,
    kRankNow,
    kGained,
    kCode,
    kMarket,
    kName,
    kPrice,
    kRate
};
inline constexpr int kComparisonColumns = 9;

std::vector<std::size_t> SortComparedStocks(const std::vector<ComparedStock>& stocks,
                                            ComparisonColumn column, bool ascending);

// The column's heading: 区分, 前回, 今回, 変動, コード, 市場, 銘柄名, 価格, 上昇率.
std::string ComparisonHeading(ComparisonColumn column);
// 新規, 上昇, 下降, 変わらず, 圏外.
std::string StockMoveText(StockMove move);
// "↑12", "↓40", "→" for an unchanged rank; empty for a new stock or one that left.
std::string GainedText(const ComparedStock& stock);
// "ﾗﾝｷﾝｸﾞ 1" for ranking 0, "ﾗﾝｷﾝｸﾞ 2" for ranking 1.
std::string RankingText(int ranking);

// "20050314pm ← 20050314am — 前回との比較"; without the arrow and the
// earlier capture when there is none.
std::string ComparisonTitleText(const CaptureComparison& comparison);
// Why there is nothing to compare; empty when kOk.
std::string ComparisonMessageText(const CaptureComparison& comparison);
// "新規 12 / 上昇 80 / 下降 90 / 変わらず 6 / 圏外 12 (前回 198 銘柄 → 今回 198
// 銘柄)", and a second line when a capture has rows without a stock.
std::string ComparisonSummaryText(const CaptureComparison& comparison, int ranking);

}  // namespace ui

/*
 * Matches the stocks of two daily captures ranking by ranking, then turns the result, or the
 * reason there is none, into display texts. CompareWithEarlier splits the path and checks the
 * name. It reads the later file, lists the folder to find the daily file just before it, reads
 * that one too and passes both captures to CompareCaptures. RankedStocks reduces each capture to
 * one sorted, de-duplicated list per ranking. Compare walks two such lists together, classifies
 * each stock and orders the result with SortComparedStocks, the same sort the column headings use.
 * The remaining functions only format UTF-8 texts from a finished CaptureComparison.
 */
#include "ui/logic/capture_comparison.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>
#include <utility>

#include "platform/mbcs.h"
#include "ui/logic/file_error_text.h"

namespace ui {

namespace {

// A ranking's stocks of one capture: each stock once, at its best rank,
// ordered by code and market for the matching.
struct Ranked {
    // Pointers into the capture's rows, so the DailyCapture must outlive any Ranked built from it.
    std::vector<const DailyRow*> rows;
    // Rows whose code is 0; they are counted here and never enter rows.
    std::size_t empty = 0;
};

// A stock's identity is code plus market; name, price and rank play no part in matching.
bool SameStock(const DailyRow& a, const DailyRow& b) {
    return a.fields.code == b.fields.code && a.fields.market == b.fields.market;
}

// Code, then market, then the better place first.
bool StockThenPlace(const DailyRow* a, const DailyRow* b) {
    if (a->fields.code != b->fields.code) return a->fields.code < b->fields.code;
    if (a->fields.market != b->fields.market) return a->fields.market < b->fields.market;
    // Rank and position only decide between rows of the same stock, so after sorting, the first
    // row of each stock is its best one.
    if (a->fields.rank != b->fields.rank) return a->fields.rank < b->fields.rank;
    return a->position < b->position;
}

std::array<Ranked, 2> RankedStocks(const DailyCapture& capture) {
    std::array<Ranked, 2> rankings;
    for (const DailyRow& row : capture.rows) {
        // row.ranking indexes the array directly, so it must be 0 or 1.
        Ranked& ranked = rankings[static_cast<std::size_t>(row.ranking)];
        if (row.fields.code == 0) {
            ++ranked.empty;
        } else {
            ranked.rows.push_back(&row);
        }
    }
    for (Ranked& ranked : rankings) {
        // unique keeps the first row of each run of equal stocks, which the sort made the
        // best-ranked. A stock at ranks 5 and 17 stays once, at rank 5.
        std::sort(ranked.rows.begin(), ranked.rows.end(), StockThenPlace);
        ranked.rows.erase(
            std::unique(ranked.rows.begin(), ranked.rows.end(),
                        [](const DailyRow* a, const DailyRow* b) { return SameStock(*a, *b); }),
            ranked.rows.end());
    }
    return rankings;
}

void TakeValues(ComparedStock& stock, const DailyRow& row) {
    stock.code = row.fields.code;
    stock.market.assign(row.fields.market);
    stock.name.assign(row.fields.name);
    stock.price = row.fields.price;
    stock.rate = row.fields.rate;
    stock.rateText.assign(row.fields.rateText);
}

// Merges two stock-ordered lists into one ComparedStock per distinct stock, fills the counts and
// totals, then reorders the stocks by move.
RankingComparison Compare(const Ranked& before, const Ranked& now) {
    RankingComparison result;
    result.stocksBefore = before.rows.size();
    result.stocksNow = now.rows.size();
    result.emptyBefore = before.empty;
    result.emptyNow = now.empty;
    std::vector<ComparedStock>& stocks = result.stocks;
    stocks.reserve(before.rows.size() + now.rows.size());
    // Both lists are in stock order: one walk matches them.
    std::size_t b = 0;
    std::size_t n = 0;
    // Runs until both lists are used up; each pass takes the head of one list, or of both when
    // they are the same stock.
    while (b < before.rows.size() || n < now.rows.size()) {
        const DailyRow* earlier = b < before.rows.size() ? before.rows[b] : nullptr;
        const DailyRow* later = n < now.rows.size() ? now.rows[n] : nullptr;
        // When the heads differ, only the one that sorts first is taken this pass. Example: before
        // [100, 300] and now [100, 200] give 100 matched, then 200 new, then 300 left.
        if (earlier && later && !SameStock(*earlier, *later)) {
            if (StockThenPlace(earlier, later)) {
                later = nullptr;
            } else {
                earlier = nullptr;
            }
        }
        ComparedStock stock;
        // Name, price and rate come from the later row when there is one, so only a stock that
        // left shows its earlier values.
        if (later) {
            TakeValues(stock, *later);
            stock.rankNow = later->fields.rank;
            stock.positionNow = later->position;
            ++n;
        } else {
            TakeValues(stock, *earlier);
        }
        if (earlier) {
            stock.rankBefore = earlier->fields.rank;
            stock.positionBefore = earlier->position;
            ++b;
        }
        if (!earlier) {
            stock.move = StockMove::kNew;
        } else if (!later) {
            stock.move = StockMove::kLeft;
        } else {
            // Both ranks are set on this path, so Gained has a value. A rank going from 12 to 5
            // gives 7 and kUp.
            const int32_t gained = *stock.Gained();
            stock.move = gained > 0   ? StockMove::kUp
                         : gained < 0 ? StockMove::kDown
                                      : StockMove::kSame;
        }
        // The enum value indexes counts, so counts follow the order kNew, kUp, kDown, kSame,
        // kLeft.
        ++result.counts[static_cast<std::size_t>(stock.move)];
        stocks.push_back(std::move(stock));
    }
    // New ones first.
    const std::vector<std::size_t> order =
        SortComparedStocks(stocks, ComparisonColumn::kMove, true);
    std::vector<ComparedStock> sorted;
    sorted.reserve(stocks.size());
    // order holds indices into stocks; moving each element once into sorted applies that
    // permutation.
    for (const std::size_t i : order) sorted.push_back(std::move(stocks[i]));
    stocks = std::move(sorted);
    return result;
}

// The rank and line a stock is listed by: the later capture's, or the
// earlier one's for a stock that left.
std::pair<int32_t, int> Place(const ComparedStock& stock) {
    // A stock that left has no later rank and falls back to its earlier rank and line; 0 only if
    // it has neither.
    if (stock.rankNow) return {*stock.rankNow, stock.positionNow};
    return {stock.rankBefore.value_or(0), stock.positionBefore};
}

// The first order: by move, then by place.
bool FirstOrder(const ComparedStock& a, const ComparedStock& b) {
    // Moves compare by enum order, kNew first and kLeft last.
    if (a.move != b.move) return a.move < b.move;
    const auto pa = Place(a);
    const auto pb = Place(b);
    // The pair compares rank first, then the line within the ranking.
    if (pa != pb) return pa < pb;
    // Code and market settle any remaining tie, so two different stocks never compare equal here.
    if (a.code != b.code) return a.code < b.code;
    return a.market < b.market;
}

// -1, 0 or 1.
template <typename T>
int CompareValues(const T& a, const T& b) {
    // Uses only operator<, which suffices for the enum, integer and floating values it is given.
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::string Stem(std::string_view name) {
    // Only an exact lower-case ".csv" suffix is removed; "x.CSV" stays whole.
    if (name.size() >= 4 && name.substr(name.size() - 4) == ".csv") name.remove_suffix(4);
    return std::string(name);
}

// Why a file or folder could not be read, as the messages say it.
std::string ReadReason(int error) {
    // Known errno values get their own wording; any other value falls back to strerror's text.
    switch (error) {
        case EWOULDBLOCK:
            return "ほかのﾌﾟﾛｸﾞﾗﾑ (書き込み中の取得など) が使用中です";
        case EACCES:
        case EPERM:
            return "ｱｸｾｽが拒否されました";
        case ENOENT:
            return "見つかりません";
        case EISDIR:
            return "ﾌｫﾙﾀﾞです";
        case EINVAL:
            return "通常のﾌｧｲﾙではありません";
        default:
            return std::strerror(error);
    }
}

}  // namespace

std::optional<int32_t> ComparedStock::Gained() const {
    if (!rankBefore || !rankNow) return std::nullopt;
    // The subtraction is done in 64 bits before the cast back. An earlier rank of 3 and a later
    // rank of 15 give -12.
    return static_cast<int32_t>(static_cast<int64_t>(*rankBefore) - *rankNow);
}

std::array<RankingComparison, 2> CompareCaptures(const DailyCapture& earlier,
                                                 const DailyCapture& later) {
    // Each ranking is compared on its own: index 0 against 0, and 1 against 1.
    const std::array<Ranked, 2> before = RankedStocks(earlier);
    const std::array<Ranked, 2> now = RankedStocks(later);
    return {Compare(before[0], now[0]), Compare(before[1], now[1])};
}

std::string EarlierDailyFile(const std::vector<std::string>& names, std::string_view name) {
    // names must be sorted for lower_bound. The result is the entry before the first one not less
    // than name, whether or not name itself is listed. With a.csv, b.csv, c.csv and name c.csv it
    // gives b.csv; for a.csv it gives an empty string.
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    return at == names.begin() ? std::string() : *std::prev(at);
}

CaptureComparison CompareWithEarlier(const std::string& path, int waitMs) {
    CaptureComparison comparison;
    comparison.path = path;
    // A path without a slash leaves folder empty, which stands for the working directory.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        comparison.name = path;
    } else {
        // A slash at index 0 is kept, so "/x.csv" gets folder "/" rather than an empty one.
        comparison.folder = path.substr(0, slash == 0 ? 1 : slash);
        comparison.name = path.substr(slash + 1);
    }
    // The name is checked before any read, so a wrongly named file is never opened.
    if (!IsDailyFileName(comparison.name)) {
        comparison.status = ComparisonStatus::kNotDailyName;
        return comparison;
    }
    DailyCapture later;
    // The later file is read before the folder is listed, so its read error is the one reported.
    if (const int error = ReadDailyFile(path, later, waitMs); error != 0) {
        comparison.status = ComparisonStatus::kUnreadable;
        comparison.error = error;
        return comparison;
    }
    std::vector<std::string> names;
    if (!ListDailyFiles(comparison.folder, names)) {
        comparison.status = ComparisonStatus::kFolderUnreadable;
        // Takes errno as ListDailyFiles left it, with no call in between.
        comparison.error = errno;
        return comparison;
    }
    comparison.earlier = EarlierDailyFile(names, comparison.name);
    if (comparison.earlier.empty()) {
        comparison.status = ComparisonStatus::kNoEarlier;
        return comparison;
    }
    std::string earlierPath = comparison.folder;
    // A separator is added only after a non-empty folder that lacks one; the root folder "/"
    // already ends in one.
    if (!earlierPath.empty() && earlierPath.back() != '/') earlierPath += '/';
    earlierPath += comparison.earlier;
    DailyCapture earlier;
    if (const int error = ReadDailyFile(earlierPath, earlier, waitMs); error != 0) {
        comparison.status = ComparisonStatus::kEarlierUnreadable;
        comparison.error = error;
        return comparison;
    }
    // rankings is filled only on this path; every other status leaves it value-initialised.
    comparison.rankings = CompareCaptures(earlier, later);
    return comparison;
}

std::vector<std::size_t> SortComparedStocks(const std::vector<ComparedStock>& stocks,
                                            ComparisonColumn column, bool ascending) {
    // Each column's comparison: -1, 0, 1, or nothing when either value is
    // missing (then the one that has it goes first).
    auto compare = [column](const ComparedStock& a, const ComparedStock& b, bool& aMissing,
                            bool& bMissing) -> int {
        // Records which side lacks a value. Columns without optionals never call this, so both
        // flags stay false for them.
        auto optional = [&](const auto& va, const auto& vb) {
            aMissing = !va.has_value();
            bMissing = !vb.has_value();
            return va && vb ? CompareValues(*va, *vb) : 0;
        };
        switch (column) {
            case ComparisonColumn::kMove:
                return CompareValues(a.move, b.move);
            case ComparisonColumn::kRankBefore:
                return optional(a.rankBefore, b.rankBefore);
            case ComparisonColumn::kRankNow:
                return optional(a.rankNow, b.rankNow);
            case ComparisonColumn::kGained:
                return optional(a.Gained(), b.Gained());
            case ComparisonColumn::kCode:
                return CompareValues(a.code, b.code);
            case ComparisonColumn::kMarket:
                // std::string comparison orders by bytes, so market and name sort by their code
                // page 932 bytes.
                return a.market.compare(b.market) < 0 ? -1 : (a.market == b.market ? 0 : 1);
            case ComparisonColumn::kName:
                return a.name.compare(b.name) < 0 ? -1 : (a.name == b.name ? 0 : 1);
            case ComparisonColumn::kPrice:
                return CompareValues(a.price, b.price);
            case ComparisonColumn::kRate:
                return optional(a.rate, b.rate);
        }
        return 0;
    };
    std::vector<std::size_t> order(stocks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t ia, std::size_t ib) {
        const ComparedStock& a = stocks[ia];
        const ComparedStock& b = stocks[ib];
        bool aMissing = false;
        bool bMissing = false;
        const int byColumn = compare(a, b, aMissing, bMissing);
        // A missing value goes last in either direction. If only a lacks it, this returns false,
        // which puts b first.
        if (aMissing != bMissing) return bMissing;
        // The direction flips only the column's own order; the tie-breaks below keep the first
        // order in both directions.
        if (byColumn != 0) return ascending ? byColumn < 0 : byColumn > 0;
        if (FirstOrder(a, b)) return true;
        if (FirstOrder(b, a)) return false;
        // The original index is the final key, so the comparator stays a strict weak ordering even
        // for identical entries.
        return ia < ib;
    });
    return order;
}

std::string ComparisonHeading(ComparisonColumn column) {
    switch (column) {
        case ComparisonColumn::kMove:
            return "区分";
        case ComparisonColumn::kRankBefore:
            return "前回";
        case ComparisonColumn::kRankNow:
            return "今回";
        case ComparisonColumn::kGained:
            return "変動";
        case ComparisonColumn::kCode:
            return "コード";
        case ComparisonColumn::kMarket:
            return "市場";
        case ComparisonColumn::kName:
            return "銘柄名";
        case ComparisonColumn::kPrice:
            return "価格";
        case ComparisonColumn::kRate:
            return "上昇率";
    }
    return {};
}

std::string StockMoveText(StockMove move) {
    switch (move) {
        case StockMove::kNew:
            return "新規";
        case StockMove::kUp:
            return "上昇";
        case StockMove::kDown:
            return "下降";
        case StockMove::kSame:
            return "変わらず";
        case StockMove::kLeft:
            return "圏外";
    }
    return {};
}

std::string GainedText(const ComparedStock& stock) {
    const std::optional<int32_t> gained = stock.Gained();
    // A new stock or one that left has no Gained value, so its cell is empty.
    if (!gained) return {};
    if (*gained == 0) return "→";
    std::string text = *gained > 0 ? "↑" : "↓";
    // The magnitude is taken in 64 bits, so negating the smallest int32 cannot overflow; -40 gives
    // "↓40".
    text += std::to_string(*gained > 0 ? static_cast<int64_t>(*gained)
                                       : -static_cast<int64_t>(*gained));
    return text;
}

std::string RankingText(int ranking) {
    std::string text = "ﾗﾝｷﾝｸﾞ ";
    // Rankings are 0-based internally and 1-based on screen.
    text += std::to_string(ranking + 1);
    return text;
}

std::string ComparisonTitleText(const CaptureComparison& comparison) {
    // The ".csv" suffix is dropped for display, and the earlier capture is added only once it has
    // been found.
    std::string title = ShownName(Stem(comparison.name));
    if (!comparison.earlier.empty()) {
        title += " ← ";
        title += ShownName(Stem(comparison.earlier));
    }
    title += " — 前回との比較";
    return title;
}

std::string ComparisonMessageText(const CaptureComparison& comparison) {
    std::string text;
    switch (comparison.status) {
        case ComparisonStatus::kOk:
            break;
        case ComparisonStatus::kNotDailyName:
            text = ShownName(comparison.name);
            text +=
                " は日次ﾌｧｲﾙの名前 (YYYYMMDDam.csv または YYYYMMDDpm.csv) ではないため、"
                "前回の取得がわかりません。";
            break;
        case ComparisonStatus::kUnreadable:
            text = ShownName(comparison.path);
            text += " を読めないため、比較できません (";
            text += ReadReason(comparison.error);
            text += ")。";
            break;
        case ComparisonStatus::kFolderUnreadable:
            text = "ﾌｫﾙﾀﾞ ";
            // An empty folder means the working directory and is shown as ".".
            text += comparison.folder.empty() ? std::string(".") : ShownName(comparison.folder);
            text += " を読めないため、前回の取得を探せません (";
            text += ReadReason(comparison.error);
            text += ")。";
            break;
        case ComparisonStatus::kNoEarlier:
            text = "このﾌｫﾙﾀﾞには ";
            text += ShownName(Stem(comparison.name));
            text +=
                " より前の取得 (日次ﾌｧｲﾙ) がないため、比較できません。"
                "前回の取得が同じﾌｫﾙﾀﾞにあれば比較できます。";
            break;
        case ComparisonStatus::kEarlierUnreadable:
            text = "前回の取得 ";
            text += ShownName(comparison.earlier);
            text += " を読めないため、比較できません (";
            text += ReadReason(comparison.error);
            text += ")。";
            break;
    }
    return text;
}

std::string ComparisonSummaryText(const CaptureComparison& comparison, int ranking) {
    // There is no summary unless the comparison succeeded; ranking must be 0 or 1 to index
    // rankings.
    if (comparison.status != ComparisonStatus::kOk) return {};
    const RankingComparison& r = comparison.rankings[static_cast<std::size_t>(ranking)];
    std::string text;
    // Walks every StockMove in enum order, so the counts read from new to left, separated by
    // slashes.
    for (std::size_t move = 0; move < kStockMoves; ++move) {
        if (move > 0) text += " / ";
        text += StockMoveText(static_cast<StockMove>(move));
        text += ' ';
        text += std::to_string(r.counts[move]);
    }
    text += " (前回 ";
    text += std::to_string(r.stocksBefore);
    text += " 銘柄 → 今回 ";
    text += std::to_string(r.stocksNow);
    text += " 銘柄)";
    // Rows a capture did not get make stocks look new, or gone.
    auto emptyNote = [&text](const char* which, std::size_t rows) {
        // Only a capture that has rows without a stock gets its own extra line.
        if (rows == 0) return;
        text += '\n';
        text += which;
        text += "の取得には銘柄のない行が ";
        text += std::to_string(rows);
        text += " 行あります (取得できなかった行やﾍﾟｰｼﾞ)。";
    };
    emptyNote("前回", r.emptyBefore);
    emptyNote("今回", r.emptyNow);
    return text;
}

}  // namespace ui

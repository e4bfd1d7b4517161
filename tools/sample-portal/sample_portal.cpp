#include "sample_portal.h"

#include <httplib.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace sample_portal {

namespace {

// The query that follows the offset in the fetch run's addresses.
constexpr const char* kSuffix[2] = {
    "&mk=11%2c%2012%2c%2021%2c%2022%2c%2031%2c%2032%2c%2043%2c%2047%2c%2083%2c%2087%2c%2094%2c%"
    "2017%2c%20A1%2c%20A7%2c%2037&kd=1&ca=1&tm=day&",
    "&mk=11%2c%2012%2c%2021%2c%2022%2c%2031%2c%2032%2c%2043%2c%2047%2c%2083%2c%2087%2c%2094%2c%"
    "2017%2c%20A1%2c%20A7%2c%2037&kd=2&ca=1&tm=day&",
};

// An HTML comment line written just before and just after the rows; the zero-byte fault searches
// for it to find where the table starts.
const std::string kMarker = "<!-- " + std::string(83, '-') + ">\n";

// RowAt wraps ranks modulo this count, so rank 321 shows the same stock as rank 1.
constexpr int kPoolSize = 320;

// Stock::market indexes this table, which is why BuildData draws Below(5).
const char* const kMarkets[] = {"東証1部", "東証2部", "大証1部", "JASDAQ", "マザーズ"};
// Names are a head and a tail from these two tables of 20, drawn with Below(20) each.
const char* const kNameHeads[] = {"東京",   "日本", "大阪",   "北海道", "三菱",     "住友",  "富士",
                                  "中央",   "関西", "太平洋", "東洋",   "大和",     "明治",  "昭和",
                                  "新日本", "九州", "名古屋", "横浜",   "ソニック", "アジア"};
const char* const kNameTails[] = {
    "電機", "製作所", "化学", "建設",   "銀行", "証券", "商事",
    "工業", "食品",   "薬品", "不動産", "電力", "精機", "ホールディングス",
    "物産", "ソフト", "鉄道", "海運",   "ガス", "通信"};
const char* const kSectors[] = {"電気機器",   "化学", "建設業", "銀行業",   "小売業",
                                "情報・通信", "機械", "医薬品", "不動産業", "陸運業"};

// Scrambles a 64-bit value. Random feeds each output back in, so one seed always yields one
// sequence.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

class Random {
  public:
    explicit Random(std::uint64_t seed) : state_(Mix(seed)) {}
    std::uint64_t Next() { return state_ = Mix(state_); }
    // Returns a value in [0, n); n must be positive. Below(5) gives 0 to 4.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

  private:
    std::uint64_t state_;
};

// Converts UTF-8 text into the named charset with iconv, using an output buffer of twice the input
// plus 8 bytes, and trims the result to the bytes written. Throws if the charset cannot be opened
// or any character fails to convert.
std::string Convert(const std::string& utf8, const char* to) {
    iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    // The copy gives iconv the non-const char* it takes.
    std::string in = utf8;
    std::string out(in.size() * 2 + 8, '\0');
    char* inp = in.data();
    size_t inLeft = in.size();
    char* outp = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) throw std::runtime_error("iconv failed on " + utf8);
    out.resize(out.size() - outLeft);
    return out;
}

// 12345 -> "12,345"
std::string Grouped(long long value) {
    // The sign is stripped before grouping and put back afterwards. A comma goes before digit i
    // whenever the digits still to come are a multiple of three: "1234567" gets commas before
    // indices 1 and 4, giving "1,234,567".
    const bool negative = value < 0;
    std::string digits = std::to_string(negative ? -value : value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

// Only positive values get "+"; zero stays "0", and negatives keep the "-" they already carry.
// Signed(1500, true) gives "+1,500".
std::string Signed(long long value, bool grouped) {
    std::string body = grouped ? Grouped(value) : std::to_string(value);
    return value > 0 ? "+" + body : body;
}

// Writes hundredths as a signed two-decimal number: 340 gives "+3.40", -5 gives "-0.05", 0 gives
// "0.00".
std::string Rate(int hundredths) {
    char buf[32];
    const int a = hundredths < 0 ? -hundredths : hundredths;
    std::snprintf(buf, sizeof buf, "%s%d.%02d", hundredths > 0 ? "+" : (hundredths < 0 ? "-" : ""),
                  a / 100, a % 100);
    return buf;
}

// Turns page text into record-line numbers: "+1,500" becomes "+1500".
std::string RemoveCommas(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    return s;
}

// marketUtf8 can be replaced by a hostile text while market keeps its drawn index.
struct Stock {
    int code;
    int market;
    std::string marketUtf8;
    std::string nameUtf8;
    std::string sector;
    int price;
};

// stock points into Impl::pool and stays valid as long as the portal does.
struct Row {
    int rank;
    const Stock* stock;
    std::string change;  // as written on the page
    std::string rate;    // as written on the page (kind 0 with its "%")
    long long volume;
};

// The echo pages pass the request target through this, so the target shows as text and not as
// markup.
std::string HtmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A text as the program writes it into a line: line ends and 0x1A as spaces.
std::string AsWritten(std::string text) {
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\x1A') c = ' ';
    }
    return text;
}

// The name of a stock's history file: "code%04d", the market up to its first
// zero byte with '/' and bytes below 0x20 as '_', ".csv".
std::string HistoryName(int code, const std::string& market) {
    // Without a zero byte, find returns npos and the whole market is kept.
    std::string name = market.substr(0, market.find('\0'));
    for (char& c : name) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    char head[32];
    // %04d pads short codes and leaves longer ones whole: 42 gives "code0042", and market "P" then
    // gives "code0042P.csv".
    std::snprintf(head, sizeof head, "code%04d", code);
    return head + name + ".csv";
}

// What hostile cells hold, given to every 16th stock and its neighbours.
const char* const kHostileNames[] = {"東京\n電機", "日本\r\n製作所", "大阪\r化学", "北海道\x1A建設",
                                     "三菱\t\x01\x1F銀行"};
// Given to pool indices 5 to 7 of each 16, after the hostile names at 0 to 4.
const char* const kHostileMarkets[] = {"../東証", "東証/1部", "..\n"};

}  // namespace

// Leaves *fault untouched and returns false for an unknown name; main relies on that to reject the
// option.
bool ParseFault(const std::string& name, Fault* fault) {
    static const std::pair<const char*, Fault> kNames[] = {
        {"none", Fault::kNone},
        {"not-found", Fault::kNotFound},
        {"cut-body", Fault::kCutBody},
        {"stall", Fault::kStall},
        {"endless", Fault::kEndless},
        {"crlf", Fault::kCrlf},
        {"zero-byte", Fault::kZeroByte},
        {"trickle", Fault::kTrickle},
        {"slow-endless", Fault::kSlowEndless},
        {"cut-after-table", Fault::kCutAfterTable},
    };
    for (const auto& [text, value] : kNames) {
        if (name == text) {
            *fault = value;
            return true;
        }
    }
    return false;
}

// The inverse of ParseFault. Values outside the enumerators give "?".
const char* FaultName(Fault fault) {
    switch (fault) {
        case Fault::kNone:
            return "none";
        case Fault::kNotFound:
            return "not-found";
        case Fault::kCutBody:
            return "cut-body";
        case Fault::kStall:
            return "stall";
        case Fault::kEndless:
            return "endless";
        case Fault::kCrlf:
            return "crlf";
        case Fault::kZeroByte:
            return "zero-byte";
        case Fault::kTrickle:
            return "trickle";
        case Fault::kSlowEndless:
            return "slow-endless";
        case Fault::kCutAfterTable:
            return "cut-after-table";
    }
    return "?";
}

// Shared between the constructing thread and the server threads. stopping is read by Sleep and by
// the chunked providers. faultsServed is mutable so that the const FaultApplies can count. Each
// order[k] is a permutation of all kPoolSize pool indices.
struct Portal::Impl {
    Options options;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex logMutex;
    mutable std::mutex faultMutex;
    mutable std::map<int, int> faultsServed;  // requests a faulty page was answered with its fault
    std::vector<std::string> log;
    std::vector<Stock> pool;
    std::vector<int> order[2];  // pool indices by rank - 1, per kind

    void BuildData();
    void MoveOn();
    bool FaultApplies(const httplib::Request& req) const;
    Row RowAt(int kind, int rank) const;
    std::string Page(int kind, int offset) const;
    std::string RecordLine(const Row& row) const;
    std::string RecordLines(int kind, int offset) const;
    void Route();
    bool Sleep(std::chrono::milliseconds total) const;
};

// All draws come from one Random in a fixed sequence, so the seed alone fixes codes, names, prices
// and both orders.
void Portal::Impl::BuildData() {
    Random random(options.seed);
    std::vector<int> codes;
    // Redraws until kPoolSize distinct codes are found. Below(9999 - 1301) keeps every code in
    // 1301 to 9998.
    while (static_cast<int>(codes.size()) < kPoolSize) {
        const int code = 1301 + random.Below(9999 - 1301);
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
    for (int i = 0; i < kPoolSize; ++i) {
        Stock s;
        s.code = codes[i];
        s.market = random.Below(5);
        s.marketUtf8 = kMarkets[s.market];
        s.nameUtf8 = std::string(kNameHeads[random.Below(20)]) + kNameTails[random.Below(20)];
        s.sector = kSectors[random.Below(10)];
        // Mostly ordinary prices, a few in the hundreds of thousands.
        s.price = random.Below(10) == 0 ? 100000 + random.Below(900000) : 50 + random.Below(20000);
        // With hostileCells set, the position within each block of 16 decides which cell is
        // replaced: 0 to 4 the name, 5 to 7 the market.
        if (options.hostileCells && i % 16 < 5) s.nameUtf8 = kHostileNames[i % 16];
        if (options.hostileCells && i % 16 >= 5 && i % 16 < 8) {
            s.marketUtf8 = kHostileMarkets[i % 16 - 5];
        }
        pool.push_back(std::move(s));
    }
    // Each kind ranks 200 stocks out of the same pool, so many appear in both.
    for (auto& ranks : order) {
        std::vector<int> indices(kPoolSize);
        for (int i = 0; i < kPoolSize; ++i) indices[i] = i;
        // A Fisher–Yates shuffle over the whole pool, drawn separately for each kind.
        for (int i = kPoolSize - 1; i > 0; --i) std::swap(indices[i], indices[random.Below(i + 1)]);
        ranks = indices;
    }
    // Day 0 is the first day; any later day reshapes prices and orders.
    if (options.day > 0) MoveOn();
}

// A later trading day: every price has taken `day` steps of a walk of its
// own, and each ranking is drawn anew around the first day's, so that a
// stock keeps roughly its place.
void Portal::Impl::MoveOn() {
    for (Stock& s : pool) {
        // Each stock's walk is seeded from the seed and its own code, so it does not depend on
        // pool order. Each step scales the price by (1000 + d) / 1000 with d in [-40, 40] and
        // keeps it in 1 to 9999999. For example, price 1000 with a draw of 50 (d = 10) becomes
        // 1010.
        Random walk(options.seed * 40503u + static_cast<unsigned>(s.code));
        for (int d = 0; d < options.day; ++d) {
            const long long moved = s.price * (1000LL + walk.Below(81) - 40) / 1000;
            s.price = static_cast<int>(std::clamp(moved, 1LL, 9999999LL));
        }
    }
    Random day(options.seed * 2654435761u + static_cast<unsigned>(options.day));
    for (auto& ranks : order) {
        std::vector<std::pair<int, int>> scored;  // (first day's place + noise, pool index)
        for (int place = 0; place < kPoolSize; ++place) {
            // Noise in [-80, 80] is added to each first-day place. Place 10 with noise -15 scores
            // -5 and sorts ahead of place 3 with noise 0. stable_sort keeps first-day order on
            // equal scores.
            scored.emplace_back(place + day.Below(161) - 80, ranks[place]);
        }
        std::stable_sort(scored.begin(), scored.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (int place = 0; place < kPoolSize; ++place) ranks[place] = scored[place].second;
    }
}

// rank counts from 1. The Random is seeded from the seed, kind and rank, so a row computed for the
// page and again for the expected lines has the same change, rate and volume.
Row Portal::Impl::RowAt(int kind, int rank) const {
    const std::vector<int>& ranks = order[kind];
    const Stock& stock = pool[ranks[(rank - 1) % kPoolSize]];
    Random random(options.seed * 1000003u + static_cast<unsigned>(kind) * 7919u +
                  static_cast<unsigned>(rank));
    Row row{rank, &stock, "", "", 0};
    if (kind == 0) {
        // Volume ranking: moves either way.
        const int hundredths = random.Below(4001) - 2000;
        row.change = Signed(static_cast<long long>(stock.price) * hundredths / 10000, true);
        row.rate = Rate(hundredths) + "%";
        row.volume = 2000000000LL / (rank + 1) + random.Below(1000) * 100LL;
    } else {
        // Gainers: ranked by rate, all up, shown in red.
        const int hundredths = 3000 - rank * 12 + random.Below(10);
        row.change = Signed(
            std::max<long long>(1, static_cast<long long>(stock.price) * hundredths / 10000), true);
        row.rate = Rate(hundredths);
        row.volume = 1000 + random.Below(5000000) * 10LL;
    }
    return row;
}

// Builds the page in UTF-8 with one row per rank from offset to offset + kRowsPerPage - 1, between
// the two marker lines, then converts the whole page to EUC-JP. kind must be 0 or 1 because it
// indexes kTitles and kSuffix; the public callers fold other values into 1.
std::string Portal::Impl::Page(int kind, int offset) const {
    static const char* const kTitles[2] = {"出来高ランキング", "値上がり率ランキング"};
    std::string html;
    html += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";
    html += "<html>\n<head>\n";
    html += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\">\n";
    html += std::string("<title>") + kTitles[kind] + " - 株式ランキング</title>\n";
    html += "<script type=\"text/javascript\">\nfunction go(n) { if (n<1) return; }\n</script>\n";
    html += "</head>\n<body bgcolor=\"#ffffff\">\n";
    html += std::string("<h1>") + kTitles[kind] + "</h1>\n";
    html += "<p>" + std::to_string(offset) + "位から" + std::to_string(offset + kRowsPerPage - 1) +
            "位</p>\n";
    html += "<Table border=0 cellspacing=1 cellpadding=2 width=\"100%\">\n";
    html +=
        "<tr bgcolor=\"#dcdcdc\"><th>順位</th><th>コード</th><th>市場</th><th>名称</th>"
        "<th>業種<br>取引値</th><th>前日比</th><th>騰落率</th><th>出来高</th></tr>\n";
    html += kMarker;
    for (int i = 0; i < kRowsPerPage; ++i) {
        const Row row = RowAt(kind, offset + i);
        const Stock& s = *row.stock;
        char code[16];
        std::snprintf(code, sizeof code, "%04d", s.code);
        // Real pages mix the case of their tags from row to row.
        const bool upper = (i % 3) == 1;
        html += upper ? "<TR>\n" : "<tr>\n";
        html += upper ? "<TD ALIGN=right>" : "<td align=right>";
        html += std::to_string(row.rank) + (upper ? "</TD>" : "</td>");
        html += std::string("<td><a href=\"/q?s=") + code + "&d=t\">" + code + "</a></td>";
        html += "<td>" + s.marketUtf8 + "</td>";
        html += "<td>" + s.nameUtf8 + "</td>";
        html += "<td><small>" + s.sector + "</small><br>15:00</td>";
        html += "<td align=right>" + Grouped(s.price) + "</td>";
        if (kind == 0) {
            html += "<td align=\"right\" Nowrap>" + row.change + "</td>";
            html += "<td align=\"right\" nowrap>" + row.rate + "</td>";
        } else {
            html += "<td><font color=red>" + row.change + "</font></td>";
            // Gainers put the "%" after the font tag, so the cell text ends in "%" in both kinds
            // while Row::rate for kind 1 has none.
            html += "<Td><Font Color=Red>" + row.rate + "</font>%</td>";
        }
        html += "<td align=right>" + Grouped(row.volume) + "</td>\n";
        html += upper ? "</TR>\n" : "</tr>\n";
    }
    html += kMarker;
    html += "</table>\n";
    // The next link carries the same query suffix the portal's PageUrl builds, so following it
    // gives the next page of the same kind.
    html += "<p><a href=\"/ranking/search?b=" + std::to_string(offset + kRowsPerPage) +
            kSuffix[kind] + "\">次の20件</a></p>\n";
    html += "</body>\n</html>\n";
    return Convert(html, "EUC-JP");
}

// The line expected for a row: rank, the four-digit code, market and name in Shift_JIS with line
// breaks and 0x1A as spaces, price, then change and rate without commas, and the volume.
std::string Portal::Impl::RecordLine(const Row& row) const {
    const Stock& s = *row.stock;
    std::string rate = RemoveCommas(row.rate);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%d,%04d,%s,%s,%d,%s,%s,%d\n", row.rank, s.code,
                  AsWritten(Convert(s.marketUtf8, "SHIFT_JIS")).c_str(),
                  AsWritten(Convert(s.nameUtf8, "SHIFT_JIS")).c_str(), s.price,
                  RemoveCommas(row.change).c_str(), rate.c_str(), static_cast<int>(row.volume));
    return buf;
}

std::string Portal::Impl::RecordLines(int kind, int offset) const {
    std::string lines;
    // kind is used as an index here, so callers pass 0 or 1.
    for (int i = 0; i < kRowsPerPage; ++i) lines += RecordLine(RowAt(kind, offset + i));
    return lines;
}

// Page numbers run from 0 for kd=1 and from kPagesPerKind for any other kd, plus (offset - 1) /
// kRowsPerPage. With an empty faultPages every page qualifies. With faultTimes of 0 or less the
// fault never wears off; otherwise each page gets it for its first faultTimes requests.
bool Portal::Impl::FaultApplies(const httplib::Request& req) const {
    int offset = 1;
    try {
        offset = std::stoi(req.get_param_value("b"));
    } catch (const std::exception&) {
        // A missing or non-numeric b matches no listed page; without a list it counts as offset 1.
        if (!options.faultPages.empty()) return false;
    }
    const int page =
        (req.get_param_value("kd") == "1" ? 0 : kPagesPerKind) + (offset - 1) / kRowsPerPage;
    if (!options.faultPages.empty() &&
        std::find(options.faultPages.begin(), options.faultPages.end(), page) ==
            options.faultPages.end()) {
        return false;
    }
    if (options.faultTimes <= 0) return true;
    std::lock_guard lock(faultMutex);
    return faultsServed[page]++ < options.faultTimes;
}

// Polls stopping every 20 ms so Stop need not wait out a long delay. Returns false as soon as
// stopping is seen, true if the full time passed.
bool Portal::Impl::Sleep(std::chrono::milliseconds total) const {
    const auto end = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < end) {
        if (stopping) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !stopping;
}

void Portal::Impl::Route() {
    // Logs every request target and returns Unhandled so the routes below still answer.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(logMutex);
        log.push_back(req.target);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/ranking/search", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string kd = req.get_param_value("kd");
        int offset = 1;
        try {
            // An absent b means the first page, and so does a b that stoi cannot read.
            if (req.has_param("b")) offset = std::stoi(req.get_param_value("b"));
        } catch (const std::exception&) {
            offset = 1;
        }
        // Unknown kinds and offsets outside 1 to 100000 get a 404 that no fault changes.
        if ((kd != "1" && kd != "2") || offset < 1 || offset > 100000) {
            res.status = 404;
            res.set_content("<html><body><h1>Not Found</h1><p>No such ranking.</p></body></html>\n",
                            "text/html");
            return;
        }
        const int kind = kd == "1" ? 0 : 1;
        // The page is built before the fault check, so every fault works on the same bytes the
        // normal answer would carry.
        std::string body = Page(kind, offset);
        const char* type = "text/html; charset=EUC-JP";
        if (!FaultApplies(req)) {
            res.set_content(body, type);
            return;
        }
        switch (options.fault) {
            case Fault::kCrlf: {
                std::string crlf;
                for (char c : body) {
                    if (c == '\n') crlf += '\r';
                    crlf += c;
                }
                res.set_content(crlf, type);
                return;
            }
            case Fault::kZeroByte: {
                // Inside the table, at the start of the first row.
                body.insert(body.find(kMarker) + kMarker.size() + 1, 1, '\0');
                res.set_content(body, type);
                return;
            }
            case Fault::kCutBody: {
                auto shared = std::make_shared<std::string>(std::move(body));
                // The length header announces the whole page but only half is written; the
                // provider's second call returns false and the connection ends short.
                res.set_content_provider(shared->size(), type,
                                         [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset > 0) return false;  // drops the connection
                                             return sink.write(shared->data(), shared->size() / 2);
                                         });
                return;
            }
            case Fault::kStall: {
                auto shared = std::make_shared<std::string>(std::move(body));
                res.set_content_provider(
                    shared->size(), type,
                    [this, shared](size_t offset, size_t, httplib::DataSink& sink) {
                        // The first half goes out at once. Later calls hang until the client
                        // disconnects or Stop sets stopping.
                        if (offset == 0) return sink.write(shared->data(), shared->size() / 2);
                        // Nothing more until the client gives up or the portal stops.
                        Sleep(std::chrono::minutes(10));
                        return false;
                    });
                return;
            }
            case Fault::kEndless: {
                auto shared = std::make_shared<std::string>(std::move(body));
                res.set_chunked_content_provider(
                    type, [this, shared](size_t, httplib::DataSink& sink) {
                        // Sends the whole page again as each chunk until stopping is set or a
                        // write fails.
                        return !stopping && sink.write(shared->data(), shared->size());
                    });
                return;
            }
            case Fault::kTrickle: {
                auto shared = std::make_shared<std::string>(std::move(body));
                res.set_content_provider(
                    shared->size(), type,
                    [this, shared](size_t offset, size_t, httplib::DataSink& sink) {
                        // The first byte at once, then one a second.
                        if (offset > 0 && !Sleep(std::chrono::seconds(1))) return false;
                        // Each call writes the one byte at offset, so a page of n bytes takes
                        // about n - 1 seconds.
                        return sink.write(shared->data() + offset, 1);
                    });
                return;
            }
            case Fault::kSlowEndless: {
                auto shared = std::make_shared<std::string>(std::move(body));
                res.set_chunked_content_provider(
                    type, [this, shared](size_t offset, httplib::DataSink& sink) {
                        if (offset > 0 && !Sleep(std::chrono::milliseconds(100))) return false;
                        // The next 512 bytes of the page repeated without end.
                        std::string piece;
                        // The piece starts where the last one ended and wraps at the end of the
                        // page. For a 1000-byte page at offset 512, it takes 488 bytes from 512
                        // and then 24 from 0.
                        std::size_t at = offset % shared->size();
                        while (piece.size() < 512) {
                            const std::size_t n = std::min(512 - piece.size(), shared->size() - at);
                            piece.append(*shared, at, n);
                            at = (at + n) % shared->size();
                        }
                        return sink.write(piece.data(), piece.size());
                    });
                return;
            }
            case Fault::kCutAfterTable: {
                auto shared = std::make_shared<std::string>(std::move(body));
                // Announces 1000 bytes more than the page, sends the page complete, then drops the
                // connection.
                res.set_content_provider(shared->size() + 1000, type,
                                         [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                             if (offset > 0) return false;  // drops the connection
                                             return sink.write(shared->data(), shared->size());
                                         });
                return;
            }
            // Reached only when a page list is set; without one, the handler installed below
            // answers every path first.
            case Fault::kNotFound:
                res.status = 404;
                res.set_content("<html><body><h1>Not Found</h1></body></html>\n", "text/html");
                return;
            case Fault::kNone:
                break;
        }
        res.set_content(body, type);
    });
    // Builds a handler that shows the escaped request target, so a test can see which quote or
    // time-series address arrived.
    auto echo = [](const char* title) {
        return [title](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::string("<html><head><title>") + title +
                                "</title></head><body><p>" + HtmlEscape(req.target) +
                                "</p></body></html>\n",
                            "text/html; charset=UTF-8");
        };
    };
    server.Get("/q", echo("Quote"));
    server.Get("/t", echo("Time series"));
    // Replaces the logging handler installed above. It still logs, then answers 404 for every
    // path, including /q and /t.
    if (options.fault == Fault::kNotFound && options.faultPages.empty()) {
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(logMutex);
                log.push_back(req.target);
            }
            res.status = 404;
            res.set_content("<html><body><h1>Not Found</h1></body></html>\n", "text/html");
            return httplib::Server::HandlerResponse::Handled;
        });
    }
}

// Data must exist before Route, because handlers read pool and order. A nonzero port that cannot
// be bound, or a failed bind to any port, throws.
Portal::Portal(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    const int port = impl_->options.port;
    impl_->BuildData();
    impl_->Route();
    Impl* impl = impl_.get();
    // Short keep-alive so that Stop does not wait on idle connections.
    impl->server.set_keep_alive_timeout(1);
    if (port == 0) {
        // bind_to_any_port returns the chosen port, or a negative value on failure.
        impl->port = impl->server.bind_to_any_port("127.0.0.1");
    } else {
        impl->port = impl->server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (impl->port <= 0) {
        throw std::runtime_error("sample portal: cannot listen on 127.0.0.1:" +
                                 std::to_string(port));
    }
    // The thread holds a raw Impl pointer. The destructor calls Stop, which joins the thread
    // before impl_ is freed.
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // Stop must not run before the server loop has started, or the loop would never end.
    while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

Portal::~Portal() { Stop(); }

void Portal::Stop() {
    // After a join the thread is no longer joinable, so a second call, including the one from the
    // destructor, returns here.
    if (!impl_->thread.joinable()) return;
    impl_->stopping = true;
    impl_->server.stop();
    impl_->thread.join();
}

int Portal::Port() const { return impl_->port; }

std::string Portal::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string Portal::SearchAddress() const { return BaseUrl() + "/ranking/search?b="; }

// Same form as the next link on a page; any kind other than 0 is treated as 1.
std::string Portal::PageUrl(int kind, int offset) const {
    return SearchAddress() + std::to_string(offset) + kSuffix[kind == 0 ? 0 : 1];
}

// Returns a copy taken under the lock, since handlers may still be appending.
std::vector<std::string> Portal::RequestLog() const {
    std::lock_guard lock(impl_->logMutex);
    return impl_->log;
}

void Portal::ClearRequestLog() {
    std::lock_guard lock(impl_->logMutex);
    impl_->log.clear();
}

std::string Portal::PageBody(int kind, int offset) const {
    return impl_->Page(kind == 0 ? 0 : 1, offset);
}

std::string Portal::ExpectedRecordLines(int kind, int offset) const {
    return impl_->RecordLines(kind == 0 ? 0 : 1, offset);
}

// Record lines of every page, all of kind 0 first, each kind in page order.
std::string Portal::ExpectedDailyLines() const {
    std::string lines;
    for (int kind = 0; kind < 2; ++kind) {
        for (int page = 0; page < kPagesPerKind; ++page) {
            lines += ExpectedRecordLines(kind, 1 + page * kRowsPerPage);
        }
    }
    return lines;
}

// Market bytes are raw Shift_JIS, not passed through AsWritten or HistoryName.
std::vector<std::pair<int, std::string>> Portal::ExpectedHistoryKeys(int kind, int offset) const {
    std::vector<std::pair<int, std::string>> keys;
    for (int i = 0; i < kRowsPerPage; ++i) {
        const Row row = impl_->RowAt(kind == 0 ? 0 : 1, offset + i);
        keys.emplace_back(row.stock->code, Convert(row.stock->marketUtf8, "SHIFT_JIS"));
    }
    return keys;
}

std::map<std::string, std::string> Portal::ExpectedHistoryFiles(const std::string& stem) const {
    std::vector<int> pages;
    for (int page = 0; page < 2 * kPagesPerKind; ++page) pages.push_back(page);
    return ExpectedHistoryFiles(stem, pages);
}

// Page p has kind p / kPagesPerKind and offset 1 + (p % kPagesPerKind) × kRowsPerPage; page
// kPagesPerKind + 1 is the second page of kind 1. Each line is the stem, a comma and the record
// line, with "\r" before its final "\n". A stock that appears on several pages or in both kinds
// gets one line per appearance, appended in the order of pages.
std::map<std::string, std::string> Portal::ExpectedHistoryFiles(
    const std::string& stem, const std::vector<int>& pages) const {
    std::map<std::string, std::string> files;
    for (const int page : pages) {
        const int kind = page / kPagesPerKind;
        const int offset = 1 + page % kPagesPerKind * kRowsPerPage;
        for (int i = 0; i < kRowsPerPage; ++i) {
            const Row row = impl_->RowAt(kind, offset + i);
            if (row.stock->code == 0) continue;  // a row without a stock has no history
            std::string line = AsWritten(stem) + "," + impl_->RecordLine(row);
            line.insert(line.size() - 1, 1, '\r');
            files[HistoryName(row.stock->code, Convert(row.stock->marketUtf8, "SHIFT_JIS"))] +=
                line;
        }
    }
    return files;
}

}  // namespace sample_portal

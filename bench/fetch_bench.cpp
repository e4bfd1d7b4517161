// Preparing and downloading pages, each next to its limit in one run:
// EUC-JP conversion and tag upper-casing of a 1 MB realistic text next to
// copying it; twenty downloads through the page fetcher next to twenty bare
// libcurl GETs, and by a host name from /etc/hosts next to the same by IP
// address; and the CPU one hostile 16 MiB page costs from download to records.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio.h"
#include "capture/fetch_run.h"
#include "capture/page_parser.h"
#include "platform/internet.h"
#include "platform/mbcs.h"
#include "retrieval/euc_to_sjis.h"
#include "retrieval/markup.h"
#include "retrieval/page_fetcher.h"
#include "tests/support/temp_dir.h"
#include "tools/sample-portal/sample_portal.h"

namespace {

sample_portal::Portal& SharedPortal() {
    static sample_portal::Portal portal;
    return portal;
}

// A name that the system resolver maps to 127.0.0.1 through /etc/hosts
// (RANKELLE_BENCH_HOST overrides), or empty. "localhost" does not serve:
// libcurl answers it itself without asking the resolver.
std::string LoopbackHostName() {
    if (const char* name = std::getenv("RANKELLE_BENCH_HOST")) return name;
    std::ifstream hosts("/etc/hosts");
    std::string line;
    while (std::getline(hosts, line)) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string address, name;
        if (!(fields >> address) || address != "127.0.0.1") continue;
        while (fields >> name) {
            const bool local =
                name == "localhost" || (name.size() > 10 && name.ends_with(".localhost"));
            if (!local) return name;
        }
    }
    return {};
}

// The twenty page addresses, with the portal's host part replaced by `host`
// when it is given.
std::vector<std::string> PageUrls(const std::string& host = {}) {
    std::vector<std::string> urls;
    for (const auto& [kind, offset] : kCapturePages) {
        std::string url = SharedPortal().PageUrl(kind, offset);
        if (!host.empty()) {
            const std::size_t at = url.find("127.0.0.1");
            url.replace(at, 9, host);
        }
        urls.push_back(url);
    }
    return urls;
}

// About 1 MB of real-looking EUC-JP markup: portal pages back to back.
const std::string& EucText() {
    static const std::string text = [] {
        std::string out;
        int offset = 1;
        while (out.size() < (std::size_t{1} << 20)) {
            out += SharedPortal().PageBody(offset % 2, offset);
            offset += 20;
        }
        return out;
    }();
    return text;
}

void BM_CopyPage(benchmark::State& state) {
    const std::string& euc = EucText();
    for (auto _ : state) {
        std::string copy = euc;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(euc.size()));
}
BENCHMARK(BM_CopyPage)->Unit(benchmark::kMicrosecond);

void BM_ToShiftJis(benchmark::State& state) {
    const std::string& euc = EucText();
    for (auto _ : state) {
        std::string sjis = ToShiftJis(euc);
        benchmark::DoNotOptimize(sjis.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(euc.size()));
}
BENCHMARK(BM_ToShiftJis)->Unit(benchmark::kMicrosecond);

// The text is copied before every call (NormalizeTags works in place), so
// this holds one BM_CopyPage.
void BM_NormalizeTags(benchmark::State& state) {
    const std::string& euc = EucText();
    for (auto _ : state) {
        std::string text = euc;
        NormalizeTags(text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(euc.size()));
}
BENCHMARK(BM_NormalizeTags)->Unit(benchmark::kMicrosecond);

// The twenty downloads as a capture makes them: each with a session and a
// connection of its own, the run sharing one resolver cache.
void FetchAll(benchmark::State& state, const std::vector<std::string>& urls) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const platform::ScopedInternetShare run;
        for (const std::string& url : urls) {
            CPageFetcher fetcher(url);
            if (!fetcher.Fetch() || !fetcher.Complete()) {
                state.SkipWithError("download failed");
                return;
            }
            bytes += fetcher.Text().size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_FetchTwentyPages(benchmark::State& state) { FetchAll(state, PageUrls()); }
BENCHMARK(BM_FetchTwentyPages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FetchTwentyPagesByName(benchmark::State& state) {
    const std::string host = LoopbackHostName();
    if (host.empty()) {
        state.SkipWithError("no name in /etc/hosts maps to 127.0.0.1 (set RANKELLE_BENCH_HOST)");
        return;
    }
    FetchAll(state, PageUrls(host));
}
BENCHMARK(BM_FetchTwentyPagesByName)->Unit(benchmark::kMillisecond)->UseRealTime();

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The least a download can do: one easy handle per page, body into a string.
void BM_BareCurlTwentyPages(benchmark::State& state) {
    const std::vector<std::string> urls = PageUrls();
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& url : urls) {
            std::string body;
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            const CURLcode rc = curl_easy_perform(curl);
            curl_easy_cleanup(curl);
            if (rc != CURLE_OK) {
                state.SkipWithError("download failed");
                return;
            }
            bytes += body.size();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_BareCurlTwentyPages)->Unit(benchmark::kMillisecond)->UseRealTime();

// A server on 127.0.0.1 whose one page is 16 MiB of "<T" between the two
// markers of a ranking table: every other byte opens a tag, no row token is
// ever complete, so each of the parser's twenty row searches reads the whole
// table.
class HostileServer {
  public:
    HostileServer() {
        std::string body(kPageMarker);
        body.reserve(kBytes);
        while (body.size() < kBytes - kPageMarker.size()) body += "<T";
        body += kPageMarker;
        server_.Get("/hostile", [body](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HostileServer() {
        server_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hostile"; }

    static constexpr std::size_t kBytes = std::size_t{16} << 20;

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// One page as a capture handles it (CapturePages): download, conversion of
// the fetcher's text, the ranking table found once for the check and the
// parse, parsing (twenty empty rows; no history lines).
void BM_HostilePage(benchmark::State& state) {
    HostileServer server;
    testing_support::ScopedTempDir dir;
    for (auto _ : state) {
        CPageFetcher fetcher(server.Url());
        fetcher.Fetch();
        const std::string page = ToShiftJis(fetcher.Text());
        if (page.size() != HostileServer::kBytes) {
            state.SkipWithError("the page did not arrive whole");
            break;
        }
        const RankingTable table = FindRankingTable(page);
        if (!table.found) {
            state.SkipWithError("the page holds no ranking table");
            break;
        }
        HistoryTally tally;
        benchmark::DoNotOptimize(ParseRankingTable(table, 0, "20050314am", tally));
    }
}
BENCHMARK(BM_HostilePage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::UnsetProxyVariables();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int rc = bench::RunWithRatios(
        argc, argv,
        {
            {"twenty downloads by a host name from /etc/hosts vs by IP address",
             "BM_FetchTwentyPagesByName", "BM_FetchTwentyPages", "<= 1.1x"},
            {"twenty downloads through the page fetcher vs bare libcurl GETs",
             "BM_FetchTwentyPages", "BM_BareCurlTwentyPages", "-"},
            {"ToShiftJis over a 1 MB realistic page vs copying it", "BM_ToShiftJis", "BM_CopyPage",
             "<= 8x"},
            {"NormalizeTags (after a copy) over the same page vs copying it", "BM_NormalizeTags",
             "BM_CopyPage", "<= 8x"},
            {"a hostile 16 MiB page of <T, CPU from download to records", "BM_HostilePage", "",
             "<= 0.1 s", true},
        });
    SharedPortal().Stop();
    curl_global_cleanup();
    return rc;
}

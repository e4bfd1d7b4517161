// A whole capture against the local sample portal, next to the least any
// capture must do: twenty bare libcurl GETs of the same pages, the same 400
// history appends in a minimal loop, and a new daily file with the twenty
// pages' lines. Every iteration writes a daily file of a new name, as the
// window does (it never captures into the same snapshot twice).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/ratio.h"
#include "capture/fetch_run.h"
#include "capture/ranking_record.h"
#include "platform/mbcs.h"
#include "tests/support/temp_dir.h"
#include "tools/sample-portal/sample_portal.h"

namespace {

// Stems of the daily names below are ten bytes long, like this one.
constexpr const char* kStem = "20050314am";

sample_portal::Portal& SharedPortal() {
    static sample_portal::Portal portal;
    return portal;
}

// A daily file name the window could have proposed, a new one for every
// call: "YYYYMMDDam.csv" / "YYYYMMDDpm.csv".
std::string NextDailyName() {
    static unsigned counter = 0;
    const unsigned k = counter++;
    char name[64];
    std::snprintf(name, sizeof name, "%04u%02u%02u%s.csv", 2005 + k / 744, k / 62 % 12 + 1,
                  k / 2 % 31 + 1, k % 2 ? "pm" : "am");
    return name;
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// CR LF text as it lands on disk.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct Appends {
    std::vector<std::string> pages;                            // daily lines of each page
    std::vector<std::pair<std::string, std::string>> history;  // file name (UTF-8), line
};

// What a complete run writes, in capture order.
Appends CaptureWrites(const sample_portal::Portal& portal) {
    Appends appends;
    for (const auto& [kind, offset] : kCapturePages) {
        const std::string lines = portal.ExpectedRecordLines(kind, offset);
        appends.pages.push_back(WithCrLf(lines));
        const auto keys = portal.ExpectedHistoryKeys(kind, offset);
        std::size_t start = 0;
        for (const auto& [code, market] : keys) {
            const std::size_t end = lines.find('\n', start);
            std::string line = std::string(kStem) + "," + lines.substr(start, end - start) + "\r\n";
            appends.history.emplace_back(platform::ToUtf8(HistoryFileName(code, market)),
                                         std::move(line));
            start = end + 1;
        }
    }
    return appends;
}

void BM_Capture(benchmark::State& state) {
    sample_portal::Portal& portal = SharedPortal();
    const std::string search = RankingSearchAddress(portal.BaseUrl());
    testing_support::ScopedTempDir dir;
    for (auto _ : state) {
        if (!RunCapture(NextDailyName(), search, nullptr)) {
            state.SkipWithError("the daily file did not open");
            break;
        }
    }
}

void BM_BareGetsAndAppends(benchmark::State& state) {
    sample_portal::Portal& portal = SharedPortal();
    std::vector<std::string> urls;
    for (const auto& [kind, offset] : kCapturePages) urls.push_back(portal.PageUrl(kind, offset));
    const Appends appends = CaptureWrites(portal);
    testing_support::ScopedTempDir dir;
    for (auto _ : state) {
        const std::string daily = NextDailyName();
        const int dailyFd = ::open(daily.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (dailyFd < 0) state.SkipWithError("the daily file did not open");
        std::size_t bytes = 0;
        for (std::size_t page = 0; page < urls.size(); ++page) {
            std::string body;
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_URL, urls[page].c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(curl, CURLOPT_PROXY, "");
            if (curl_easy_perform(curl) != CURLE_OK) state.SkipWithError("a GET failed");
            curl_easy_cleanup(curl);
            bytes += body.size();
            for (std::size_t row = page * 20; row < page * 20 + 20; ++row) {
                const auto& [name, line] = appends.history[row];
                const int fd =
                    ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
                if (fd < 0 || ::write(fd, line.data(), line.size()) < 0) {
                    state.SkipWithError("a history append failed");
                }
                if (fd >= 0) ::close(fd);
            }
            const std::string& lines = appends.pages[page];
            if (::write(dailyFd, lines.data(), lines.size()) < 0) {
                state.SkipWithError("a daily write failed");
            }
        }
        benchmark::DoNotOptimize(bytes);
        ::close(dailyFd);
    }
}

BENCHMARK(BM_Capture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareGetsAndAppends)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    bench::UnsetProxyVariables();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int rc = bench::RunWithRatios(argc, argv,
                                        {{"whole capture against the sample portal", "BM_Capture",
                                          "BM_BareGetsAndAppends", "<= 1.2x"}});
    SharedPortal().Stop();
    curl_global_cleanup();
    return rc;
}

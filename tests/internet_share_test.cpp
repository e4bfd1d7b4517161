// One resolver cache for a run of downloads: inside a ScopedInternetShare a
// host name is looked up once, while every download still makes its own
// connection; a capture runs in one. The system resolver is stood in for by
// this program's own getaddrinfo, which answers one made-up name with
// 127.0.0.1 and counts the questions, so nothing here depends on /etc/hosts.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netdb.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "capture/fetch_run.h"
#include "internet_test_server.h"
#include "platform/internet.h"
#include "retrieval/page_fetcher.h"
#include "tests/support/temp_dir.h"
#include "tools/sample-portal/sample_portal.h"

namespace {

constexpr char kName[] = "rankelle-share-test.invalid";
std::atomic<int> g_lookups{0};

}  // namespace

// libcurl's resolver asks this one (it comes before the C library's).
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** res) {
    using Real = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, kName) == 0) {
        ++g_lookups;
        return real("127.0.0.1", service, hints, res);
    }
    return real(node, service, hints, res);
}

namespace {

// Serves one small page and notes, for every request, the port number the
// client connected from:
// one port per connection.
class ConnectionCountingServer {
  public:
    ConnectionCountingServer() {
        server_.Get("/page", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ++requests_;
            ports_.insert(req.remote_port);
            res.set_content("<p>page</p>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~ConnectionCountingServer() {
        server_.stop();
        thread_.join();
    }
    std::string UrlByName() const {
        return std::string("http://") + kName + ":" + std::to_string(port_) + "/page";
    }
    int Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t Connections() const {
        std::lock_guard lock(mutex_);
        return ports_.size();
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    int requests_ = 0;
    std::set<int> ports_;
};

class ResolverCache : public testing::Test {
  protected:
    static void SetUpTestSuite() { internet_testing::UseLoopbackTestSettings(); }
    static void TearDownTestSuite() { platform::SetInternetLimits({}); }
    void SetUp() override { g_lookups = 0; }
    void TearDown() override { EXPECT_EQ(platform::InternetLiveHandles(), 0); }
};

void Fetch(const std::string& url, int times) {
    for (int i = 0; i < times; ++i) {
        CPageFetcher fetcher(url);
        ASSERT_EQ(fetcher.Fetch(), 1);
        ASSERT_TRUE(fetcher.Complete()) << fetcher.FailureReason();
        ASSERT_EQ(fetcher.GetText(), "<P>page</P>");
    }
}

TEST_F(ResolverCache, ARunLooksTheNameUpOnceAndConnectsForEveryPage) {
    ConnectionCountingServer server;
    Fetch(server.UrlByName(), 3);
    EXPECT_EQ(g_lookups, 3);  // no cache: each download asks
    g_lookups = 0;
    {
        const platform::ScopedInternetShare cache;
        Fetch(server.UrlByName(), 20);
        EXPECT_EQ(g_lookups, 1);
    }
    EXPECT_EQ(server.Requests(), 23);
    EXPECT_EQ(server.Connections(), 23u);  // nothing but the names is shared
    Fetch(server.UrlByName(), 2);
    EXPECT_EQ(g_lookups, 3);  // the cache went with its scope
}

TEST_F(ResolverCache, ScopesNestAndBelongToTheirThread) {
    ConnectionCountingServer server;
    const platform::ScopedInternetShare outer;
    Fetch(server.UrlByName(), 2);
    EXPECT_EQ(g_lookups, 1);
    {
        const platform::ScopedInternetShare inner;  // a cache of its own
        Fetch(server.UrlByName(), 2);
        EXPECT_EQ(g_lookups, 2);
    }
    Fetch(server.UrlByName(), 2);  // the outer one again
    EXPECT_EQ(g_lookups, 2);
    std::thread other([&] { Fetch(server.UrlByName(), 2); });
    other.join();
    EXPECT_EQ(g_lookups, 4);  // another thread is outside this thread's scope
}

TEST_F(ResolverCache, ACaptureLooksItsHostUpOnce) {
    sample_portal::Portal portal;
    testing_support::ScopedTempDir dir;
    const std::string host = std::string("http://") + kName + ":" + std::to_string(portal.Port());
    CaptureSummary summary;
    ASSERT_TRUE(RunCapture("20050314am.csv", RankingSearchAddress(host), nullptr, summary));
    EXPECT_EQ(summary.pagesCaptured, 20);
    EXPECT_EQ(portal.RequestLog().size(), 20u);
    EXPECT_EQ(g_lookups, 1);
    std::string expected;
    for (int kind = 0; kind < 2; ++kind) {
        for (int offset = 1; offset <= 181; offset += 20) {
            for (const char c : portal.ExpectedRecordLines(kind, offset)) {
                if (c == '\n') expected += '\r';
                expected += c;
            }
        }
    }
    EXPECT_EQ(testing_support::ReadBytes("20050314am.csv"), expected);
}

}  // namespace

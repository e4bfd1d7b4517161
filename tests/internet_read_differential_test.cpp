// The body taken in one piece, with the rule of the 7-byte pieces applied by
// arithmetic, held against reading it 7 bytes a call
// (tests/support/reference_capture.h): the same text for every body, whole
// or broken off, and the same report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "internet_test_server.h"
#include "platform/internet.h"
#include "retrieval/page_fetcher.h"
#include "tests/support/random_bytes.h"
#include "tests/support/reference_capture.h"
#include "tools/sample-portal/sample_portal.h"

namespace {

using testing_support::RandomBytes;

std::string RandomBody(RandomBytes& random) {
    static const std::vector<std::vector<char>> alphabets = {
        {'\0', 'a', '<', 'b', '>'},
        {'\0', '\0', '\0', 'x'},
        {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', '\0'},
        {'<', 't', 'd', '>', '\xA4', '\xA2', '\0', '\r', '\n'},
    };
    const auto& alphabet = alphabets[random.Below(alphabets.size())];
    return random.From(alphabet, random.Length(3000));
}

TEST(BodyPieces, TheSameTextAsReadingSevenBytesACall) {
    RandomBytes random(7);
    for (std::size_t round = 0; round < testing_support::Rounds(1'000'000); ++round) {
        const std::string body = RandomBody(random);
        std::string text = body;
        DropZeroBytePieces(text);
        ASSERT_EQ(text, reference::KeptInPieces(body)) << testing::PrintToString(body);
    }
    // A body without a zero byte is left as it is.
    std::string plain(1 << 20, 'p');
    const char* before = plain.data();
    DropZeroBytePieces(plain);
    EXPECT_EQ(plain.data(), before);
    EXPECT_EQ(plain, std::string(1 << 20, 'p'));
}

class FetcherDifferential : public testing::Test {
  protected:
    static void SetUpTestSuite() { internet_testing::UseLoopbackTestSettings(1 << 20); }
    static void TearDownTestSuite() { platform::SetInternetLimits({}); }
    void TearDown() override { EXPECT_EQ(platform::InternetLiveHandles(), 0); }
};

// Fetch's text, completeness and reason against the download made 7 bytes a
// call; the fetcher itself prints nothing.
void ExpectSameDownload(const std::string& url) {
    testing::internal::CaptureStderr();
    CPageFetcher fetcher(url);
    const int opened = fetcher.Fetch();
    const std::string err = testing::internal::GetCapturedStderr();
    const reference::Download before = reference::DownloadInPieces(url);
    EXPECT_EQ(opened, before.opened) << url;
    EXPECT_EQ(fetcher.Complete(), before.complete) << url;
    EXPECT_EQ(fetcher.GetText(), before.text) << url;
    EXPECT_EQ(fetcher.Text(), before.text) << url;
    EXPECT_EQ(fetcher.FailureReason(), before.failure) << url;
    EXPECT_EQ(err, "");
}

TEST_F(FetcherDifferential, ServedBodiesGiveTheSameText) {
    internet_testing::TestServer server;
    RandomBytes random(11);
    std::vector<std::string> bodies = {"", "abcdefg", std::string("abc\0efghijk\0mno", 15),
                                       std::string(7, '\0'), std::string(1 << 20, 'z')};
    for (int k = 0; k < 60; ++k) bodies.push_back(RandomBody(random));
    bodies.push_back(RandomBody(random) + std::string(300'000, 'q') + std::string(3, '\0'));
    for (std::size_t k = 0; k < bodies.size(); ++k) {
        const std::string path = "/body" + std::to_string(k);
        server.Serve(path, k % 5 == 4 ? 404 : 200, bodies[k]);
        ExpectSameDownload(server.Url(path));
    }
    // Past the body cap (1 MiB here): broken off, the same part kept.
    server.Serve("/huge", 200, std::string((1 << 20) + 100, 'h'));
    ExpectSameDownload(server.Url("/huge"));
}

TEST_F(FetcherDifferential, BrokenTransfersGiveTheSameTextAndReason) {
    for (const auto fault : {sample_portal::Fault::kCutBody, sample_portal::Fault::kZeroByte,
                             sample_portal::Fault::kEndless}) {
        SCOPED_TRACE(sample_portal::FaultName(fault));
        sample_portal::Portal portal({.fault = fault});
        ExpectSameDownload(portal.PageUrl(1, 41));
    }
}

}  // namespace

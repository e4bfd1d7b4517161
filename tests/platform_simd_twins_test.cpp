// The platform's fast paths and their portable twins, held against each
// other and against the plain references on the same bytes: at every offset
// from a 16-byte boundary and at every length around the blocks the fast
// paths take. Where the SSE2 forms are not compiled (RANKELLE_SIMD=OFF, or a
// processor without SSE2) the portable forms are held against the references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/mbcs.h"
#include "platform/simd.h"
#include "platform/text_file.h"
#include "tests/support/placed_bytes.h"
#include "tests/support/random_bytes.h"
#include "tests/support/reference_text.h"

namespace {

using testing_support::PlacedBytes;
using testing_support::RandomBytes;

std::string Hex(std::string_view s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

struct FindForm {
    const char* name;
    std::ptrdiff_t (*find)(std::string_view text, std::string_view token);
};

const std::vector<FindForm>& FindForms() {
    static const std::vector<FindForm> forms = {
        {"portable", &platform::detail::FindTokenPortable},
#if RANKELLE_HAVE_SSE2
        {"sse2", &platform::detail::FindTokenSse2},
#endif
    };
    return forms;
}

struct CountForm {
    const char* name;
    std::int64_t (*count)(std::string_view bytes);
};

const std::vector<CountForm>& CountForms() {
    static const std::vector<CountForm> forms = {
        {"portable", &platform::detail::CountLineFeedsPortable},
#if RANKELLE_HAVE_SSE2
        {"sse2", &platform::detail::CountLineFeedsSse2},
#endif
    };
    return forms;
}

// Texts of every length up to past three 64-position blocks, at every
// offset; tokens that match at the last candidate, anywhere, or nowhere,
// among runs of lead bytes, zero bytes and sparse candidates.
TEST(FindTokenTwins, AgreeAtEveryOffsetAndLength) {
    static const std::vector<std::vector<char>> alphabets = {
        {'\x81', '\x9F', '\xE0', 'T', '<', '>', '/', 'R'},
        {'\x81', 'T', '\0', '<', 'x', 'x', 'x', 'x'},
        {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', '<', '\x83'},
    };
    RandomBytes random(1601);
    std::size_t searches = 0;
    std::size_t found = 0;
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t length = 0; length <= 200; ++length) {
            for (std::size_t offset = 0; offset < 16; ++offset) {
                const auto& alphabet = alphabets[(round + length + offset) % alphabets.size()];
                const std::string bytes = random.From(alphabet, length);
                const PlacedBytes text(bytes, offset);
                const std::size_t m = 1 + random.Below(6);
                std::vector<std::string> tokens = {random.From(alphabet, m)};
                if (length >= m) tokens.push_back(bytes.substr(length - m));
                if (length > 0) tokens.push_back(bytes.substr(random.Below(length), m));
                for (const std::string& token : tokens) {
                    const std::ptrdiff_t expected = reference::FindToken(text.view(), token);
                    ++searches;
                    found += expected >= 0;
                    for (const FindForm& form : FindForms()) {
                        ASSERT_EQ(form.find(text.view(), token), expected)
                            << form.name << ", length " << length << ", offset " << offset
                            << "\ntext:  " << Hex(bytes) << "\ntoken: " << Hex(token);
                    }
                }
            }
        }
    }
    // Both outcomes, in earnest.
    EXPECT_GT(found, searches / 5);
    EXPECT_LT(found, searches * 4 / 5);
}

// Every length up to past a few blocks, and around the points where the
// forms sum their byte counters (every 255 blocks of eight or sixteen
// bytes), at every offset; texts of line feeds only bring each counter to
// its highest.
TEST(LineFeedTwins, AgreeAtEveryOffsetAndLength) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 100; ++n) lengths.push_back(n);
    for (const std::size_t around :
         {std::size_t{255} * 8, std::size_t{255} * 16, std::size_t{255} * 32}) {
        for (std::size_t n = around - 20; n <= around + 20; ++n) lengths.push_back(n);
    }
    static const std::vector<char> mixed = {'\n', 'a', '\r', '\x83', '\n', 'x'};
    RandomBytes random(77);
    for (const std::size_t length : lengths) {
        const std::string texts[] = {random.From(mixed, length), std::string(length, '\n')};
        for (const std::string& bytes : texts) {
            const auto expected =
                static_cast<std::int64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
            for (std::size_t offset = 0; offset < 16; ++offset) {
                const PlacedBytes placed(bytes, offset);
                for (const CountForm& form : CountForms()) {
                    ASSERT_EQ(form.count(placed.view()), expected)
                        << form.name << ", length " << length << ", offset " << offset;
                }
            }
        }
    }
}

}  // namespace

// FindToken's fast forms against the plain character-by-character search,
// over millions of random Shift_JIS-like texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/mbcs.h"
#include "tests/support/random_bytes.h"
#include "tests/support/reference_text.h"

namespace {

std::string Hex(std::string_view s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// Alphabets that make the rules meet: lead bytes in runs of either parity,
// trail bytes that look like token bytes, tokens' own bytes, zero bytes.
const std::vector<std::vector<char>>& Alphabets() {
    static const std::vector<std::vector<char>> alphabets = {
        // mostly lead-range bytes, a few ends of runs
        {'\x81', '\x81', '\x9F', '\xE0', '\xFC', '\x83', '\x83', 'T', '<', '\x40', '\xA0'},
        // markup with two-byte characters whose trail bytes are ASCII
        {'<', 'T', 'R', '>', '/', '"', '\x83', '\x8F', 'D', ' ', 'T', '<'},
        // every kind, zero bytes included
        {'\x81', '\x9F', '\xE0', '\xFC', '\x80', '\xA0', '\xFD', '\xFF', 'T', '>', '<', '\0', 'a',
         '\x40', '\x7E'},
        // two letters only: many overlapping candidates
        {'\x81', 'T'},
        // zero bytes often
        {'\x82', 'T', '\0', '<', '\x82', 'T'},
    };
    return alphabets;
}

struct Case {
    std::string buffer;  // the text is its first `length` bytes
    std::size_t length;
    std::string token;
};

Case RandomCase(testing_support::RandomBytes& random) {
    const auto& alphabet = Alphabets()[random.Below(Alphabets().size())];
    Case c;
    c.length = random.Length(9000);
    // Bytes past the text's end, which no search may look at.
    c.buffer = random.From(alphabet, c.length + 1 + random.Below(8));
    const std::size_t kind = random.Below(100);
    if (kind < 45 && c.length > 0) {
        // A piece of the text itself, so that it matches, often at a trail byte.
        const std::size_t at = random.Below(c.length);
        c.token = c.buffer.substr(at, 1 + random.Below(8));
    } else if (kind < 90) {
        c.token = random.From(alphabet, 1 + random.Below(5));
    } else if (kind < 98) {
        // About as long as the text, or longer.
        c.token = c.buffer.substr(0, c.length + random.Below(4));
    }  // else empty
    return c;
}

TEST(FindTokenDifferential, AgreesWithCharacterWiseSearchOnRandomTexts) {
    testing_support::RandomBytes random(20260310);
    const std::size_t rounds = testing_support::Rounds(2'000'000);
    std::size_t found = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        const Case c = RandomCase(random);
        const std::string_view text(c.buffer.data(), c.length);
        const std::ptrdiff_t expected = reference::FindToken(text, c.token);
        found += expected >= 0;
        const std::ptrdiff_t fast = platform::FindToken(text, c.token);
        const std::ptrdiff_t portable = platform::detail::FindTokenPortable(text, c.token);
        if (fast != expected || portable != expected) {
            FAIL() << "round " << round << "\ntext:  " << Hex(text) << "\ntoken: " << Hex(c.token)
                   << "\nexpected " << expected << ", FindToken " << fast << ", portable "
                   << portable;
        }
    }
    // The generator must produce both outcomes in earnest.
    EXPECT_GT(found, rounds / 5);
    EXPECT_LT(found, rounds * 4 / 5);
}

// Tokens found far into long texts: after long runs of lead bytes of either
// parity, past many near-misses, and a zero byte just before or after.
TEST(FindTokenDifferential, AgreesOnLongTexts) {
    testing_support::RandomBytes random(7);
    const std::string token = "</TR>";
    for (std::size_t round = 0; round < testing_support::Rounds(3000); ++round) {
        std::string text;
        const std::size_t pieces = 1 + random.Below(40);
        for (std::size_t k = 0; k < pieces; ++k) {
            switch (random.Below(6)) {
                case 0:
                    text.append(random.Below(300), '\x81');
                    break;
                case 1:
                    text += "</TD></T></TR";
                    break;
                case 2:
                    text += token;
                    break;
                case 3:
                    text += '\0';
                    break;
                case 4:
                    text.append(random.Below(100), 'x');
                    break;
                default:
                    text += "\x83T\x83<\x81/TR>";
                    break;
            }
        }
        const std::ptrdiff_t expected = reference::FindToken(text, token);
        ASSERT_EQ(platform::FindToken(text, token), expected) << Hex(text);
        ASSERT_EQ(platform::detail::FindTokenPortable(text, token), expected) << Hex(text);
    }
}

}  // namespace

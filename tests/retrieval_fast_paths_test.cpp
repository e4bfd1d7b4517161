// ToShiftJis and NormalizeTags, which take many bytes at a time where they
// can, against their plain byte-at-a-time references, on random bytes and on
// real pages with their letters' case and bytes stirred.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "retrieval/euc_to_sjis.h"
#include "retrieval/markup.h"
#include "tests/support/random_bytes.h"
#include "tests/support/reference_text.h"

namespace {

// Alphabets around the rules of both routines: brackets, letters of both
// cases and their neighbours, EUC-JP lead and trail bytes, 0x8E, bytes that
// are copied unchanged, zero bytes.
const std::vector<std::vector<char>>& Alphabets() {
    static const std::vector<std::vector<char>> alphabets = {
        {'<', '>', 'a', 'z', 'A', 'Z', '`', '{', '@', '[', ' ', 't', 'r', '<', 'd'},
        {'\xA1', '\xFE', '\xA4', '\xA2', '\x8E', '\xB1', '\x8F', '\xA0', '\xFF', '\x80', 'a', '<',
         '>', '\0'},
        {'<', 'a', '>', '\xA4', '\xA2', 'b', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'},
        {'\xC5', '\xEC', '\xBE', '\xDA', '\x8E', 'a', 'b', 'c', '<', '>', '"', '=', ' ', '\n'},
    };
    return alphabets;
}

std::string ReadFixture(const std::string& name) {
    std::ifstream in(std::string(RANKELLE_FIXTURES) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ExpectSame(const std::string& input, std::size_t round) {
    ASSERT_EQ(ToShiftJis(input), reference::ToShiftJis(input)) << "round " << round;
    std::string fast = input;
    std::string plain = input;
    NormalizeTags(fast);
    reference::NormalizeTags(plain);
    ASSERT_EQ(fast, plain) << "round " << round;
}

TEST(FastPathsDifferential, AgreeWithReferenceOnRandomBytes) {
    testing_support::RandomBytes random(1234);
    for (std::size_t round = 0; round < testing_support::Rounds(400'000); ++round) {
        const auto& alphabet = Alphabets()[random.Below(Alphabets().size())];
        ExpectSame(random.From(alphabet, random.Length(3000)), round);
    }
}

// Fixture pages (EUC-JP, tags upper-cased) with the case of random letters
// flipped, random bytes replaced, and cut at random points.
TEST(FastPathsDifferential, AgreeWithReferenceOnRealPages) {
    const std::string pages[] = {ReadFixture("ranking_kind0.html"),
                                 ReadFixture("ranking_kind1.html")};
    ASSERT_GT(pages[0].size(), 1000u);
    ASSERT_GT(pages[1].size(), 1000u);
    testing_support::RandomBytes random(99);
    for (const std::string& page : pages) ExpectSame(page, 0);
    for (std::size_t round = 0; round < testing_support::Rounds(5000); ++round) {
        std::string page = pages[round % 2];
        for (char& c : page) {
            if (((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && random.OneIn(2)) c ^= 0x20;
        }
        for (std::size_t k = random.Below(8); k > 0; --k) {
            page[random.Below(page.size())] = "<>\xA4\x8E\0a"[random.Below(6)];
        }
        page.resize(random.Below(page.size() + 1));
        ExpectSame(page, round);
    }
}

// Every JIS X 0208 row/cell pair inside long runs of pairs, at every offset
// from the start of a sixteen-byte block, cut short at every length.
TEST(FastPathsDifferential, AgreeOnEveryPairInLongRuns) {
    std::string pairs;
    for (unsigned b = 0xA1; b <= 0xFE; ++b) {
        for (unsigned t = 0xA1; t <= 0xFE; ++t) {
            pairs += static_cast<char>(b);
            pairs += static_cast<char>(t);
        }
    }
    for (std::size_t shift = 0; shift < 16; ++shift) {
        const std::string text = std::string(shift, 'a') + pairs + "<b>";
        ASSERT_EQ(ToShiftJis(text), reference::ToShiftJis(text)) << "shift " << shift;
    }
    for (std::size_t length = 0; length < 40; ++length) {
        std::string text = "x";
        text += pairs.substr(1000, length);
        ASSERT_EQ(ToShiftJis(text), reference::ToShiftJis(text)) << "length " << length;
    }
}

}  // namespace

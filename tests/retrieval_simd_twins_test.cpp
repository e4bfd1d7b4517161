// ToShiftJis and NormalizeTags: their fast paths and portable twins, held
// against each other and against the plain references on the same bytes, at
// every offset from a 16-byte boundary and at every length around the
// blocks the fast paths take (16 and 32 bytes). Where the SSE2 forms are not
// compiled, the portable forms are held against the references.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/simd.h"
#include "retrieval/euc_to_sjis.h"
#include "retrieval/markup.h"
#include "tests/support/placed_bytes.h"
#include "tests/support/random_bytes.h"
#include "tests/support/reference_text.h"

namespace {

using testing_support::PlacedBytes;
using testing_support::RandomBytes;

struct ConvertForm {
    const char* name;
    std::string (*convert)(std::string_view eucText);
};

const std::vector<ConvertForm>& ConvertForms() {
    static const std::vector<ConvertForm> forms = {
        {"portable", &euc_to_sjis_detail::ToShiftJisPortable},
#if RANKELLE_HAVE_SSE2
        {"sse2", &euc_to_sjis_detail::ToShiftJisSse2},
#endif
    };
    return forms;
}

struct NormalizeForm {
    const char* name;
    void (*normalize)(char* text, std::size_t size);
};

const std::vector<NormalizeForm>& NormalizeForms() {
    static const std::vector<NormalizeForm> forms = {
        {"portable", &markup_detail::NormalizeTagsPortable},
#if RANKELLE_HAVE_SSE2
        {"sse2", &markup_detail::NormalizeTagsSse2},
#endif
    };
    return forms;
}

// Long runs of 7-bit bytes or of two-byte characters, broken by 0x8E, lone
// lead bytes, trail bytes out of range and bytes copied unchanged.
const std::vector<std::vector<char>>& EucAlphabets() {
    static const std::vector<std::vector<char>> alphabets = {
        {'\xA4', '\xA2', '\xB1', '\xFE', '\xA1', '\xC5', '\xEC', '\xBE'},
        {'\xA4', '\xA2', '\xB1', '\xFE', '\xA1', 'a', '\x8E', '\xA0'},
        {'a', 'b', '<', '>', '\0', '\n', 'c', 'd', '\xA4'},
        {'\xA1', '\xFE', '\x8E', '\x8F', '\x80', '\xFF', '\xA0', 'a', '\xC8'},
    };
    return alphabets;
}

TEST(ToShiftJisTwins, AgreeAtEveryOffsetAndLength) {
    RandomBytes random(808);
    for (std::size_t round = 0; round < 4; ++round) {
        for (std::size_t length = 0; length <= 100; ++length) {
            for (std::size_t offset = 0; offset < 16; ++offset) {
                const auto& alphabet = EucAlphabets()[round];
                const PlacedBytes text(random.From(alphabet, length), offset);
                const std::string expected = reference::ToShiftJis(text.view());
                for (const ConvertForm& form : ConvertForms()) {
                    ASSERT_EQ(form.convert(text.view()), expected)
                        << form.name << ", round " << round << ", length " << length << ", offset "
                        << offset;
                }
            }
        }
    }
}

// Tags that open in one 32-byte block and close in a later one, brackets
// at every place of a block, letters of both cases and their neighbours.
TEST(NormalizeTagsTwins, AgreeAtEveryOffsetAndLength) {
    static const std::vector<std::vector<char>> alphabets = {
        {'<', '>', 'a', 'z', 'A', '`', '{', 'q', 'x', '\xA4', 'm', 'n'},
        {'<', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', '>', ' '},
        {'>', '>', '<', '<', 'a', '\0', '\xE1'},
    };
    RandomBytes random(909);
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t length = 0; length <= 200; ++length) {
            for (std::size_t offset = 0; offset < 16; ++offset) {
                const std::string bytes = random.From(alphabets[round], length);
                std::string expected = bytes;
                reference::NormalizeTags(expected);
                for (const NormalizeForm& form : NormalizeForms()) {
                    PlacedBytes text(bytes, offset);
                    form.normalize(text.data(), text.size());
                    ASSERT_EQ(text.view(), expected)
                        << form.name << ", round " << round << ", length " << length << ", offset "
                        << offset;
                }
            }
        }
    }
}

}  // namespace

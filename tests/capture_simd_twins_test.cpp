// The marks of a ranking table ('<', '>' and zero bytes, a bit per byte),
// built sixteen bytes at a time with SSE2 and eight at a time in portable
// C++: both against the marks set one byte at a time, at every offset from a
// 16-byte boundary and every length around 64-byte words, and each writing
// every word whatever it held before. Where the SSE2 form is not compiled,
// the portable form is held against the plain marks alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capture/marked_text.h"
#include "platform/simd.h"
#include "tests/support/placed_bytes.h"
#include "tests/support/random_bytes.h"
#include "tests/support/reference_text.h"

namespace {

using testing_support::PlacedBytes;
using testing_support::RandomBytes;

struct MarkForm {
    const char* name;
    void (*mark)(std::string_view text, std::uint64_t* lt, std::uint64_t* gt, std::uint64_t* zero);
};

const std::vector<MarkForm>& MarkForms() {
    static const std::vector<MarkForm> forms = {
        {"portable", &marked_text_detail::MarkBytesPortable},
#if RANKELLE_HAVE_SSE2
        {"sse2", &marked_text_detail::MarkBytesSse2},
#endif
    };
    return forms;
}

// Bit i % 64 of word i / 64 set where byte i is `c`.
std::vector<std::uint64_t> PlainMarks(std::string_view text, char c) {
    std::vector<std::uint64_t> words((text.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == c) words[i / 64] |= std::uint64_t{1} << (i % 64);
    }
    return words;
}

// Every length to past four words, at every offset, over arrays that held
// all ones or another pattern before: a word left unwritten, or a bit of an
// old value kept, differs from the plain marks. The word after the arrays
// must stay as it was.
TEST(MarkBytesTwins, WriteEveryWordAtEveryOffsetAndLength) {
    static const std::vector<std::vector<char>> alphabets = {
        {'<', '>', '\0', 'T', 'D', '/', '\x81', 'a'},
        {'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'a', '<'},
        {'<', '>', '<', '>', '\0', '\xBC', '\xBE', '\x3C'},
    };
    constexpr std::uint64_t kBefore[] = {~std::uint64_t{0}, 0xA5A5A5A55A5A5A5Au};
    RandomBytes random(2718);
    for (std::size_t round = 0; round < 3; ++round) {
        for (std::size_t length = 0; length <= 300; ++length) {
            const std::string bytes = random.From(alphabets[round], length);
            const std::vector<std::uint64_t> expected[] = {
                PlainMarks(bytes, '<'), PlainMarks(bytes, '>'), PlainMarks(bytes, '\0')};
            const std::size_t words = (length + 63) / 64;
            for (std::size_t offset = 0; offset < 16; ++offset) {
                const PlacedBytes text(bytes, offset);
                for (const MarkForm& form : MarkForms()) {
                    for (const std::uint64_t before : kBefore) {
                        std::vector<std::uint64_t> marks[3];
                        for (auto& m : marks) m.assign(words + 1, before);
                        form.mark(text.view(), marks[0].data(), marks[1].data(), marks[2].data());
                        for (std::size_t k = 0; k < 3; ++k) {
                            ASSERT_EQ(marks[k].back(), before)
                                << form.name << " wrote past its words, mask " << k << ", length "
                                << length;
                            marks[k].pop_back();
                            ASSERT_EQ(marks[k], expected[k])
                                << form.name << ", mask " << k << ", length " << length
                                << ", offset " << offset;
                        }
                    }
                }
            }
        }
    }
}

// A table marked where the heap last held other marks, all bits set: the
// searches still find what the plain search finds (an old zero-byte bit
// would end every search at once).
TEST(MarkedTextOnReusedMemory, FindsWhatThePlainSearchFinds) {
    std::string table;
    for (int row = 0; row < 6; ++row) {
        table += "<TR><TD>" + std::to_string(row + 1) + "</TD><TD>\x83\x5C\x83g</TD></TR>\n";
    }
    const std::size_t words = (table.size() + 63) / 64;
    for (int round = 0; round < 3; ++round) {
        {
            // Freed just before the marks are made: the allocator tends to
            // give the same block back.
            std::unique_ptr<std::uint64_t[]> old(new std::uint64_t[3 * words + 1]);
            std::memset(old.get(), 0xFF, (3 * words + 1) * sizeof(std::uint64_t));
        }
        const MarkedText marks(table);
        std::string_view rest(table);
        while (!rest.empty()) {
            ASSERT_EQ(marks.Find<"</TR>">(rest), reference::FindToken(rest, "</TR>"))
                << "from " << table.size() - rest.size();
            ASSERT_EQ(marks.Find<"<TD>">(rest), reference::FindToken(rest, "<TD>"));
            std::ptrdiff_t start = -2;
            std::ptrdiff_t end = -2;
            marks.FindPair<"<TR>", "</TR>", true>(rest, start, end);
            ASSERT_EQ(end, reference::FindToken(rest, "</TR>"));
            rest.remove_prefix(1);
        }
    }
    const MarkedText marks(table);
    EXPECT_EQ(marks.Find<"</TR>">(table), 27);
}

}  // namespace

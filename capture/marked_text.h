// The page parser's searches of one ranking table.
//
// A page's table is searched some five hundred times, each time for a short
// token from near where the last search ended. Every token the parser looks
// for in a table begins with '<' or ends with '>', so the places of the
// bytes '<', '>' and 0 are marked once, in bit masks, and each search looks
// only where its token can stand. The tokens are template arguments, so that
// each search is compiled for its token. The answers are those of
// platform::FindToken, and the cuts those of the text cursor.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "capture/text_cursor.h"
#include "platform/mbcs.h"
#include "platform/simd.h"

// A token as a template argument.
template <std::size_t N>
struct Token {
    static_assert(N > 1, "a token is never empty");
    static constexpr std::size_t kSize = N - 1;

    // Implicit, so that a string literal can be written as the argument.
    constexpr Token(const char (&text)[N]) : bytes{} {
        for (std::size_t i = 0; i < kSize; ++i) bytes[i] = text[i];
    }
    constexpr std::string_view View() const { return {bytes, kSize}; }

    char bytes[kSize];
};

class MarkedText {
  public:
    // Longer texts are not marked; they are searched the plain way.
    static constexpr std::size_t kMaxBytes = std::size_t{1} << 20;

    explicit MarkedText(std::string_view text);
    MarkedText(const MarkedText&) = delete;
    MarkedText& operator=(const MarkedText&) = delete;

    // platform::FindToken(part, T), for `part` a view into the text. Inlined:
    // each call site is a search for one token, short and often run.
    template <Token T>
    [[gnu::always_inline]] std::ptrdiff_t Find(std::string_view part) const;

    // Find<Start>(part) and Find<End>(part) in one walk over the '>' marks,
    // for two tokens that end with '>'. `end` is Find<End>'s answer; `start`
    // is Find<Start>'s where end > 0 (the only case in which a cut asks for
    // it), and -1 otherwise.
    // kSparseEnd: End's candidates are expected to be far apart (a row's
    // end among its cells' ends).
    template <Token Start, Token End, bool kSparseEnd = false>
    [[gnu::always_inline]] void FindPair(std::string_view part, std::ptrdiff_t& start,
                                         std::ptrdiff_t& end) const;

  private:
    template <Token Start, Token End, bool kSparseEnd>
    [[gnu::always_inline]] void FindBoth(std::string_view part, std::ptrdiff_t& start,
                                         std::ptrdiff_t& end) const;

    // The first zero byte in [from, to), or `to`.
    std::size_t ZeroStop(std::size_t from, std::size_t to) const;
    // The first zero byte of the part [from, to), or `to`: where its search stops.
    std::size_t Stop(std::size_t from, std::size_t to) const {
        return firstZero_ >= from ? std::min(firstZero_, to) : ZeroStop(from, to);
    }

    std::string_view text_;
    bool marked_ = false;
    std::size_t firstZero_ = 0;  // the first zero byte's position, or the size
    // Three masks of (size + 63) / 64 words: '<', '>' and zero bytes; bit
    // i % 64 of word i / 64 stands for position i.
    std::unique_ptr<std::uint64_t[]> bits_;
    const std::uint64_t* lt_ = nullptr;
    const std::uint64_t* gt_ = nullptr;
    const std::uint64_t* zero_ = nullptr;
};

// The text cursor's SkipPast-free subset on a view into a marked text: the
// remaining text and the fields are views into it.
class MarkedWindow {
  public:
    MarkedWindow(std::string_view text, const MarkedText& marks) : rest_(text), marks_(&marks) {}

    // CTextCursor::Extract(Start, End), the field as a view; `endPosition`
    // tells where End stood in the remaining text before the call (-1: absent).
    template <Token Start, Token End, bool kSparseEnd = false>
    std::string_view Extract(std::ptrdiff_t& endPosition) {
        cursor_rules::Cut cut;
        if constexpr (Start.bytes[Start.kSize - 1] == '>' && End.bytes[End.kSize - 1] == '>') {
            std::ptrdiff_t start = -1;
            std::ptrdiff_t end = -1;
            marks_->FindPair<Start, End, kSparseEnd>(rest_, start, end);
            cut = cursor_rules::ExtractCut(
                rest_, Start.kSize, End.kSize, [&] { return start; }, [&] { return end; });
        } else {
            cut = cursor_rules::ExtractCut(
                rest_, Start.kSize, End.kSize, [&] { return marks_->Find<Start>(rest_); },
                [&] { return marks_->Find<End>(rest_); });
        }
        rest_.remove_prefix(cut.drop);
        endPosition = cut.endPosition;
        return cut.field;
    }
    template <Token Start, Token End>
    std::string_view Extract() {
        std::ptrdiff_t endPosition = -1;
        return Extract<Start, End>(endPosition);
    }

    // Drops the first `count` bytes (all when there are fewer).
    void Drop(std::size_t count) {
        rest_.remove_prefix(
            cursor_rules::DropCount(static_cast<std::ptrdiff_t>(count), rest_.size()));
    }

    std::string_view Remaining() const { return rest_; }

  private:
    std::string_view rest_;
    const MarkedText* marks_;
};

// ---------------------------------------------------------------------------

namespace marked_text_detail {

// T's bytes [First, Last), little-endian in a word, for First..First + 7.
template <Token T, std::size_t First, std::size_t Count>
constexpr std::uint64_t Packed() {
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < Count; ++k) {
        word |= std::uint64_t{static_cast<unsigned char>(T.bytes[First + k])} << (8 * k);
    }
    return word;
}

// The eight bytes at p as a word whose lowest byte is p[0], on a processor
// of either byte order.
inline std::uint64_t Load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// Whether T's bytes [First, Last) stand at p + First.. (`p` a candidate's
// first byte, `end` the end of the text). Compared a word at a time: short
// tokens are read as one word where the text has room for it.
template <Token T, std::size_t First, std::size_t Last>
[[gnu::always_inline]] inline bool SameBytes(const char* p, const char* end) {
    constexpr std::size_t n = Last - First;
    if constexpr (n == 0) {
        return true;
    } else if constexpr (n <= 8) {
        constexpr std::uint64_t mask =
            n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
        if (end - (p + First) >= 8) [[likely]] {
            return (Load8(p + First) & mask) == Packed<T, First, n>();
        }
        for (std::size_t k = First; k < Last; ++k) {
            if (p[k] != T.bytes[k]) return false;
        }
        return true;
    } else {
        static_assert(n <= 16, "marked searches compare at most sixteen bytes");
        return Load8(p + First) == Packed<T, First, 8>() &&
               Load8(p + Last - 8) == Packed<T, Last - 8, 8>();
    }
}

// The marks of `text`: bit i % 64 of word i / 64 of `lt`, `gt` and `zero`
// is set where byte i is '<', '>' or a zero byte. Every one of the
// (text.size() + 63) / 64 words of each mask is written, whatever it held.
// Both forms are exposed for the tests: eight bytes at a time in any C++,
// and sixteen with SSE2, which MarkedText uses where it is compiled.
void MarkBytesPortable(std::string_view text, std::uint64_t* lt, std::uint64_t* gt,
                       std::uint64_t* zero);
#if RANKELLE_HAVE_SSE2
void MarkBytesSse2(std::string_view text, std::uint64_t* lt, std::uint64_t* gt,
                   std::uint64_t* zero);
#endif

// The marked positions of one mask from `lo` on, in increasing order; or
// those of one mask that have a mark of a second `shift` places before.
class Marks {
  public:
    // `words` holds at least `count` words, and `lo` lies in them.
    Marks(const std::uint64_t* words, std::size_t lo, std::size_t count)
        : words_(words), w_(lo / 64), end_(count) {
        bits_ = Word(w_) & (~std::uint64_t{0} << (lo % 64));
    }
    Marks(const std::uint64_t* words, const std::uint64_t* before, unsigned shift, std::size_t lo,
          std::size_t count)
        : words_(words), before_(before), shift_(shift), w_(lo / 64), end_(count) {
        bits_ = Word(w_) & (~std::uint64_t{0} << (lo % 64));
    }

    // The next marked position, or false when there is none.
    [[gnu::always_inline]] bool Next(std::size_t& q) {
        while (bits_ == 0) {
            if (++w_ >= end_) return false;
            bits_ = Word(w_);
        }
        q = w_ * 64 + static_cast<std::size_t>(__builtin_ctzll(bits_));
        bits_ &= bits_ - 1;
        return true;
    }

  private:
    std::uint64_t Word(std::size_t w) const {
        if (!before_) return words_[w];
        // Bit q of `before` moved up to q + shift (0 < shift < 64).
        const std::uint64_t moved =
            (before_[w] << shift_) | (w > 0 ? before_[w - 1] >> (64 - shift_) : 0);
        return words_[w] & moved;
    }

    const std::uint64_t* words_;
    const std::uint64_t* before_ = nullptr;
    unsigned shift_ = 0;
    std::size_t w_;
    std::size_t end_;
    std::uint64_t bits_ = 0;
};

}  // namespace marked_text_detail

template <Token T>
inline std::ptrdiff_t MarkedText::Find(std::string_view part) const {
    using namespace marked_text_detail;
    constexpr std::size_t m = T.kSize;
    constexpr bool endsGt = T.bytes[m - 1] == '>';
    constexpr bool startsLt = T.bytes[0] == '<';
    static_assert(m <= 17, "marked searches are for short tokens");
    if constexpr (!endsGt && !startsLt) {
        return platform::FindToken(part, T.View());
    } else {
        if (!marked_) return platform::FindToken(part, T.View());
        const char* const p = text_.data();
        const char* const textEnd = p + text_.size();
        const auto from = static_cast<std::size_t>(part.data() - p);
        // Only bytes before the part's first zero byte are searched (a token
        // holding a zero byte is never found: no candidate holds one).
        const std::size_t stop = Stop(from, from + part.size());
        if (stop < from + m) return -1;
        // Candidates: for a token that ends with '>', its last byte at a '>'
        // q in [from + m - 1, stop - 1]; otherwise its first byte at a '<' q
        // in [from, stop - m]. The other bytes are compared there.
        const std::size_t lo = endsGt ? from + m - 1 : from;
        const std::size_t hi = endsGt ? stop - 1 : stop - m;
        std::size_t known = from;
        Marks marks(endsGt ? gt_ : lt_, lo, hi / 64 + 1);
        for (std::size_t q; marks.Next(q) && q <= hi;) {
            if constexpr (endsGt) {
                const std::size_t c = q - (m - 1);
                if (SameBytes<T, 0, m - 1>(p + c, textEnd) &&
                    platform::IsCharacterStart(p, c, known)) {
                    return static_cast<std::ptrdiff_t>(c - from);
                }
            } else {
                if (SameBytes<T, 1, m>(p + q, textEnd) && platform::IsCharacterStart(p, q, known)) {
                    return static_cast<std::ptrdiff_t>(q - from);
                }
            }
        }
        return -1;
    }
}

template <Token Start, Token End, bool kSparseEnd>
inline void MarkedText::FindPair(std::string_view part, std::ptrdiff_t& start,
                                 std::ptrdiff_t& end) const {
    FindBoth<Start, End, kSparseEnd>(part, start, end);
    if (end <= 0) start = -1;
}

// FindPair, but with `start` as far as the walk found it where end <= 0.
template <Token Start, Token End, bool kSparseEnd>
inline void MarkedText::FindBoth(std::string_view part, std::ptrdiff_t& start,
                                 std::ptrdiff_t& end) const {
    using namespace marked_text_detail;
    constexpr std::size_t ms = Start.kSize;
    constexpr std::size_t me = End.kSize;
    static_assert(Start.bytes[ms - 1] == '>' && End.bytes[me - 1] == '>', "both end with '>'");
    start = -1;
    end = -1;
    if (!marked_) {
        end = platform::FindToken(part, End.View());
        if (end > 0) start = platform::FindToken(part, Start.View());
        return;
    }
    const char* const p = text_.data();
    const char* const textEnd = p + text_.size();
    const auto from = static_cast<std::size_t>(part.data() - p);
    const std::size_t stop = Stop(from, from + part.size());
    if (stop < from + me) return;  // End cannot stand there: no start is asked for
    // Every '>' from the first at which either token can end, in order: both
    // tokens' candidates come in increasing order, each with its own walk of
    // character starts. Once Start is found, only End's candidates are left:
    // where End begins with '<', the '>' with a '<' m - 1 places before.
    constexpr std::size_t shortest = ms < me ? ms : me;
    const std::size_t hi = stop - 1;
    std::size_t knownStart = from;
    std::size_t knownEnd = from;
    bool startFound = false;
    Marks marks(gt_, from + shortest - 1, hi / 64 + 1);
    for (std::size_t q; !startFound && marks.Next(q) && q <= hi;) {
        if (!startFound && q + 1 >= from + ms) {
            const std::size_t c = q - (ms - 1);
            if (SameBytes<Start, 0, ms - 1>(p + c, textEnd) &&
                platform::IsCharacterStart(p, c, knownStart)) {
                start = static_cast<std::ptrdiff_t>(c - from);
                startFound = true;
            }
        }
        if (q + 1 >= from + me) {
            const std::size_t c = q - (me - 1);
            if (SameBytes<End, 0, me - 1>(p + c, textEnd) &&
                platform::IsCharacterStart(p, c, knownEnd)) {
                end = static_cast<std::ptrdiff_t>(c - from);
                // Start's first place is further on, or nowhere: rare,
                // looked for alone.
                if (end > 0 && !startFound) start = Find<Start>(part);
                return;
            }
        }
    }
    if (!startFound) return;  // End is nowhere
    // End alone, on from the '>' after Start's. Where End begins with '<',
    // a candidate without a '<' in its place is passed over: one bit test
    // for each, or, where the caller expects many (kSparseEnd), masks that
    // leave them out a word at a time.
    const std::size_t next = from + static_cast<std::size_t>(start) + ms;
    if constexpr (kSparseEnd && End.bytes[0] == '<' && me > 1) {
        if (next > hi) return;
        marks = Marks(gt_, lt_, me - 1, next, hi / 64 + 1);
    }
    for (std::size_t q; marks.Next(q) && q <= hi;) {
        if (q + 1 < from + me) continue;
        const std::size_t c = q - (me - 1);
        if constexpr (End.bytes[0] == '<') {
            if (!kSparseEnd && !((lt_[c / 64] >> (c % 64)) & 1)) continue;
        }
        if (SameBytes<End, 0, me - 1>(p + c, textEnd) &&
            platform::IsCharacterStart(p, c, knownEnd)) {
            end = static_cast<std::ptrdiff_t>(c - from);
            return;
        }
    }
}

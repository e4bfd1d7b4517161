#include "capture/marked_text.h"

#include <algorithm>

#include "platform/simd.h"

#if RANKELLE_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace marked_text_detail {

namespace {

// One word of each mask, built in registers and written once.
struct Word {
    std::uint64_t lt = 0;
    std::uint64_t gt = 0;
    std::uint64_t zero = 0;

    // Bytes [from, to) of the text at p, which lie in the word of `from`.
    void AddBytes(const char* p, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << (i % 64);
            if (p[i] == '<') lt |= bit;
            if (p[i] == '>') gt |= bit;
            if (p[i] == '\0') zero |= bit;
        }
    }

    void Store(std::size_t w, std::uint64_t* lts, std::uint64_t* gts, std::uint64_t* zeros) const {
        lts[w] = lt;
        gts[w] = gt;
        zeros[w] = zero;
    }
};

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
constexpr std::uint64_t kHigh = 0x8080808080808080u;

// Bit k set where byte k of `x` (k = 0 the lowest) is zero. Exact: no byte's
// sum carries into the next, so a zero byte is never reported by its
// neighbour. The multiplication gathers the eight high bits into the top
// byte, byte k's bit at 56 + k, every other product landing elsewhere.
inline std::uint64_t ZeroBytes(std::uint64_t x) {
    const std::uint64_t highs = ~(((x & kLow7) + kLow7) | x) & kHigh;
    return ((highs >> 7) * 0x0102040810204080u) >> 56;
}

// Eight bytes from i on, into their eight bits of the word.
inline void AddEight(Word& word, const char* p, std::size_t i) {
    const std::uint64_t v = Load8(p + i);
    const unsigned shift = i % 64;
    word.lt |= ZeroBytes(v ^ (kOnes * '<')) << shift;
    word.gt |= ZeroBytes(v ^ (kOnes * '>')) << shift;
    word.zero |= ZeroBytes(v) << shift;
}

}  // namespace

void MarkBytesPortable(std::string_view text, std::uint64_t* lt, std::uint64_t* gt,
                       std::uint64_t* zero) {
    const char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
    // Whole words, eight bytes at a time.
    for (; i + 64 <= n; i += 64) {
        Word word;
        for (std::size_t k = 0; k < 64; k += 8) AddEight(word, p, i + k);
        word.Store(i / 64, lt, gt, zero);
    }
    if (i == n) return;
    // The last, partial word.
    Word word;
    for (; i + 8 <= n; i += 8) AddEight(word, p, i);
    word.AddBytes(p, i, n);
    word.Store(n / 64, lt, gt, zero);
}

#if RANKELLE_HAVE_SSE2

void MarkBytesSse2(std::string_view text, std::uint64_t* lt, std::uint64_t* gt,
                   std::uint64_t* zero) {
    const char* const p = text.data();
    const std::size_t n = text.size();
    const __m128i lts = _mm_set1_epi8('<');
    const __m128i gts = _mm_set1_epi8('>');
    const __m128i zeros = _mm_setzero_si128();
    auto mask = [](__m128i v, __m128i c) {
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))};
    };
    // Sixteen bytes from i on, into their sixteen bits of the word.
    auto addSixteen = [&](Word& word, std::size_t i) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const unsigned shift = i % 64;
        word.lt |= mask(v, lts) << shift;
        word.gt |= mask(v, gts) << shift;
        word.zero |= mask(v, zeros) << shift;
    };
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        Word word;
        for (std::size_t k = 0; k < 64; k += 16) addSixteen(word, i + k);
        word.Store(i / 64, lt, gt, zero);
    }
    if (i == n) return;
    Word word;
    for (; i + 16 <= n; i += 16) addSixteen(word, i);
    word.AddBytes(p, i, n);
    word.Store(n / 64, lt, gt, zero);
}

#endif

}  // namespace marked_text_detail

MarkedText::MarkedText(std::string_view text) : text_(text) {
    const std::size_t n = text.size();
    firstZero_ = n;
    if (n > kMaxBytes) return;
    marked_ = true;
    const std::size_t words = (n + 63) / 64;
    // Every word is written by the marking, once: nothing to clear first.
    bits_.reset(new std::uint64_t[3 * words + 1]);
    std::uint64_t* const lt = bits_.get();
    std::uint64_t* const gt = lt + words;
    std::uint64_t* const zero = gt + words;
    lt_ = lt;
    gt_ = gt;
    zero_ = zero;
#if RANKELLE_HAVE_SSE2
    marked_text_detail::MarkBytesSse2(text, lt, gt, zero);
#else
    marked_text_detail::MarkBytesPortable(text, lt, gt, zero);
#endif
    for (std::size_t w = 0; w < words; ++w) {
        if (zero[w]) {
            firstZero_ = w * 64 + static_cast<std::size_t>(__builtin_ctzll(zero[w]));
            break;
        }
    }
}

std::size_t MarkedText::ZeroStop(std::size_t from, std::size_t to) const {
    if (to <= from) return to;
    std::size_t q = to;
    marked_text_detail::Marks zeros(zero_, from, (to - 1) / 64 + 1);
    return zeros.Next(q) ? std::min(q, to) : to;
}

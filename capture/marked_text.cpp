#include "capture/marked_text.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

MarkedText::MarkedText(std::string_view text) : text_(text) {
    const std::size_t n = text.size();
    firstZero_ = n;
    if (n > kMaxBytes) return;
    marked_ = true;
    const std::size_t words = (n + 63) / 64;
    // Whole words are written once each below; only a last, partial word
    // is filled bit by bit, so it alone starts from nothing.
    bits_.reset(new std::uint64_t[3 * words + 1]);
    std::uint64_t* const lt = bits_.get();
    std::uint64_t* const gt = lt + words;
    std::uint64_t* const zero = gt + words;
    lt_ = lt;
    gt_ = gt;
    zero_ = zero;
    if (n % 64 != 0) lt[words - 1] = gt[words - 1] = zero[words - 1] = 0;
    const char* const p = text.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time, four to a word, while the text lasts; the rest
    // byte by byte.
    const __m128i lts = _mm_set1_epi8('<');
    const __m128i gts = _mm_set1_epi8('>');
    const __m128i zeros = _mm_setzero_si128();
    auto mask = [](__m128i v, __m128i c) {
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))};
    };
    for (; i + 64 <= n; i += 64) {
        std::uint64_t l = 0;
        std::uint64_t g = 0;
        std::uint64_t z = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16 * k));
            l |= mask(v, lts) << (16 * k);
            g |= mask(v, gts) << (16 * k);
            z |= mask(v, zeros) << (16 * k);
        }
        lt[i / 64] = l;
        gt[i / 64] = g;
        zero[i / 64] = z;
    }
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        lt[i / 64] |= mask(v, lts) << (i % 64);
        gt[i / 64] |= mask(v, gts) << (i % 64);
        zero[i / 64] |= mask(v, zeros) << (i % 64);
    }
#endif
    for (; i < n; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (p[i] == '<') lt[i / 64] |= bit;
        if (p[i] == '>') gt[i / 64] |= bit;
        if (p[i] == '\0') zero[i / 64] |= bit;
    }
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

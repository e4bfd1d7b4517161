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
    bits_.assign(3 * words + 1, 0);
    std::uint64_t* const lt = bits_.data();
    std::uint64_t* const gt = lt + words;
    std::uint64_t* const zero = gt + words;
    lt_ = lt;
    gt_ = gt;
    zero_ = zero;
    const char* const p = text.data();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time while the text lasts; the rest byte by byte.
    const __m128i lts = _mm_set1_epi8('<');
    const __m128i gts = _mm_set1_epi8('>');
    const __m128i zeros = _mm_setzero_si128();
    auto mask = [](__m128i v, __m128i c) {
        return std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, c)))};
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const std::size_t w = i / 64;
        const unsigned at = i % 64;
        lt[w] |= mask(v, lts) << at;
        gt[w] |= mask(v, gts) << at;
        zero[w] |= mask(v, zeros) << at;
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

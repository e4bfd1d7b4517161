#include "retrieval/euc_to_sjis.h"

#include <cstddef>
#include <cstring>

#include "platform/simd.h"

#if RANKELLE_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace {

// JIS X 0208 row/cell (each 0x21..0x7E) to the Shift_JIS pair.
inline char* PutJisPair(char* out, unsigned j1, unsigned j2) {
    unsigned second;
    if (j1 & 1) {
        second = j2 + (j2 <= 0x5F ? 0x1F : 0x20);
    } else {
        second = j2 + 0x7E;
    }
    unsigned first = ((j1 - 0x21) >> 1) + 0x81;
    if (first > 0x9F) first += 0x40;
    out[0] = static_cast<char>(first);
    out[1] = static_cast<char>(second);
    return out + 2;
}

// Copies the run of 7-bit bytes at the start of [in, in + n) to `out` and
// returns its length, eight bytes at a time: a set high bit in any of them
// stops the run.
inline std::size_t CopySevenBitRunPortable(const char* in, std::size_t n, char* out) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        unsigned long long word;
        std::memcpy(&word, in + i, 8);
        if (word & 0x8080808080808080ull) break;
        std::memcpy(out + i, &word, 8);
    }
    for (; i < n && static_cast<unsigned char>(in[i]) < 0x80; ++i) out[i] = in[i];
    return i;
}

#if RANKELLE_HAVE_SSE2

// The same, sixteen bytes at a time. Where sixteen bytes are left, they are
// copied whole before they are looked at: `out` never runs ahead of `in`, so
// the bytes past the run are written again later, and the buffer holds them.
inline std::size_t CopySevenBitRunSse2(const char* in, std::size_t n, char* out) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), block);
        const int high = _mm_movemask_epi8(block);
        if (high) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
    for (; i < n && static_cast<unsigned char>(in[i]) < 0x80; ++i) out[i] = in[i];
    return i;
}

#endif

#if RANKELLE_HAVE_SSE2

// Converts the longest run of whole JIS X 0208 pairs (both bytes 0xA1..0xFE)
// among the sixteen bytes at `in`, which starts at a pair's first byte, and
// returns its length in bytes (even, possibly 0). Sixteen bytes are written
// to `out`; those past the run are written again later (see above).
inline std::size_t ConvertJisPairs(const char* in, char* out) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    // 0xA1..0xFE moved to 0x00..0x5D, then checked as unsigned bytes.
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(0xA1)));
    const __m128i limit = _mm_set1_epi8(0x5D);
    const auto valid = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(offset, limit), limit)));
    const std::size_t length = static_cast<std::size_t>(__builtin_ctz(~valid)) & ~std::size_t{1};
    if (length == 0) return 0;
    // Row (j1) and cell (j2) in 16-bit lanes, as in PutJisPair.
    const __m128i j1 = _mm_sub_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_set1_epi16(0x80));
    const __m128i j2 = _mm_sub_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x80));
    __m128i first = _mm_add_epi16(_mm_srli_epi16(_mm_sub_epi16(j1, _mm_set1_epi16(0x21)), 1),
                                  _mm_set1_epi16(0x81));
    first = _mm_add_epi16(
        first, _mm_and_si128(_mm_cmpgt_epi16(first, _mm_set1_epi16(0x9F)), _mm_set1_epi16(0x40)));
    const __m128i odd = _mm_cmpeq_epi16(_mm_and_si128(j1, _mm_set1_epi16(1)), _mm_set1_epi16(1));
    const __m128i secondOdd = _mm_sub_epi16(
        _mm_add_epi16(j2, _mm_set1_epi16(0x20)),
        _mm_andnot_si128(_mm_cmpgt_epi16(j2, _mm_set1_epi16(0x5F)), _mm_set1_epi16(1)));
    const __m128i secondEven = _mm_add_epi16(j2, _mm_set1_epi16(0x7E));
    const __m128i second =
        _mm_or_si128(_mm_and_si128(odd, secondOdd), _mm_andnot_si128(odd, secondEven));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_or_si128(first, _mm_slli_epi16(second, 8)));
    return length;
}

#endif

// The run copy of either form.
template <bool kSse2>
inline std::size_t CopySevenBitRun(const char* in, std::size_t n, char* out) {
#if RANKELLE_HAVE_SSE2
    if constexpr (kSse2) return CopySevenBitRunSse2(in, n, out);
#endif
    return CopySevenBitRunPortable(in, n, out);
}

// One pass over the input. A byte that needs a follower but stands last is
// followed by 0x00, as if the text ended in a zero byte. Pairs whose second
// byte is not 0xA1..0xFE have no Shift_JIS form and become 0x00 0x00. Runs
// of 7-bit bytes, most of a page, are copied as they are, and with SSE2 runs
// of two-byte characters are converted many at a time.
template <bool kSse2>
std::string Convert(std::string_view eucText) {
    const std::size_t n = eucText.size();
    const char* const in = eucText.data();
    // The result is never longer than the input plus the two bytes a dangling
    // lead byte can add, and up to the end it never runs ahead of the input.
    std::string out(n + 2, '\0');
    char* o = out.data();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t run = CopySevenBitRun<kSse2>(in + i, n - i, o);
        o += run;
        i += run;
        // Bytes with the high bit set, up to the next 7-bit byte.
        while (i < n) {
            const auto b = static_cast<unsigned char>(in[i]);
            if (b < 0x80) break;
#if RANKELLE_HAVE_SSE2
            if constexpr (kSse2) {
                if (i + 16 <= n) {
                    const std::size_t pairs = ConvertJisPairs(in + i, o);
                    i += pairs;
                    o += pairs;
                    if (pairs != 0) continue;
                }
            }
#endif
            if (b == 0x8E) {
                ++i;
                *o++ = i < n ? in[i] : '\0';
            } else if (b >= 0xA1 && b <= 0xFE) {
                ++i;
                const auto t = i < n ? static_cast<unsigned char>(in[i]) : 0u;
                if (t >= 0xA1 && t <= 0xFE) {
                    o = PutJisPair(o, b ^ 0x80u, t ^ 0x80u);
                } else {
                    *o++ = '\0';
                    *o++ = '\0';
                }
            } else {
                *o++ = static_cast<char>(b);
            }
            ++i;
        }
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace

namespace euc_to_sjis_detail {

std::string ToShiftJisPortable(std::string_view eucText) { return Convert<false>(eucText); }

#if RANKELLE_HAVE_SSE2
std::string ToShiftJisSse2(std::string_view eucText) { return Convert<true>(eucText); }
#endif

}  // namespace euc_to_sjis_detail

std::string ToShiftJis(std::string_view eucText) {
#if RANKELLE_HAVE_SSE2
    return euc_to_sjis_detail::ToShiftJisSse2(eucText);
#else
    return euc_to_sjis_detail::ToShiftJisPortable(eucText);
#endif
}

#include "retrieval/euc_to_sjis.h"

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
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

// Length of the run of 7-bit bytes at the start of [p, p + n).
inline std::size_t SevenBitRun(const char* p, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const int high =
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        if (high) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
    }
#else
    // Eight bytes at a time: a set high bit in any of them stops the run.
    for (; i + 8 <= n; i += 8) {
        unsigned long long word;
        std::memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
#endif
    while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
    return i;
}

}  // namespace

// One pass over the input. A byte that needs a follower but stands last is
// followed by 0x00, as if the text ended in a zero byte. Pairs whose second
// byte is not 0xA1..0xFE have no Shift_JIS form and become 0x00 0x00. Runs
// of 7-bit bytes, most of a page, are copied as they are, many at a time.
std::string ToShiftJis(std::string_view eucText) {
    const std::size_t n = eucText.size();
    const char* const in = eucText.data();
    // The result is never longer than the input plus the two bytes a dangling
    // lead byte can add, and up to the end it never runs ahead of the input.
    std::string out(n + 2, '\0');
    char* o = out.data();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t run = SevenBitRun(in + i, n - i);
        std::memcpy(o, in + i, run);
        o += run;
        i += run;
        // Bytes with the high bit set, up to the next 7-bit byte.
        while (i < n) {
            const auto b = static_cast<unsigned char>(in[i]);
            if (b < 0x80) break;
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

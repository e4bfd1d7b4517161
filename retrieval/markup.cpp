#include "retrieval/markup.h"

#include <cstddef>
#include <cstdint>

#include "platform/simd.h"

#if RANKELLE_HAVE_SSE2
#include <emmintrin.h>
#endif

// One pass, one state: outside a tag we look for '<', inside for '>'. Only
// lower-case ASCII letters inside a tag change; the length never changes.
// Safe on EUC-JP text, whose multi-byte characters have every high bit set.
//
// The state at a byte is "inside" exactly when the last '<' or '>' before it
// is a '<' (a '<' inside a tag and a '>' outside change nothing, so of a run
// of equal brackets only the first counts). With SSE2 that is worked out for
// 32 bytes at once by one addition: adding the '<' bits to a mask that has
// every bit set except at '>' carries from each '<' up to the next '>', and
// the carries are the inside positions.

namespace {

void NormalizeBytes(char* p, std::size_t n, bool& inside) {
    for (std::size_t i = 0; i < n; ++i) {
        char& c = p[i];
        if (c == (inside ? '>' : '<')) {
            inside = !inside;
        } else if (inside && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 0x20);
        }
    }
}

#if RANKELLE_HAVE_SSE2

// 0xFF in each of eight bytes whose bit is set in the index.
constexpr struct ByteMasks {
    std::uint64_t of[256];
    constexpr ByteMasks() : of() {
        for (unsigned bits = 0; bits < 256; ++bits) {
            for (unsigned k = 0; k < 8; ++k) {
                if (bits >> k & 1) of[bits] |= std::uint64_t{0xFF} << (8 * k);
            }
        }
    }
} kByteMasks;

// 0xFF in each byte whose bit is set in the low 16 bits of `bits`.
inline __m128i ExpandBits(unsigned bits) {
    return _mm_set_epi64x(static_cast<long long>(kByteMasks.of[bits >> 8 & 0xFF]),
                          static_cast<long long>(kByteMasks.of[bits & 0xFF]));
}

struct Masks {
    unsigned open;   // '<'
    unsigned close;  // '>'
    unsigned lower;  // 'a'..'z'
};

inline Masks MasksOf(__m128i v) {
    const __m128i lower = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(v, _mm_set1_epi8('z' + 1)));
    return {static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')))),
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')))),
            static_cast<unsigned>(_mm_movemask_epi8(lower))};
}

inline void UpperCase(char* p, unsigned bits) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    v = _mm_sub_epi8(v, _mm_and_si128(ExpandBits(bits), _mm_set1_epi8(0x20)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

#endif

}  // namespace

namespace markup_detail {

void NormalizeTagsPortable(char* text, std::size_t size) {
    bool inside = false;
    NormalizeBytes(text, size, inside);
}

#if RANKELLE_HAVE_SSE2

void NormalizeTagsSse2(char* text, std::size_t size) {
    char* const p = text;
    const std::size_t n = size;
    std::size_t i = 0;
    std::uint64_t carry = 0;  // 1 while inside a tag
    for (; i + 32 <= n; i += 32) {
        const Masks lo = MasksOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
        const Masks hi = MasksOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16)));
        const std::uint64_t open = lo.open | std::uint64_t{hi.open} << 16;
        const std::uint64_t close = lo.close | std::uint64_t{hi.close} << 16;
        const std::uint64_t notClose = ~close & 0xFFFFFFFFu;
        // Carries into each bit: set from just after a '<' (or from the start
        // when inside already) up to and including the next '>'.
        const std::uint64_t insideBits = (notClose + open + carry) ^ notClose ^ open;
        carry = insideBits >> 32;
        const std::uint64_t change = insideBits & (lo.lower | std::uint64_t{hi.lower} << 16);
        if (change & 0xFFFF) UpperCase(p + i, static_cast<unsigned>(change & 0xFFFF));
        if (change >> 16) UpperCase(p + i + 16, static_cast<unsigned>(change >> 16 & 0xFFFF));
    }
    bool inside = carry != 0;
    NormalizeBytes(p + i, n - i, inside);
}

#endif

}  // namespace markup_detail

void NormalizeTags(std::string& text) {
#if RANKELLE_HAVE_SSE2
    markup_detail::NormalizeTagsSse2(text.data(), text.size());
#else
    markup_detail::NormalizeTagsPortable(text.data(), text.size());
#endif
}

#include "platform/mbcs.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/simd.h"

#if RANKELLE_HAVE_SSE2
#include <emmintrin.h>
#endif

namespace platform {

std::string_view UpToZero(std::string_view text) {
    const auto zero = text.find('\0');
    return zero == std::string_view::npos ? text : text.substr(0, zero);
}

namespace {

// Candidate positions are where the token's first and last bytes both sit;
// the bytes between are compared only there.
struct TokenMatch {
    const char* p;
    std::string_view token;

    bool Matches(std::size_t i) const {
        const std::size_t m = token.size();
        if (m > 16) return std::memcmp(p + i + 1, token.data() + 1, m - 2) == 0;
        // Short tokens, the common case: cheaper than a call.
        for (std::size_t k = 1; k + 1 < m; ++k) {
            if (p[i + k] != token[k]) return false;
        }
        return true;
    }
};

// An empty token, or one holding a zero byte (it could only match across the
// first zero byte), is never found. Tokens are short: a plain loop.
inline bool UsableToken(std::string_view token) {
    for (const char c : token) {
        if (c == '\0') return false;
    }
    return !token.empty();
}

#if RANKELLE_HAVE_SSE2
// The byte in all sixteen lanes, built from a 32-bit value (a byte spilled
// and reloaded wider stalls the load).
inline __m128i Broadcast(char c) {
    return _mm_set1_epi32(static_cast<int>(0x01010101u * static_cast<unsigned char>(c)));
}
#endif

}  // namespace

namespace detail {

std::ptrdiff_t FindTokenPortable(std::string_view text, std::string_view token) {
    if (!UsableToken(token)) return -1;
    const std::size_t n = text.size();
    const std::size_t m = token.size();
    if (m > n) return -1;
    const char* const p = text.data();
    const char first = token.front();
    const char last = token.back();
    const TokenMatch match{p, token};
    std::size_t known = 0;  // a character start, for IsCharacterStart
    // Windows of candidate positions: each is looked through for a zero byte
    // (nothing at or after one counts), then for the token's first byte.
    constexpr std::size_t kWindow = 4096;
    const std::size_t end = n - m + 1;  // candidates lie in [0, end)
    for (std::size_t i = 0; i < end;) {
        const std::size_t windowEnd = std::min(end, i + kWindow);
        const auto* zero = static_cast<const char*>(std::memchr(p + i, 0, windowEnd - i));
        const std::size_t stop = zero ? static_cast<std::size_t>(zero - p) : windowEnd;
        for (std::size_t j = i; j < stop;) {
            const auto* hit = static_cast<const char*>(std::memchr(p + j, first, stop - j));
            if (!hit) break;
            const auto c = static_cast<std::size_t>(hit - p);
            if (p[c + m - 1] == last && match.Matches(c) && IsCharacterStart(p, c, known)) {
                return static_cast<std::ptrdiff_t>(c);
            }
            j = c + 1;
        }
        if (zero) return -1;
        i = windowEnd;
    }
    return -1;
}

#if RANKELLE_HAVE_SSE2

std::ptrdiff_t FindTokenSse2(std::string_view text, std::string_view token) {
    if (!UsableToken(token)) return -1;
    const std::size_t n = text.size();
    const std::size_t m = token.size();
    if (m > n) return -1;
    const char* const p = text.data();
    const char first = token.front();
    const char last = token.back();
    const TokenMatch match{p, token};
    std::size_t known = 0;              // a character start, for IsCharacterStart
    const std::size_t end = n - m + 1;  // candidates lie in [0, end)

    // Bits of the 16 positions from i: candidates, and zero bytes (only the
    // bytes at the positions themselves matter: a match holds no zero byte).
    const __m128i firsts = Broadcast(first);
    const __m128i lasts = Broadcast(last);
    const __m128i zeros = _mm_setzero_si128();
    auto masks = [&](std::size_t i, unsigned& candidates, unsigned& zero) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1));
        candidates = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(head, firsts), _mm_cmpeq_epi8(tail, lasts))));
        zero = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, zeros)));
    };
    // Candidates below the first zero byte, in order; -2 when none matches.
    auto check = [&](std::size_t i, std::uint64_t candidates,
                     std::uint64_t zero) -> std::ptrdiff_t {
        if (zero) candidates &= (zero & (~zero + 1)) - 1;
        while (candidates) {
            const std::size_t c = i + static_cast<std::size_t>(__builtin_ctzll(candidates));
            if (match.Matches(c) && IsCharacterStart(p, c, known))
                return static_cast<std::ptrdiff_t>(c);
            candidates &= candidates - 1;
        }
        return zero ? -1 : -2;
    };

    // Nonzero where a position of the 16 from i is a candidate or a zero byte.
    auto any = [&](std::size_t i) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1));
        return _mm_or_si128(
            _mm_and_si128(_mm_cmpeq_epi8(head, firsts), _mm_cmpeq_epi8(tail, lasts)),
            _mm_cmpeq_epi8(head, zeros));
    };

    std::size_t i = 0;
    // 64 positions at a time while every load stays in the text; most
    // blocks hold neither a candidate nor a zero byte and cost one test.
    for (; i + 64 <= end; i += 64) {
        const __m128i hits =
            _mm_or_si128(_mm_or_si128(any(i), any(i + 16)), _mm_or_si128(any(i + 32), any(i + 48)));
        if (_mm_movemask_epi8(hits) == 0) continue;
        std::uint64_t candidates = 0;
        std::uint64_t zero = 0;
        for (unsigned k = 0; k < 4; ++k) {
            unsigned c, z;
            masks(i + std::size_t{16} * k, c, z);
            candidates |= std::uint64_t{c} << (16 * k);
            zero |= std::uint64_t{z} << (16 * k);
        }
        const std::ptrdiff_t found = check(i, candidates, zero);
        if (found != -2) return found;
    }
    for (; i + 16 <= end; i += 16) {
        unsigned c0, z0;
        masks(i, c0, z0);
        if ((c0 | z0) == 0) continue;
        const std::ptrdiff_t found = check(i, c0, z0);
        if (found != -2) return found;
    }
    for (; i < end; ++i) {
        if (p[i] == '\0') return -1;
        if (p[i] == first && p[i + m - 1] == last && match.Matches(i) &&
            IsCharacterStart(p, i, known)) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

#endif

}  // namespace detail

std::ptrdiff_t FindToken(std::string_view text, std::string_view token) {
#if RANKELLE_HAVE_SSE2
    return detail::FindTokenSse2(text, token);
#else
    return detail::FindTokenPortable(text, token);
#endif
}

namespace {

// An iconv descriptor kept for the life of a thread: opening one loads the
// converter module, which would dominate a capture's many short name
// conversions. iconv_t may not be shared between threads, hence thread_local.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// One conversion. Input bytes that do not convert are copied unchanged; with
// `questionForUnmappable`, a valid UTF-8 character that has no counterpart
// becomes '?'. ASCII is the same in both encodings (CP932 keeps 0x5C as the
// backslash) and is returned as it is.
std::string Convert(const Converter& converter, std::string_view in, bool questionForUnmappable) {
    if (IsAscii(in) || !converter.ok()) return std::string(in);
    std::string out;
    iconv_t cd = converter.get();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    out.reserve(in.size() * 3 / 2 + 8);
    char buffer[4096];
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (rc != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: the byte at src does not start a convertible
        // character. Keep it (or a '?' when it is a valid character without a
        // counterpart) and go on with the next byte.
        if (questionForUnmappable && errno == EILSEQ && static_cast<unsigned char>(*src) >= 0x80) {
            // In UTF-8 input, a valid multi-byte character that CP932 lacks:
            // skip its whole sequence and write '?'.
            const unsigned char lead = static_cast<unsigned char>(*src);
            std::size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            bool valid = len > 1 && len <= srcLeft;
            for (std::size_t k = 1; valid && k < len; ++k) {
                valid = (static_cast<unsigned char>(src[k]) & 0xC0) == 0x80;
            }
            if (valid) {
                out.push_back('?');
                src += len;
                srcLeft -= len;
                continue;
            }
        }
        out.push_back(*src);
        ++src;
        --srcLeft;
    }
    return out;
}

}  // namespace

std::string ToUtf8(std::string_view cp932) {
    thread_local const Converter converter("UTF-8", "CP932");
    return Convert(converter, cp932, false);
}

std::string FromUtf8(std::string_view utf8) {
    thread_local const Converter converter("CP932", "UTF-8");
    return Convert(converter, utf8, true);
}

std::string EscapeForMessage(std::string_view utf8) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(utf8.size());
    auto escape = [&](unsigned char b) {
        out += "\\x";
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F) {
                escape(lead);
            } else {
                out += static_cast<char>(lead);
            }
            ++i;
            continue;
        }
        // The length a valid lead byte announces, and the smallest value its
        // sequence may stand for (no overlong forms, no surrogates).
        const std::size_t len = lead >= 0xC2 && lead <= 0xDF   ? 2
                                : lead >= 0xE0 && lead <= 0xEF ? 3
                                : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                               : 0;
        bool valid = len > 0 && i + len <= utf8.size();
        std::uint32_t value = len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; valid && k < len; ++k) {
            const auto b = static_cast<unsigned char>(utf8[i + k]);
            valid = (b & 0xC0) == 0x80;
            value = (value << 6) | (b & 0x3F);
        }
        if (valid) {
            valid = (len != 3 || (value >= 0x800 && (value < 0xD800 || value > 0xDFFF))) &&
                    (len != 4 || (value >= 0x10000 && value <= 0x10FFFF));
        }
        if (!valid) {
            escape(lead);
            ++i;
            continue;
        }
        out.append(utf8.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace platform

// Code page 932 (Shift_JIS) helpers: the character rules the program's texts
// follow, and conversion to and from UTF-8 at the edges of the system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/simd.h"

namespace platform {

// True when the byte opens a two-byte Shift_JIS character (0x81..0x9F, 0xE0..0xFC).
constexpr bool IsLeadByte(unsigned char b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// True when every byte is below 0x80: such a text is the same in code page
// 932 and in UTF-8 (code page 932 keeps 0x5C as the backslash).
constexpr bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Whether position `c` of the text at `p` starts a Shift_JIS character, the
// rule by which a search matches whole characters only, decided without
// walking from the start of the text. The byte before a run of lead-range
// bytes always ends a character (a single byte, or the trail of a pair), so
// the run starts at a character boundary and pairs up from there: the
// position after the run starts a character iff the run has even length.
// `known` (at most `c`) is a position known to start a character; runs are
// not followed back past it. The positions of one search are asked in
// increasing order and `known` moves along, so that its walks read each
// byte at most once. Inlined: searches ask it in their inner loops.
[[gnu::always_inline]] inline bool IsCharacterStart(const char* p, std::size_t c,
                                                    std::size_t& known) {
    std::size_t j = c;
    while (j > known && IsLeadByte(static_cast<unsigned char>(p[j - 1]))) --j;
    const bool start = (c - j) % 2 == 0;
    // Either c starts a character, or it is a trail byte and c + 1 does.
    known = start ? c : c + 1;
    return start;
}

// Position of the first occurrence of `token` in `text`, or -1 when absent.
// The search steps through `text` by Shift_JIS characters (a token never
// matches at the second byte of a two-byte character) and looks only at the
// bytes before the first zero byte. An empty token is absent.
std::ptrdiff_t FindToken(std::string_view text, std::string_view token);

namespace detail {
// FindToken's two forms, both exposed for the tests: candidates found by
// memchr, and 64 positions at a time with SSE2 (x86-64's baseline), which
// FindToken uses where it is compiled (platform/simd.h).
std::ptrdiff_t FindTokenPortable(std::string_view text, std::string_view token);
#if RANKELLE_HAVE_SSE2
std::ptrdiff_t FindTokenSse2(std::string_view text, std::string_view token);
#endif
}  // namespace detail

// `text` up to, not including, its first zero byte.
std::string_view UpToZero(std::string_view text);

// Code page 932 -> UTF-8 (glibc iconv "CP932"). Bytes that do not form a
// code page 932 character are passed through unchanged, so the conversion
// never loses a byte (what a file name needs); a display shows them as
// replacement characters.
std::string ToUtf8(std::string_view cp932);

// UTF-8 -> code page 932. Bytes that are not valid UTF-8 are passed through
// unchanged; characters without a code page 932 form become '?'.
std::string FromUtf8(std::string_view utf8);

// `utf8` as a message may show it: every byte that is not part of a valid
// UTF-8 character, and every control character, written as "\xNN".
std::string EscapeForMessage(std::string_view utf8);

}  // namespace platform

// Plain, byte-at-a-time versions of the text routines that the product runs
// in faster forms: the code as it stood before those were written, kept as
// the reference that the differential tests and fuzz targets compare against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/mbcs.h"

namespace reference {

// Steps through the text one Shift_JIS character at a time and compares the
// token at every character start, up to the first zero byte.
inline std::ptrdiff_t FindToken(std::string_view text, std::string_view token) {
    if (token.empty() || token.find('\0') != std::string_view::npos) return -1;
    const std::size_t n = text.size();
    const std::size_t m = token.size();
    const char* const p = text.data();
    std::size_t i = 0;
    while (i < n && p[i] != '\0') {
        if (m > n - i) return -1;
        if (p[i] == token[0] && std::memcmp(p + i, token.data(), m) == 0) {
            return static_cast<std::ptrdiff_t>(i);
        }
        if (platform::IsLeadByte(static_cast<unsigned char>(p[i]))) {
            if (i + 1 < n && p[i + 1] == '\0') return -1;
            i += 2;
        } else {
            i += 1;
        }
    }
    return -1;
}

// Upper-cases ASCII letters between '<' and the next '>', one byte at a time.
inline void NormalizeTags(std::string& text) {
    bool inside = false;
    for (char& c : text) {
        if (c == (inside ? '>' : '<')) {
            inside = !inside;
        } else if (inside && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 0x20);
        }
    }
}

// EUC-JP to Shift_JIS one byte or pair at a time.
inline std::string ToShiftJis(std::string_view eucText) {
    std::string out;
    out.reserve(eucText.size() + 2);
    const std::size_t n = eucText.size();
    std::size_t i = 0;
    while (i < n) {
        const auto b = static_cast<unsigned char>(eucText[i]);
        if (b == 0x8E) {
            ++i;
            out.push_back(i < n ? eucText[i] : '\0');
        } else if (b >= 0xA1 && b <= 0xFE) {
            ++i;
            const auto t = i < n ? static_cast<unsigned char>(eucText[i]) : 0u;
            if (t >= 0xA1 && t <= 0xFE) {
                const unsigned j1 = b ^ 0x80u;
                const unsigned j2 = t ^ 0x80u;
                const unsigned second = (j1 & 1) ? j2 + (j2 <= 0x5F ? 0x1F : 0x20) : j2 + 0x7E;
                unsigned first = ((j1 - 0x21) >> 1) + 0x81;
                if (first > 0x9F) first += 0x40;
                out.push_back(static_cast<char>(first));
                out.push_back(static_cast<char>(second));
            } else {
                out.push_back('\0');
                out.push_back('\0');
            }
        } else {
            out.push_back(static_cast<char>(b));
        }
        ++i;
    }
    return out;
}

// The number of lines a text-mode reader yields from these file bytes: the
// bytes up to the first 0x1A, one line per line feed, and one more for
// bytes after the last line feed.
inline std::int64_t CountLines(std::string_view bytes) {
    const std::size_t stop = bytes.find('\x1A');
    if (stop != std::string_view::npos) bytes = bytes.substr(0, stop);
    std::int64_t lines = 0;
    for (const char c : bytes) lines += c == '\n';
    if (!bytes.empty() && bytes.back() != '\n') ++lines;
    return lines;
}

}  // namespace reference

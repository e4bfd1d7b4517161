/*
 * Turns code page 932 texts into UTF-8 with a single iconv descriptor. Each converted text is
 * cached, and callers get views into that cache. Bytes that are not part of any character become
 * U+FFFD, one for each byte. SequenceLength checks UTF-8 byte sequences for both IsValidUtf8 and
 * ShownName, which use it to accept text or to escape bytes for messages. A view from Convert
 * stays valid until Trim empties the cache, which happens once it holds more than 65536 texts.
 */
#include "export/utf8_text.h"

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace exporter {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
// 65536 entries. When Trim finds more than this, it clears the whole cache instead of evicting
// single entries.
constexpr std::size_t kKeptTexts = 1 << 16;

// Pure ASCII reads the same in code page 932 and in UTF-8. Convert then returns the caller's own
// view, which lives only as long as the caller's buffer.
bool IsAscii(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// Length of the valid UTF-8 sequence at `at`, or 0.
std::size_t SequenceLength(std::string_view text, std::size_t at) {
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF always give 0. A sequence cut off by the end of the
    // text also gives 0.
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        if (b == 0xE0) low = 0xA0;   // no overlong forms
        if (b == 0xED) high = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        if (b == 0xF0) low = 0x90;
        if (b == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[at + i]);
        // Only the second byte has the narrower range. "\xE0\x80\x80" is refused because after
        // 0xE0 the second byte must be at least 0xA0.
        if (c < (i == 1 ? low : 0x80) || c > (i == 1 ? high : 0xBF)) return 0;
    }
    return length;
}

}  // namespace

Utf8Texts::Utf8Texts() : cd_(::iconv_open("UTF-8", "CP932")) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
        throw std::runtime_error("this system's iconv does not convert from CP932");
    }
}

Utf8Texts::~Utf8Texts() { ::iconv_close(cd_); }

std::string_view Utf8Texts::Convert(std::string_view cp932) {
    if (IsAscii(cp932)) return cp932;
    if (const auto kept = kept_.find(cp932); kept != kept_.end()) return kept->second;
    // A code page 932 character of one or two bytes is at most three in
    // UTF-8, and so is U+FFFD.
    std::string out(cp932.size() * 3, '\0');
    char* in = const_cast<char*>(cp932.data());
    std::size_t inLeft = cp932.size();
    char* to = out.data();
    std::size_t outLeft = out.size();
    ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
        // On failure, either a bad byte or a lead byte at the end, exactly one input byte is
        // replaced and iconv resumes after it. So "\x81" alone becomes the three bytes of U+FFFD,
        // which fit the three output bytes that each input byte was given.
        if (::iconv(cd_, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1)) break;
        // A byte that begins no character, or a lead byte at the end.
        ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        kReplacement.copy(to, kReplacement.size());
        to += kReplacement.size();
        outLeft -= kReplacement.size();
        ++in;
        --inLeft;
    }
    // Shrinks the buffer to the bytes actually written.
    out.resize(out.size() - outLeft);
    // The cache's nodes do not move on rehash, so the returned view into the stored value stays
    // valid until the cache is cleared.
    return kept_.emplace(std::string(cp932), std::move(out)).first->second;
}

void Utf8Texts::Trim() {
    if (kept_.size() > kKeptTexts) kept_.clear();
}

// An empty text is valid.
bool IsValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// Bytes are escaped one at a time, and the next sequence is read from the following byte. For
// example, "a", 0x01, "b" shows as a\x01b, and a lone 0xFF byte as \xFF. Valid multi-byte
// sequences are kept as they are.
std::string ShownName(std::string_view name) {
    std::string shown;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = SequenceLength(name, at);
        const auto b = static_cast<unsigned char>(name[at]);
        if (length == 0 || b < 0x20 || b == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            shown += escaped;
            ++at;
        } else {
            shown.append(name, at, length);
            at += length;
        }
    }
    return shown;
}

}  // namespace exporter

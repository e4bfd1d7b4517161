// A forward-only scanner over one Shift_JIS text.
//
// The cursor holds the remaining text; every operation shortens it or reads a
// field out of it and then shortens it. Tokens are found from the beginning of
// the remaining text, character by character, and only before its first zero
// byte. An absent token never fails: it yields empty fields and zeros by fixed
// rules that the page parser relies on.
//
// Kept interface: the capture's parser reads rows with MarkedWindow
// (capture/marked_text.h), whose cuts must agree with these.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CTextCursor {
  public:
    explicit CTextCursor(std::string text);
    virtual ~CTextCursor() = default;

    // Drops everything up to and including the token's first occurrence. An
    // absent token of length L drops the first L - 1 bytes.
    void SkipPast(std::string_view token);

    // Keeps only what precedes the token's first occurrence; an absent token
    // empties the remaining text.
    void TruncateAt(std::string_view token);

    // The bytes between the start token and the end token (both searched from
    // the beginning of the remaining text), then SkipPast(end).
    std::string Extract(std::string_view start, std::string_view end);

    // Decimal value of Extract's field (commas kept: "1,234" reads as 1).
    int32_t ExtractInt(std::string_view start, std::string_view end);

    // Decimal value of Extract's field after comma removal ("1,234" reads as 1234).
    int32_t ExtractNumber(std::string_view start, std::string_view end);

    // Extract's field after comma removal.
    std::string ExtractField(std::string_view start, std::string_view end);

    std::string_view Remaining() const;

  private:
    std::string text_;
    std::size_t offset_ = 0;  // the remaining text is text_[offset_, end)
};

// Decimal value of a text: leading white space, an optional sign, the longest
// run of digits; 0 without digits. Values beyond 32 bits saturate at
// INT32_MAX / INT32_MIN.
int32_t DecimalValue(std::string_view text);

// `text` without any comma byte.
std::string RemoveCommas(std::string_view text);

// DecimalValue(RemoveCommas(text)), without building the text.
int32_t DecimalValueWithoutCommas(std::string_view text);

// The cursor's rules, once, for every scanner that follows them (the cursor
// above, and the page parser's view of a marked table): each takes the
// positions of the tokens in the remaining text from a search of its own.
namespace cursor_rules {

// Bytes that a cut of `count` drops from a text of `size` bytes: nothing when
// count <= 0, everything when count >= size. SkipPast(token) drops
// position + length, which for an absent token (position -1) is length - 1.
inline std::size_t DropCount(std::ptrdiff_t count, std::size_t size) {
    return count <= 0 ? 0 : std::min(static_cast<std::size_t>(count), size);
}

// What TruncateAt keeps of the remaining text, the token being at
// `position`: the bytes before it; none when it is absent.
inline std::size_t KeepCount(std::ptrdiff_t position) {
    return position <= 0 ? 0 : static_cast<std::size_t>(position);
}

// Extract(start, end) on `rest`: the field as a view into it, how many bytes
// the SkipPast(end) that follows drops, and where the end token stood.
struct Cut {
    std::string_view field;
    std::size_t drop;
    std::ptrdiff_t endPosition;
};

// `findStart()` and `findEnd()` give the tokens' positions in `rest` (-1 when
// absent). The end token is looked for first: when it is absent or at the
// very start the field is empty whatever the start token does, and that
// search is saved.
template <class FindStart, class FindEnd>
inline Cut ExtractCut(std::string_view rest, std::size_t startLength, std::size_t endLength,
                      FindStart findStart, FindEnd findEnd) {
    const std::ptrdiff_t e = findEnd();
    Cut cut{{}, DropCount(e + static_cast<std::ptrdiff_t>(endLength), rest.size()), e};
    if (e > 0) {
        // s is the field's first byte: after the start token, or, for an
        // absent start token, its length - 1; only an empty start token
        // (never found) gives s = -1, which reads as the whole text. e > s
        // keeps the cut inside the text.
        const std::ptrdiff_t s = findStart() + static_cast<std::ptrdiff_t>(startLength);
        if (e > s) {
            const std::ptrdiff_t from = std::max<std::ptrdiff_t>(s, 0);
            cut.field =
                rest.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(e - from));
        }
    }
    return cut;
}

}  // namespace cursor_rules

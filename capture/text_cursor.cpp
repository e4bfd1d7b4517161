#include "capture/text_cursor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/mbcs.h"

// The remaining text is a window [offset_, text_.size()) onto the text the
// cursor was built over: skipping moves the offset, truncating shortens the
// string in place. No step copies what is left, so a whole page is scanned
// in time linear in its size.

CTextCursor::CTextCursor(std::string text) : text_(std::move(text)) {}

std::string_view CTextCursor::Remaining() const { return std::string_view(text_).substr(offset_); }

namespace {

using cursor_rules::Cut;

std::ptrdiff_t Find(std::string_view text, std::string_view token) {
    return platform::FindToken(text, token);
}

Cut ExtractCut(std::string_view rest, std::string_view start, std::string_view end) {
    return cursor_rules::ExtractCut(
        rest, start.size(), end.size(), [&] { return Find(rest, start); },
        [&] { return Find(rest, end); });
}

}  // namespace

void CTextCursor::SkipPast(std::string_view token) {
    const std::string_view rest = Remaining();
    offset_ += cursor_rules::DropCount(
        Find(rest, token) + static_cast<std::ptrdiff_t>(token.size()), rest.size());
}

void CTextCursor::TruncateAt(std::string_view token) {
    // Shrinking a std::string keeps its buffer: nothing is copied.
    text_.resize(offset_ + cursor_rules::KeepCount(Find(Remaining(), token)));
}

std::string CTextCursor::Extract(std::string_view start, std::string_view end) {
    const Cut cut = ExtractCut(Remaining(), start, end);
    std::string field(cut.field);
    offset_ += cut.drop;
    return field;
}

int32_t CTextCursor::ExtractInt(std::string_view start, std::string_view end) {
    const Cut cut = ExtractCut(Remaining(), start, end);
    offset_ += cut.drop;
    return DecimalValue(cut.field);
}

int32_t CTextCursor::ExtractNumber(std::string_view start, std::string_view end) {
    const Cut cut = ExtractCut(Remaining(), start, end);
    offset_ += cut.drop;
    return DecimalValueWithoutCommas(cut.field);
}

std::string CTextCursor::ExtractField(std::string_view start, std::string_view end) {
    const Cut cut = ExtractCut(Remaining(), start, end);
    std::string field = RemoveCommas(cut.field);
    offset_ += cut.drop;
    return field;
}

namespace {

// Leading white space, an optional sign, the longest run of digits, over the
// bytes of `text`; with kSkipCommas the commas are passed over wherever they
// stand, as if removed first.
template <bool kSkipCommas>
int32_t Decimal(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipCommas = [&] {
        if constexpr (kSkipCommas) {
            while (i < n && text[i] == ',') ++i;
        }
    };
    auto isSpace = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    skipCommas();
    while (i < n && isSpace(text[i])) {
        ++i;
        skipCommas();
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
        skipCommas();
    }
    // Accumulate the magnitude in 64 bits and stop growing it once it is past
    // what 32 bits can hold, so any run of digits is read without overflow.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - '0');
        ++i;
        skipCommas();
    }
    if (negative) {
        return magnitude >= kLimit ? std::numeric_limits<int32_t>::min()
                                   : static_cast<int32_t>(-magnitude);
    }
    return magnitude >= kLimit ? std::numeric_limits<int32_t>::max()
                               : static_cast<int32_t>(magnitude);
}

}  // namespace

int32_t DecimalValue(std::string_view text) { return Decimal<false>(text); }

int32_t DecimalValueWithoutCommas(std::string_view text) { return Decimal<true>(text); }

std::string RemoveCommas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c != ',') out.push_back(c);
    }
    return out;
}

// Sequences of text-cursor operations against a model written from the
// cursor's rules, on the plain character-by-character search: after every
// step the remaining text and every result must agree.
//
// Input: a text (up to a length chosen by the input), then operations, each
// an opcode and its tokens, drawn from the parser's own tokens or free bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "capture/page_parser.h"
#include "capture/text_cursor.h"
#include "tests/support/reference_text.h"

namespace {

[[noreturn]] void Fail(const char* what, int step) {
    std::fprintf(stderr, "text cursor and model disagree: %s at step %d\n", what, step);
    std::abort();
}

// The cursor's rules, spelled out on a plain string.
class Model {
  public:
    explicit Model(std::string text) : rest_(std::move(text)) {}

    // Drops up to and including the token; an absent token of length L drops
    // L - 1 bytes.
    void SkipPast(std::string_view token) { Drop(Find(token) + Length(token)); }

    // Keeps what precedes the token; an absent one (or one at the start) leaves nothing.
    void TruncateAt(std::string_view token) {
        const std::ptrdiff_t at = Find(token);
        rest_.resize(at <= 0 ? 0 : static_cast<std::size_t>(at));
    }

    // The bytes from just after the start token to the end token, then SkipPast(end).
    std::string Extract(std::string_view start, std::string_view end) {
        const std::ptrdiff_t from = Find(start) + Length(start);
        const std::ptrdiff_t to = Find(end);
        std::string field;
        if (to > from) {
            field =
                rest_.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        }
        Drop(to + Length(end));
        return field;
    }

    const std::string& rest() const { return rest_; }

  private:
    static std::ptrdiff_t Length(std::string_view token) {
        return static_cast<std::ptrdiff_t>(token.size());
    }
    std::ptrdiff_t Find(std::string_view token) const { return reference::FindToken(rest_, token); }
    void Drop(std::ptrdiff_t count) {
        if (count > 0) rest_.erase(0, std::min(static_cast<std::size_t>(count), rest_.size()));
    }

    std::string rest_;
};

std::string WithoutCommas(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ','), text.end());
    return text;
}

// Leading white space, a sign, the digits; saturated to 32 bits.
int32_t Decimal(const std::string& text) {
    std::size_t i = text.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    const std::size_t digitsEnd = text.find_first_not_of("0123456789", i);
    std::string digits =
        text.substr(i, digitsEnd == std::string::npos ? std::string::npos : digitsEnd - i);
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.size() > 10) return negative ? INT32_MIN : INT32_MAX;
    const long long value = digits.empty() ? 0 : std::stoll(digits);
    if (negative) return value > 2147483648LL ? INT32_MIN : static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

const std::string_view kTokens[] = {
    kPageMarker, "<TR>", "</TR>",   ">",     "</TD>",        "T\">",
    "</A></TD>", "<BR",  "NOWRAP>", "RED>",  "</FONT></TD>", "</FONT>%</TD>",
    ",",         "T",    "\x83",    "\x81T",
};

// Tokens are never empty: every caller passes a text of its own.
std::string Token(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) {
        std::string token = in.ConsumeRandomLengthString(12);
        if (!token.empty()) return token;
    }
    return std::string(kTokens[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTokens) - 1)]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string text = in.ConsumeRandomLengthString(4096);
    CTextCursor cursor{text};
    Model model{text};
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        const int op = in.ConsumeIntegralInRange(0, 5);
        const std::string a = Token(in);
        const std::string b = op >= 2 ? Token(in) : std::string();
        switch (op) {
            case 0:
                cursor.SkipPast(a);
                model.SkipPast(a);
                break;
            case 1:
                cursor.TruncateAt(a);
                model.TruncateAt(a);
                break;
            case 2:
                if (cursor.Extract(a, b) != model.Extract(a, b)) Fail("Extract", step);
                break;
            case 3:
                if (cursor.ExtractInt(a, b) != Decimal(model.Extract(a, b)))
                    Fail("ExtractInt", step);
                break;
            case 4:
                if (cursor.ExtractNumber(a, b) != Decimal(WithoutCommas(model.Extract(a, b)))) {
                    Fail("ExtractNumber", step);
                }
                break;
            default:
                if (cursor.ExtractField(a, b) != WithoutCommas(model.Extract(a, b))) {
                    Fail("ExtractField", step);
                }
                break;
        }
        if (cursor.Remaining() != model.rest()) Fail("remaining text", step);
    }
    return 0;
}

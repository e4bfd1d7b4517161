// The page parser's marked searches (MarkedText::Find and FindPair) against
// the plain character-by-character search kept with the tests, in any part
// of any text: zero bytes, lead bytes and the tokens' own bytes anywhere.
// First two bytes: where the part begins and ends (as fractions of the
// text); the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "capture/marked_text.h"
#include "tests/support/reference_text.h"

namespace {

// Prints which check failed, the token or tokens, and both positions, then aborts so that the
// fuzzer keeps the input.
[[noreturn]] void Fail(const char* what, std::string_view a, std::string_view b, std::ptrdiff_t got,
                       std::ptrdiff_t expected) {
    std::fprintf(stderr, "%s %.*s %.*s: %td, reference %td\n", what, static_cast<int>(a.size()),
                 a.data(), static_cast<int>(b.size()), b.data(), got, expected);
    std::abort();
}

template <Token T>
void CheckFind(const MarkedText& marks, std::string_view part) {
    // The reference search over the same part is the expected answer; Find must give exactly that
    // position, or the same absent value.
    const std::ptrdiff_t expected = reference::FindToken(part, T.View());
    const std::ptrdiff_t got = marks.Find<T>(part);
    if (got != expected) Fail("Find", T.View(), "", got, expected);
}

template <Token S, Token E, bool kSparseEnd>
void CheckPair(const MarkedText& marks, std::string_view part) {
    // Both outputs start at -2, so an output that FindPair never writes shows up as a mismatch
    // instead of agreeing by chance.
    std::ptrdiff_t start = -2;
    std::ptrdiff_t end = -2;
    marks.FindPair<S, E, kSparseEnd>(part, start, end);
    const std::ptrdiff_t expectedEnd = reference::FindToken(part, E.View());
    if (end != expectedEnd) Fail("FindPair end", S.View(), E.View(), end, expectedEnd);
    // The start is compared with the reference only when the end token lies past the part's first
    // byte; an end at 0 or an absent end requires a start of -1. For example, in the part
    // "</TR>x", end is 0, so start must be -1.
    const std::ptrdiff_t expectedStart = end > 0 ? reference::FindToken(part, S.View()) : -1;
    if (start != expectedStart) Fail("FindPair start", S.View(), E.View(), start, expectedStart);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Fewer than two bytes hold no range bytes.
    if (size < 2) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const MarkedText marks(text);
    // Both bounds stay within the text. For a text of 100 bytes with data[0] 51 and data[1] 255,
    // from is 100*51/255 = 20 and to is 20 + 80*255/255 = 100.
    const std::size_t from = text.size() * data[0] / 255;
    const std::size_t to = from + (text.size() - from) * data[1] / 255;
    // The part is a view into the text that MarkedText was built on, so the marked searches must
    // give positions relative to a sub-range that can start and end anywhere.
    const std::string_view part = text.substr(from, to - from);

    CheckFind<">">(marks, part);
    CheckFind<"</TD>">(marks, part);
    CheckFind<"<TR>">(marks, part);
    CheckFind<"</TR>">(marks, part);
    CheckFind<"T\">">(marks, part);
    CheckFind<"</A></TD>">(marks, part);
    CheckFind<"<BR">(marks, part);
    CheckFind<"NOWRAP>">(marks, part);
    CheckFind<"RED>">(marks, part);
    CheckFind<"</FONT></TD>">(marks, part);
    CheckFind<"</FONT>%</TD>">(marks, part);
    CheckFind<"<">(marks, part);
    CheckFind<"T">(marks, part);
    // Of the pairs, only "<TR>"/"</TR>" and "</TD>"/">" run with kSparseEnd set.
    CheckPair<"<TR>", "</TR>", true>(marks, part);
    CheckPair<">", "</TD>", false>(marks, part);
    CheckPair<"T\">", "</A></TD>", false>(marks, part);
    CheckPair<"NOWRAP>", "</TD>", false>(marks, part);
    CheckPair<"RED>", "</FONT></TD>", false>(marks, part);
    CheckPair<"RED>", "</FONT>%</TD>", false>(marks, part);
    CheckPair<"</TD>", ">", true>(marks, part);
    return 0;
}

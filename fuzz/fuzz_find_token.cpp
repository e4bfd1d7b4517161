// FindToken, in both its forms, against the plain character-by-character
// search kept with the tests. First byte: the token's length (low five
// bits); then the token; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/mbcs.h"
#include "tests/support/reference_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t length = std::min<std::size_t>(data[0] & 31, bytes.size());
    const std::string_view token = bytes.substr(0, length);
    const std::string_view text = bytes.substr(length);

    const std::ptrdiff_t expected = reference::FindToken(text, token);
    const std::ptrdiff_t fast = platform::FindToken(text, token);
    const std::ptrdiff_t portable = platform::detail::FindTokenPortable(text, token);
    if (fast != expected || portable != expected) {
        std::fprintf(stderr, "FindToken %td, portable %td, reference %td\n", fast, portable,
                     expected);
        std::abort();
    }
    return 0;
}

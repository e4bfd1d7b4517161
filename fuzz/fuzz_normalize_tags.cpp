// NormalizeTags on arbitrary bytes: the length stays, a byte either stays or
// is a lower-case ASCII letter that became its capital, a second pass
// changes nothing, and the result is what the byte-at-a-time form and the
// portable twin give.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "retrieval/markup.h"
#include "tests/support/reference_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::string text = input;
    NormalizeTags(text);
    if (text.size() != input.size()) std::abort();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char before = input[i];
        const char after = text[i];
        if (after != before && !(before >= 'a' && before <= 'z' && after == before - 'a' + 'A')) {
            std::abort();
        }
    }
    std::string plain = input;
    reference::NormalizeTags(plain);
    if (plain != text) std::abort();
    std::string portable = input;
    markup_detail::NormalizeTagsPortable(portable.data(), portable.size());
    if (portable != text) std::abort();
    std::string again = text;
    NormalizeTags(again);
    if (again != text) std::abort();
    return 0;
}

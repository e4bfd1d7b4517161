// SplitFields on arbitrary bytes: the fields joined with commas give the
// line back, and the line is split exactly at the commas that start a
// character before the first zero byte, as the plain search finds them.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "capture/ranking_record.h"
#include "tests/support/reference_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> fields = SplitFields(line);

    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) joined += ',';
        joined += fields[i];
    }
    if (joined != line) std::abort();

    std::size_t splits = 0;
    for (std::string_view rest = line;; ++splits) {
        const std::ptrdiff_t comma = reference::FindToken(rest, ",");
        if (comma < 0) break;
        if (splits + 1 >= fields.size() ||
            fields[splits] != rest.substr(0, static_cast<std::size_t>(comma))) {
            std::abort();
        }
        rest.remove_prefix(static_cast<std::size_t>(comma) + 1);
    }
    if (fields.size() != splits + 1) std::abort();
    return 0;
}

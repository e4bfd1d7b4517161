// Upper-cases every ASCII letter between a '<' and the next '>', in place.
#pragma once

#include <cstddef>
#include <string>

#include "platform/simd.h"

void NormalizeTags(std::string& text);

namespace markup_detail {
// NormalizeTags on the `size` bytes at `text`. Both forms are exposed for the
// tests: a byte at a time, and 32 bytes at a time with SSE2, which
// NormalizeTags uses where it is compiled.
void NormalizeTagsPortable(char* text, std::size_t size);
#if RANKELLE_HAVE_SSE2
void NormalizeTagsSse2(char* text, std::size_t size);
#endif
}  // namespace markup_detail

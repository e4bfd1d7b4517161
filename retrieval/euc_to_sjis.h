// EUC-JP to Shift_JIS by the arithmetic relation of the two encodings (no table).
#pragma once

#include <string>
#include <string_view>

#include "platform/simd.h"

std::string ToShiftJis(std::string_view eucText);

namespace euc_to_sjis_detail {
// ToShiftJis's two forms, exposed for the tests: runs of 7-bit bytes copied
// eight at a time in any C++, and with SSE2 runs of 7-bit bytes and of
// two-byte characters taken sixteen bytes at a time, which ToShiftJis uses
// where it is compiled.
std::string ToShiftJisPortable(std::string_view eucText);
#if RANKELLE_HAVE_SSE2
std::string ToShiftJisSse2(std::string_view eucText);
#endif
}  // namespace euc_to_sjis_detail

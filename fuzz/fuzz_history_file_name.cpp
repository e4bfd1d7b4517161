// HistoryFileName on any code and any market bytes: always "code", the code
// in at least four characters (digits, a '-' first for a negative code), the
// market up to its first zero byte with '/' and control bytes made '_', then
// ".csv"; never a '/' and never a byte below 0x20.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "capture/ranking_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const auto code = in.ConsumeIntegral<int32_t>();
    const std::string market = in.ConsumeRemainingBytesAsString();
    const std::string name = HistoryFileName(code, market);

    for (const char c : name) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) std::abort();
    }
    if (name.size() < 4 + 4 + 4 || name.compare(0, 4, "code") != 0 ||
        name.compare(name.size() - 4, 4, ".csv") != 0) {
        std::abort();
    }
    // The market part, as it must read, ends the name before ".csv"; what
    // stands between "code" and it is the code.
    std::string safe = market.substr(0, market.find('\0'));
    for (char& c : safe) {
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '_';
    }
    if (name.size() < 4 + 4 + safe.size() + 4 ||
        name.compare(name.size() - 4 - safe.size(), safe.size(), safe) != 0) {
        std::abort();
    }
    const std::string number = name.substr(4, name.size() - 8 - safe.size());
    const std::size_t digitsFrom = number[0] == '-' ? 1 : 0;
    if (number.size() < 4 || number.size() == digitsFrom ||
        number.find_first_not_of("0123456789", digitsFrom) != std::string::npos ||
        std::stoll(number) != code) {
        std::abort();
    }
    return 0;
}

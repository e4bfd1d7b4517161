// DropZeroBytePieces, the rule of the 7-byte pieces applied to a whole body
// at once, against reading the body 7 bytes a call (kept with the tests).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "retrieval/page_fetcher.h"
#include "tests/support/reference_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    std::string text = body;
    DropZeroBytePieces(text);
    if (text != reference::KeptInPieces(body)) std::abort();
    return 0;
}

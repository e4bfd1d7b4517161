// ParsePage on arbitrary bytes: whatever the page holds, it yields exactly
// twenty record lines of seven commas each, with no zero byte, CR or 0x1A,
// and history files that stay plain names in the working directory (a
// scratch folder here).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "capture/page_parser.h"

namespace {

// The working directory is g_folder/work; g_folder holds nothing else, so
// a file that got out of the working directory shows there.
std::filesystem::path g_folder;
std::filesystem::path g_work;
unsigned g_runs = 0;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "rankelle-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    g_folder = pattern;
    g_work = g_folder / "work";
    std::filesystem::create_directory(g_work);
    std::filesystem::current_path(g_work);
    std::atexit(RemoveFolder);
    return 0;
}

// First byte: the ranking kind (its low bit); the rest: the page.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] & 1;
    const std::string_view page(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::string lines = ParsePage(page, kind, "20050314a");

    // Exactly twenty lines, each ending in its one line feed with exactly
    // seven commas before it, and nothing that ends a file being read.
    if (lines.empty() || lines.back() != '\n') std::abort();
    int lineCount = 0;
    int commas = 0;
    for (const char c : lines) {
        if (c == '\0' || c == '\r' || c == '\x1A') std::abort();
        if (c == ',') ++commas;
        if (c == '\n') {
            if (commas != 7) std::abort();
            commas = 0;
            ++lineCount;
        }
    }
    if (lineCount != 20) std::abort();
    // Every history file must have landed in the scratch folder itself: it
    // holds plain files only, and nothing new appears beside it.
    if (++g_runs % 512 == 0) {
        for (const auto& entry : std::filesystem::directory_iterator(g_work)) {
            if (!entry.is_regular_file()) std::abort();
        }
        for (const auto& entry : std::filesystem::directory_iterator(g_folder)) {
            if (entry.path() != g_work) std::abort();
        }
        for (const auto& entry : std::filesystem::directory_iterator(g_work)) {
            std::filesystem::remove(entry.path());
        }
    }
    return 0;
}

// ParsePage and ParseRow against the parser they replaced
// (tests/support/reference_capture.h): the same record lines and tallies
// for any bytes, and, checked every few hundred inputs, the same history
// files, each parser appending in a scratch folder of its own.
// First byte: the ranking kind (low bit) and whether the rest is a page or a
// row (second bit); the rest: the text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "capture/page_parser.h"
#include "tests/support/reference_capture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path g_folder;
fs::path g_new;
fs::path g_old;
unsigned g_runs = 0;

void RemoveFolder() {
    std::error_code ec;
    fs::remove_all(g_folder, ec);
}

std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files[entry.path().filename().string()] = testing_support::ReadBytes(entry.path());
    }
    return files;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "parser and reference disagree: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern = (fs::temp_directory_path() / "rankelle-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    g_folder = pattern;
    g_new = g_folder / "new";
    g_old = g_folder / "old";
    fs::create_directory(g_new);
    fs::create_directory(g_old);
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int kind = data[0] & 1;
    const bool row = (data[0] & 2) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    HistoryTally ours;
    HistoryTally theirs;
    fs::current_path(g_new);
    const std::string lines =
        row ? ParseRow(text, kind, "20050314a", ours) : ParsePage(text, kind, "20050314a", ours);
    fs::current_path(g_old);
    const std::string expected = row ? reference::ParseRow(text, kind, "20050314a", theirs)
                                     : reference::ParsePage(text, kind, "20050314a", theirs);
    if (lines != expected) Fail("record lines");
    if (ours.written != theirs.written || ours.notWritten != theirs.notWritten) Fail("tallies");
    if (!row && HasRankingTable(text) != reference::HasRankingTable(text)) Fail("table check");
    if (!row && FindRankingTable(text).found != reference::HasRankingTable(text)) {
        Fail("table found");
    }
    if (++g_runs % 256 == 0) {
        if (Files(g_new) != Files(g_old)) Fail("history files");
        for (const fs::path& folder : {g_new, g_old}) {
            for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
        }
    }
    return 0;
}

// The text-mode line reader over a file written from the input: ReadLine
// yields the lines of the bytes before the first 0x1A, split at line feeds,
// each without one CR before its line feed; CountRemainingLines, asked after
// some of them were read, counts the rest. First byte: how many lines to read
// before counting; the rest is the file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"

namespace {

std::filesystem::path g_folder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

std::vector<std::string> ExpectedLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string line(bytes.substr(0, lf));
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "rankelle-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    g_folder = pattern;
    std::filesystem::current_path(g_folder);
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t readFirst = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const int fd = ::open("lines.txt", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        ::close(fd) != 0) {
        std::abort();
    }
    const std::vector<std::string> expected = ExpectedLines(bytes);

    platform::TextFile file;
    if (!file.Open("lines.txt", platform::TextFile::Mode::kRead)) std::abort();
    std::string line;
    std::size_t read = 0;
    while (read < readFirst && file.ReadLine(line)) {
        if (read >= expected.size() || line != expected[read]) std::abort();
        ++read;
    }
    if (read != std::min(readFirst, expected.size())) std::abort();
    if (file.CountRemainingLines() != static_cast<std::int64_t>(expected.size() - read))
        std::abort();
    if (file.ReadLine(line) || file.CountRemainingLines() != 0) std::abort();
    file.Close();

    // Every line through ReadLine alone.
    if (!file.Open("lines.txt", platform::TextFile::Mode::kRead)) std::abort();
    std::size_t count = 0;
    while (file.ReadLine(line)) {
        if (count >= expected.size() || line != expected[count]) std::abort();
        ++count;
    }
    if (count != expected.size()) std::abort();
    return 0;
}

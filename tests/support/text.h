// Lines, line ends and code pages, the way the tests look at files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/mbcs.h"

namespace testing_support {

// The text with every LF written as CR LF, as text-mode files hold it on disk.
inline std::string Crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The text's lines, each with its LF (and a CR before it, if any); a last
// line without a line end is kept as it is.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The Shift_JIS bytes of a UTF-8 text.
inline std::string Sjis(const std::string& utf8) { return platform::FromUtf8(utf8); }

// The path on disk of a code page 932 file name (names are UTF-8 on disk).
inline std::filesystem::path DiskPath(const std::string& cp932) {
    return std::filesystem::u8path(platform::ToUtf8(cp932));
}

}  // namespace testing_support

// The messages of a file access that failed, shared by the window and
// rankelle-capture. UTF-8; %1 stands for the file's full path.
#pragma once

#include <string>
#include <string_view>

// A write or a close that could not put the data on the disk.
inline constexpr const char kFileDiskFullMessage[] = "%1 へのｱｸｾｽ中にﾃﾞｨｽｸがいっぱいになりました。";
// Any other failure: a read, or a file that could not be opened.
inline constexpr const char kFileUnknownErrorMessage[] = "%1 へのｱｸｾｽ中に不明なｴﾗｰが発生しました。";

// One of the messages above with the file's full path (UTF-8) in place of %1.
// Built by appending: GCC 12 at -O3 takes std::string::replace here for an
// overlapping copy (a false -Wrestrict) and stops the optimised build.
inline std::string FileMessage(std::string_view message, std::string_view fullPath) {
    const std::size_t at = message.find("%1");
    if (at == std::string_view::npos) return std::string(message);
    std::string text;
    text.reserve(message.size() - 2 + fullPath.size());
    text.append(message.substr(0, at)).append(fullPath).append(message.substr(at + 2));
    return text;
}

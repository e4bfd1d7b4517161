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
inline std::string FileMessage(std::string_view message, std::string_view fullPath) {
    std::string text(message);
    const std::size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, fullPath);
    return text;
}

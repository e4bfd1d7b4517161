// The messages of a file access that failed, shared by the window and
// rankelle-capture. UTF-8; %1 stands for the file's full path.
#pragma once

// A write or a close that could not put the data on the disk.
inline constexpr const char kFileDiskFullMessage[] = "%1 へのｱｸｾｽ中にﾃﾞｨｽｸがいっぱいになりました。";
// Any other failure: a read, or a file that could not be opened.
inline constexpr const char kFileUnknownErrorMessage[] = "%1 へのｱｸｾｽ中に不明なｴﾗｰが発生しました。";

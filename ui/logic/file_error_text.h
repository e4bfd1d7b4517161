// The framework's file-error messages. No Qt.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_file.h"

// The message of res/file_messages.h for the cause (the disk is full, or
// anything else) with the file's full path in place of %1; UTF-8.
std::string FileErrorText(platform::FileError::Cause cause, std::string_view fullPath);

// The same, saying what happened where the system's reason tells: access
// denied, no such folder, a folder where a file belongs, a file held by
// another program; the messages above for a full disk and anything else.
std::string FileErrorText(platform::FileError::Cause cause, std::string_view fullPath,
                          int sysErrno);

// A name (code page 932) as a message shows it: UTF-8, with bytes that are
// no character written as \xNN.
std::string ShownName(std::string_view cp932);

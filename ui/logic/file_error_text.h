// The framework's file-error messages. No Qt.
#pragma once

#include <string>
#include <string_view>

#include "platform/text_file.h"

// The message of res/file_messages.h for the cause (the disk is full, or
// anything else) with the file's full path in place of %1; UTF-8.
std::string FileErrorText(platform::FileError::Cause cause, std::string_view fullPath);

/*
 * Picks the disk-full or the general file error message by cause, and puts `fullPath` in place of
 * the message's first "%1".
 */
#include "ui/file_error_text.h"

#include "res/file_messages.h"

std::string FileErrorText(platform::FileError::Cause cause, std::string_view fullPath) {
    std::string text = cause == platform::FileError::Cause::kDiskFull ? kFileDiskFullMessage
                                                                      : kFileUnknownErrorMessage;
    text.replace(text.find("%1"), 2, fullPath);
    return text;
}

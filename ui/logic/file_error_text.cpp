#include "ui/logic/file_error_text.h"

#include "res/file_messages.h"

std::string FileErrorText(platform::FileError::Cause cause, std::string_view fullPath) {
    return FileMessage(cause == platform::FileError::Cause::kDiskFull ? kFileDiskFullMessage
                                                                      : kFileUnknownErrorMessage,
                       fullPath);
}

/*
 * Turns a file error into the window's message in UTF-8. The two-argument FileErrorText picks the
 * disk-full or the general message by cause. The three-argument one first looks for a reason of
 * its own in errno and falls back to the two-argument one. ShownName makes a code page 932 name
 * readable in a message.
 */
#include "ui/logic/file_error_text.h"

#include <cerrno>

#include "platform/mbcs.h"
#include "res/file_messages.h"

std::string FileErrorText(platform::FileError::Cause cause, std::string_view fullPath) {
    return FileMessage(cause == platform::FileError::Cause::kDiskFull ? kFileDiskFullMessage
                                                                      : kFileUnknownErrorMessage,
                       fullPath);
}

std::string FileErrorText(platform::FileError::Cause cause, std::string_view fullPath,
                          int sysErrno) {
    // The errno is checked before the cause. Any errno not listed, 0 included, gets the cause's
    // message.
    switch (sysErrno) {
        case EACCES:
        case EPERM:
        case EROFS:
            return FileMessage("%1 へのｱｸｾｽが拒否されました。", fullPath);
        case ENOENT:
            return FileMessage("%1 のﾌｫﾙﾀﾞが見つかりません。", fullPath);
        case EISDIR:
            return FileMessage("%1 はﾌｫﾙﾀﾞです。ﾌｧｲﾙを置けません。", fullPath);
        case EWOULDBLOCK:
            return FileMessage("%1 は別のﾌﾟﾛｸﾞﾗﾑが使用中です。", fullPath);
        default:
            return FileErrorText(cause, fullPath);
    }
}

std::string ShownName(std::string_view cp932) {
    return platform::EscapeForMessage(platform::ToUtf8(cp932));
}

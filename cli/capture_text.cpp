/*
 * Turns capture data into the text the command shows: a path made absolute and tidied, a code page
 * 932 name as UTF-8, the wording of a failed file operation's errno, and the single summary line.
 * Names and addresses pass through platform::ToUtf8 and platform::EscapeForMessage before they
 * reach a message, so bytes that form no character appear as \xNN.
 */
#include "cli/capture_text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/mbcs.h"

std::string FullPathOf(const std::string& sysName) {
    std::error_code ec;
    const std::filesystem::path path = std::filesystem::absolute(sysName, ec);
    // When absolute() fails, the name as given is tidied instead, so the message still shows a
    // path. lexically_normal drops "." and ".." parts without touching the disk: "a/../b/" becomes
    // "b/".
    std::string full = (ec ? std::filesystem::path(sysName) : path).lexically_normal().string();
    // lexically_normal keeps the trailing slash of a folder written with one, so it is dropped
    // here; the size check leaves the root "/" whole.
    if (full.size() > 1 && full.back() == '/') full.pop_back();
    return platform::EscapeForMessage(full);
}

std::string SummaryLine(const std::string& shownName, const CaptureSummary& summary) {
    // The total is captured plus failed, so 18 captured and 2 failed read "18 of 20 pages
    // captured".
    std::string line = std::string(kCaptureProgram) + ": " + shownName + ": " +
                       std::to_string(summary.pagesCaptured) + " of " +
                       std::to_string(summary.pagesCaptured + summary.pagesFailed) +
                       " pages captured";
    if (summary.pagesRetried > 0) {
        line += " (" + std::to_string(summary.pagesRetried) + " after a retry)";
    }
    line += ", " + std::to_string(summary.pagesFailed) + " failed";
    // The cause first, then the address it concerns.
    const PageOutcome& first = summary.firstFailure;
    // A firstFailure whose fault is kNone adds nothing, so a run with no failed page ends this
    // part at "0 failed".
    if (first.fault != PageFault::kNone) {
        line += " (first: " + first.reason + ": " + platform::ToUtf8(first.address) + ")";
    }
    if (summary.gaveUp) line += "; the service seemed down, so the rest was not tried";
    line += "; history lines: " + std::to_string(summary.history.written) + " written, " +
            std::to_string(summary.history.notWritten) + " not written";
    return line;
}

// Common errno values get short wording of their own, and EACCES and EPERM share one; any other
// value falls back to strerror's text.
std::string Reason(int err) {
    switch (err) {
        case ENOSPC:
            return "disk full";
        case EDQUOT:
            return "disk quota exceeded";
        case EFBIG:
            return "file too large";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EROFS:
            return "read-only file system";
        case ENOENT:
            return "no such file or folder";
        case ENOTDIR:
            return "a file where a folder belongs";
        case EISDIR:
            return "a folder where a file belongs";
        case EWOULDBLOCK:
            return "held by another program";
        case ELOOP:
            return "a symbolic link, which a capture does not follow";
        case EINVAL:
            return "not a plain file";
        case ENAMETOOLONG:
            return "name too long";
        default:
            return std::strerror(err);
    }
}

std::string Shown(std::string_view name) {
    return platform::EscapeForMessage(platform::ToUtf8(name));
}

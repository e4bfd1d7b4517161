// Code page 932 texts and QString, through the platform's code page layer:
// the one way a Shift_JIS text becomes a QString and back.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "platform/mbcs.h"

namespace ui {

// All the bytes of `cp932`, zero bytes too (cut them off first where a text
// ends at its first zero byte).
inline QString FromCp932(std::string_view cp932) {
    return QString::fromStdString(platform::ToUtf8(cp932));
}

inline std::string ToCp932(const QString& text) { return platform::FromUtf8(text.toStdString()); }

}  // namespace ui

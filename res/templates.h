// The two dialog templates and the string table, as plain data.
//
// Positions and sizes are dialog units: a quarter of the dialog font's
// average character width horizontally, an eighth of its height vertically.
// Texts are UTF-8.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace res {

enum class ControlKind {
    kEdit,
    kPushButton,
    kProgressBar,
    kLabel,
    kListView,
    kIcon,
};

// Style bits of dialogs and controls: those that change what the window
// builder makes of a template.
enum Style : std::uint32_t {
    kModalFrame = 1u << 5,  // a dialog of a fixed size; without it the border resizes

    kBorder = 1u << 8,
    kTabStop = 1u << 9,
    kDefPushButton = 1u << 12,
    kNoPrefix = 1u << 13,  // '&' is shown, not taken as a mnemonic
    kReport = 1u << 14,    // list view with columns
};

struct ControlTemplate {
    ControlKind kind;
    int id;
    const char* text;  // caption, or the icon's resource number for kIcon
    int x;
    int y;
    int cx;
    int cy;
    std::uint32_t style;
};

struct DialogTemplate {
    int id;
    const char* caption;
    const char* fontFace;
    int pointSize;
    int cx;
    int cy;
    std::uint32_t style;
    std::span<const ControlTemplate> controls;  // template order = tab order
};

const DialogTemplate& MainTemplate();   // IDD_MAIN
const DialogTemplate& AboutTemplate();  // IDD_ABOUTBOX

// The string table entry of that identifier; empty when there is none.
std::string_view LoadString(int id);

}  // namespace res

// The events a dialog made from a template dispatches, and what they carry.
#pragma once

#include <QIcon>

#include "ui/logic/row_states.h"

enum class DialogEvent {
    kSysCommand,     // a command of the window menu
    kPaint,          // the window needs painting
    kQueryDragIcon,  // the icon to drag a minimised window with
    kClicked,        // push button pressed
    kDoubleClick,    // list double-clicked
    kTextChange,     // edit box text changed
    kSize,           // window resized
    kItemChanged,    // list row state changed
};

// Identifier of the window itself as the source of an event.
inline constexpr int kThisWindow = 0;

// Window-menu commands handled by the default handling of OnSysCommand.
inline constexpr unsigned kSysCommandClose = 0xF060;

// What an event brings to its handler, and what the handler answers in it.
struct EventArgs {
    unsigned command = 0;           // kSysCommand: the command identifier
    long param = 0;                 // kSysCommand: the message's second parameter
    int sizeType = 0;               // kSize: 0 restored, 1 minimised, 2 maximised
    int cx = 0;                     // kSize: the new client width in pixels
    int cy = 0;                     // kSize: the new client height in pixels
    ListNotification notification;  // kDoubleClick, kItemChanged
    long result = -1;               // answer of kDoubleClick, kItemChanged
    QIcon icon;                     // answer of kQueryDragIcon
};

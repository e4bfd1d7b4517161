/*
 * Size arithmetic for the main window: the minimised icon's centred origin, and the list's
 * rectangle after a resize, clamped at zero.
 */
#include "ui/window_geometry.h"

#include <algorithm>

QPoint MinimizedIconOrigin(QSize client, QSize icon) {
    return QPoint((client.width() - icon.width() + 1) / 2,
                  (client.height() - icon.height() + 1) / 2);
}

QRect ListGeometryAfterResize(QRect list, int cx, int cy) {
    const int width = std::max(0, cx - 24);
    const int height = std::max(0, cy - 12 - list.top());
    return QRect(list.left(), list.top(), width, height);
}

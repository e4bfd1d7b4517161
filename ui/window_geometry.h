// Where the main window's drawn icon and its list go: functions of sizes.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a minimised window draws its icon: centred, halves rounded up.
QPoint MinimizedIconOrigin(QSize client, QSize icon);

// The list's new rectangle after a resize to cx x cy: left and top kept,
// 24 pixels less wide than the client area, bottom 12 pixels above its
// bottom, never negative.
QRect ListGeometryAfterResize(QRect list, int cx, int cy);

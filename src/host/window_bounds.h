// Bounds on window geometry. A page may ask for any numbers; the window system must never be
// asked for a window whose frame buffers would take gigabytes, nor for a position far off every
// screen.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

#include "window_options.h"

namespace host {

// The largest width and height a window may have: twice the virtual desktop's, or 8192 × 8192
// when no screen is known.
QSize maxWindowSize(const QRect& desktop);

// A size in logical pixels, clamped to maxWindowSize; nullopt when a side is not finite or not
// positive.
std::optional<QSize> boundedWindowSize(double width, double height, const QRect& desktop);

// A position in logical pixels, clamped to the desktop widened by the largest window size on
// every side (windows parked just off screen stay where they were asked to be); nullopt when a
// coordinate is not finite.
std::optional<QPoint> boundedWindowPosition(double x, double y, const QRect& desktop);

// The error text for a window record whose sizes or position are not finite or are negative.
std::optional<QString> windowGeometryError(const WindowOptions& options);

// The virtual desktop of the primary screen in logical pixels; empty without a screen.
QRect virtualDesktop();

}  // namespace host

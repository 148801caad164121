// Between Qt's logical coordinates and the screens' physical pixels. Qt keeps each screen's
// top-left corner at its device position and scales from there, so a point's physical place
// depends on the screen it is on.
#pragma once

#include <QPointF>
#include <QRectF>

class QScreen;

namespace host {

// A logical point or rectangle of that screen in physical pixels (unchanged without a screen).
QPointF physicalPoint(const QScreen* screen, const QPointF& logical);
QRectF physicalRect(const QScreen* screen, const QRectF& logical);

// The same, on the screen under the point (the rectangle's top-left corner), else the primary.
QPointF physicalPoint(const QPointF& logical);
QRectF physicalRect(const QRectF& logical);

// The screen whose physical area holds the point; nullptr when none does.
QScreen* screenAtPhysical(const QPointF& physical);

}  // namespace host

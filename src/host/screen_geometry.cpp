/*
 * Scales about a screen's own top-left corner, so only the distance from that corner grows with
 * the pixel ratio.
 */
#include "screen_geometry.h"

#include <QGuiApplication>
#include <QScreen>

namespace host {

QPointF physicalPoint(const QScreen* screen, const QPointF& logical) {
    if (!screen) return logical;
    const QPointF origin = screen->geometry().topLeft();
    // With the corner at (1920, 0) and a ratio of 2, logical (2020, 50) becomes (2120, 100).
    return origin + (logical - origin) * screen->devicePixelRatio();
}

QRectF physicalRect(const QScreen* screen, const QRectF& logical) {
    if (!screen) return logical;
    return QRectF(physicalPoint(screen, logical.topLeft()), logical.size() * screen->devicePixelRatio());
}

namespace {
const QScreen* screenOf(const QPointF& logical) {
    const QScreen* screen = QGuiApplication::screenAt(logical.toPoint());
    return screen ? screen : QGuiApplication::primaryScreen();
}
}  // namespace

QPointF physicalPoint(const QPointF& logical) { return physicalPoint(screenOf(logical), logical); }

QRectF physicalRect(const QRectF& logical) { return physicalRect(screenOf(logical.topLeft()), logical); }

// QRectF::contains counts the edges, so of two screens that share an edge the first listed wins
// there.
QScreen* screenAtPhysical(const QPointF& physical) {
    for (QScreen* s : QGuiApplication::screens())
        if (physicalRect(s, QRectF(s->geometry())).contains(physical)) return s;
    return nullptr;
}

}  // namespace host

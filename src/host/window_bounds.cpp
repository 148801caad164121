/*
 * Turns window sizes and positions given as doubles into integers within limits derived from a
 * desktop rectangle. maxWindowSize supplies the limit to both bounding functions, which refuse
 * non-finite numbers before they clamp. windowGeometryError is a separate check that only yields a
 * message.
 */
#include "window_bounds.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>

namespace host {
namespace {

constexpr int kFallbackMax = 8192;

int clampToInt(double v, int low, int high) {
    // Clamping comes before rounding so that a huge value such as 1e300 never reaches lround. A
    // NaN would pass through clamp, so callers test isfinite first.
    return int(std::lround(std::clamp(v, double(low), double(high))));
}

}  // namespace

QSize maxWindowSize(const QRect& desktop) {
    if (desktop.isEmpty()) return QSize(kFallbackMax, kFallbackMax);
    return QSize(2 * desktop.width(), 2 * desktop.height());
}

std::optional<QSize> boundedWindowSize(double width, double height, const QRect& desktop) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0)
        return std::nullopt;
    const QSize max = maxWindowSize(desktop);
    // On a 1920 × 1080 desktop the limit is 3840 × 2160, so 10000 × 0.3 becomes 3840 × 1; the
    // lower bound of 1 keeps a tiny side from rounding to zero.
    return QSize(clampToInt(width, 1, max.width()), clampToInt(height, 1, max.height()));
}

std::optional<QPoint> boundedWindowPosition(double x, double y, const QRect& desktop) {
    if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
    const QSize max = maxWindowSize(desktop);
    const QRect area = desktop.isEmpty() ? QRect(0, 0, 0, 0) : desktop;
    // For a desktop 1920 wide starting at 0, x may run from -3840 to 5760.
    return QPoint(clampToInt(x, area.left() - max.width(), area.left() + area.width() + max.width()),
                  clampToInt(y, area.top() - max.height(), area.top() + area.height() + max.height()));
}

std::optional<QString> windowGeometryError(const WindowOptions& o) {
    const auto bad = [](double v) { return !std::isfinite(v) || v < 0; };
    const std::pair<const char*, std::optional<double>> sizes[] = {
        {"width", o.width},         {"height", o.height},       {"minWidth", o.minWidth},
        {"minHeight", o.minHeight}, {"maxWidth", o.maxWidth}, {"maxHeight", o.maxHeight}};
    for (const auto& [name, value] : sizes) {
        if (value && bad(*value))
            return QStringLiteral("invalid `%1` in window options: expected a finite number of "
                                  "at least 0")
                .arg(QLatin1String(name));
    }
    for (const auto& [name, value] : {std::pair{"x", o.x}, std::pair{"y", o.y}}) {
        if (value && !std::isfinite(*value))
            return QStringLiteral("invalid `%1` in window options: expected a finite number")
                .arg(QLatin1String(name));
    }
    return std::nullopt;
}

QRect virtualDesktop() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->virtualGeometry() : QRect();
}

}  // namespace host

/*
 * Checks the limits on window geometry. Requested sizes and positions are fitted to bounds derived
 * from the desktop rectangle, or come back without a value when they cannot be used. A whole
 * record of window options is instead checked field by field, with an error that names the bad
 * one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/window_bounds.h"

namespace {

using host::boundedWindowPosition;
using host::boundedWindowSize;

// Twice this desktop is 3840 by 2160, the figures the expected values below are built on.
const QRect kDesktop(0, 0, 1920, 1080);
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::nan("");

TEST(WindowBounds, SizesAreHeldToTwiceTheDesktopAndRefusedWhenNotFiniteOrPositive) {
    // Each side is held on its own: 20000 by 300 becomes 3840 by 300. A size of 0.4 is positive,
    // so it is raised to one pixel and not refused.
    struct Case {
        double w, h;
        std::optional<QSize> expected;
    } cases[] = {
        {360, 510, QSize(360, 510)},
        {1e9, 1e9, QSize(3840, 2160)},
        {20000, 300, QSize(3840, 300)},
        {0.4, 0.4, QSize(1, 1)},
        {0, 100, std::nullopt},
        {-5, 100, std::nullopt},
        {100, kInf, std::nullopt},
        {kNaN, 100, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(boundedWindowSize(c.w, c.h, kDesktop), c.expected) << c.w << " x " << c.h;
    // Without a known screen a fixed bound still holds.
    EXPECT_EQ(boundedWindowSize(1e9, 10, QRect()), QSize(8192, 10));
}

TEST(WindowBounds, PositionsMayLeaveTheScreenButNotTheWidenedDesktop) {
    EXPECT_EQ(boundedWindowPosition(0, 1180, kDesktop), QPoint(0, 1180));  // parked below it
    EXPECT_EQ(boundedWindowPosition(-300, -20, kDesktop), QPoint(-300, -20));
    // The desktop is widened by twice its size on each side: x ends at 1920 + 3840 = 5760, y at 0
    // - 2160 = -2160.
    EXPECT_EQ(boundedWindowPosition(1e9, -1e9, kDesktop), QPoint(1920 + 3840, -2160));
    EXPECT_EQ(boundedWindowPosition(kInf, 0, kDesktop), std::nullopt);
    EXPECT_EQ(boundedWindowPosition(0, kNaN, kDesktop), std::nullopt);
}

TEST(WindowBounds, ARecordWithNegativeOrInfiniteGeometryIsRefused) {
    host::WindowOptions ok;
    ok.x = -40;  // a position may be negative
    EXPECT_EQ(host::windowGeometryError(ok), std::nullopt);

    // Each entry spoils one field of a fresh default record, so the error can only be about that
    // field.
    const std::pair<const char*, void (*)(host::WindowOptions&)> bad[] = {
        {"width", [](host::WindowOptions& o) { o.width = -1; }},
        {"height", [](host::WindowOptions& o) { o.height = kInf; }},
        {"minWidth", [](host::WindowOptions& o) { o.minWidth = -10; }},
        {"minHeight", [](host::WindowOptions& o) { o.minHeight = -0.5; }},
        {"minHeight", [](host::WindowOptions& o) { o.minHeight = kNaN; }},
        {"maxWidth", [](host::WindowOptions& o) { o.maxWidth = -1; }},
        {"maxWidth", [](host::WindowOptions& o) { o.maxWidth = kNaN; }},
        {"maxHeight", [](host::WindowOptions& o) { o.maxHeight = kNaN; }},
        {"x", [](host::WindowOptions& o) { o.x = kNaN; }},
        {"y", [](host::WindowOptions& o) { o.y = -kInf; }},
    };
    for (const auto& [key, spoil] : bad) {
        host::WindowOptions o;
        spoil(o);
        const auto error = host::windowGeometryError(o);
        ASSERT_TRUE(error.has_value()) << key;
        // The backquotes matter: a bare "x" would also be found inside "maxWidth".
        EXPECT_TRUE(error->contains(QStringLiteral("`%1`").arg(QLatin1String(key))))
            << error->toStdString();
    }
}

}  // namespace

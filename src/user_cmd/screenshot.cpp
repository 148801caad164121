#include "user_cmd/screenshot.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <limits>

namespace user_cmd {

namespace {
// Digits only, at most as many as a 64-bit value can take without overflow checks.
std::optional<qint64> parseDecimal(const QString& text, bool allowMinus) {
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || (allowMinus && text[i] == u'-'))) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        if (value > (qint64(1) << 33)) return std::nullopt;  // far past 32 bits already
    }
    return negative ? -value : value;
}
}  // namespace

std::optional<qint32> parseInt32(const QString& text) {
    const auto v = parseDecimal(text, true);
    if (!v || *v < std::numeric_limits<qint32>::min() || *v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*v);
}

std::optional<quint32> parseUint32(const QString& text) {
    const auto v = parseDecimal(text, false);
    if (!v || *v < 0 || *v > std::numeric_limits<quint32>::max()) return std::nullopt;
    return quint32(*v);
}

std::optional<Area> clipArea(const Display& d, qint32 x, qint32 y, quint32 width, quint32 height) {
    const qint64 left = d.left + x, right = left + width;
    const qint64 top = d.top + y, bottom = top + height;
    const qint64 clippedLeft = std::clamp(left, d.left, d.left + d.width);
    const qint64 clippedRight = std::min(right, d.left + d.width);
    const qint64 clippedTop = std::clamp(top, d.top, d.top + d.height);
    const qint64 clippedBottom = std::min(bottom, d.top + d.height);
    if (clippedLeft >= clippedRight || clippedTop >= clippedBottom) return std::nullopt;
    return Area{clippedLeft - d.left, clippedTop - d.top, clippedRight - clippedLeft,
                clippedBottom - clippedTop};
}

QByteArray encodePng(const QImage& image) {
    // ARGB32 makes the PNG writer store 8-bit RGBA; the screen has no transparency.
    QImage rgba = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < rgba.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(rgba.scanLine(y));
        for (int x = 0; x < rgba.width(); ++x) line[x] |= 0xff000000u;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!rgba.save(&buffer, "PNG")) return {};
    return png;
}

QString base64NoPad(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

ScreenSource qtScreens() {
    ScreenSource s;
    // Qt keeps each screen's top-left corner at its device position; only the size scales.
    auto physical = [](const QScreen* screen) {
        const QRect g = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        return Display{g.x(), g.y(), qint64(g.width() * ratio), qint64(g.height() * ratio)};
    };
    s.locate = [physical]() -> std::optional<Display> {
        for (QScreen* screen : QGuiApplication::screens()) {
            const Display d = physical(screen);
            if (100 >= d.left && 100 < d.left + d.width && 100 >= d.top && 100 < d.top + d.height)
                return d;
        }
        return std::nullopt;
    };
    s.capture = [physical](const Display& display, const Area& area) -> QImage {
        for (QScreen* screen : QGuiApplication::screens()) {
            const Display d = physical(screen);
            if (d.left != display.left || d.top != display.top) continue;
            // The whole display in device pixels, then the exact area out of it.
            const QImage whole = screen->grabWindow(0).toImage();
            const QRect wanted(int(area.x), int(area.y), int(area.width), int(area.height));
            if (!whole.rect().contains(wanted)) return {};
            return whole.copy(wanted);
        }
        return {};
    };
    return s;
}

std::variant<QString, QString> screenshot(const ScreenSource& screens, const QString& xText,
                                          const QString& yText, const QString& widthText,
                                          const QString& heightText) {
    using Result = std::variant<QString, QString>;
    auto fail = [](const QString& text) { return Result(std::in_place_index<1>, text); };

    const auto display = screens.locate ? screens.locate() : std::nullopt;
    if (!display) return fail(QStringLiteral("Monitor is invalid"));

    const auto x = parseInt32(xText);
    if (!x) return fail(QStringLiteral("x is not a number of its type: \"%1\"").arg(xText));
    const auto y = parseInt32(yText);
    if (!y) return fail(QStringLiteral("y is not a number of its type: \"%1\"").arg(yText));
    const auto width = parseUint32(widthText);
    if (!width) return fail(QStringLiteral("width is not a number of its type: \"%1\"").arg(widthText));
    const auto height = parseUint32(heightText);
    if (!height) return fail(QStringLiteral("height is not a number of its type: \"%1\"").arg(heightText));

    const auto area = clipArea(*display, *x, *y, *width, *height);
    if (!area) return fail(QStringLiteral("Area size is invalid"));

    const QImage pixels = screens.capture(*display, *area);
    if (pixels.isNull()) return fail(QStringLiteral("Screen capture failed"));
    const QByteArray png = encodePng(pixels);
    if (png.isEmpty()) return fail(QStringLiteral("PNG encoding failed"));
    return Result(std::in_place_index<0>, base64NoPad(png));
}

}  // namespace user_cmd

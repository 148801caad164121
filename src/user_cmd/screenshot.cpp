/*
 * Turns four decimal texts into a rectangle of a display, captures its pixels and returns them as
 * Base64 PNG text. The texts are parsed strictly and clipped to the display first, so the capture
 * gets a non-empty area given as offsets from the display's corner. On X11 at a pixel ratio of 1
 * the pixels come straight from the root window, by shared memory or through the connection; if
 * that gives a null image, or elsewhere, Qt grabs the whole display and the area is copied out.
 * Each step reports failure by an empty value, which screenshot() turns into an error text.
 */
#include "user_cmd/screenshot.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "user_cmd/png_encode.h"

namespace user_cmd {

namespace {
// Digits only, at most as many as a 64-bit value can take without overflow checks.
std::optional<qint64> parseDecimal(const QString& text, bool allowMinus) {
    // The sign is consumed only if it is allowed, so with allowMinus false a "-" reaches the digit
    // loop and is refused there.
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || (allowMinus && text[i] == u'-'))) {
        negative = text[i] == u'-';
        ++i;
    }
    // Catches the empty text and a lone sign, which have no digit.
    if (i == text.size()) return std::nullopt;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
        // Tested after each digit, so value is at most 2^33 before the next multiplication and
        // stays below 2^37 after it, however long the text is. Leading zeros do not count against
        // the limit.
        if (value > (qint64(1) << 33)) return std::nullopt;  // far past 32 bits already
    }
    return negative ? -value : value;
}
}  // namespace

std::optional<qint32> parseInt32(const QString& text) {
    const auto v = parseDecimal(text, true);
    // The limits themselves pass: "-2147483648" and "2147483647" are accepted, "2147483648" is
    // not.
    if (!v || *v < std::numeric_limits<qint32>::min() || *v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(*v);
}

std::optional<quint32> parseUint32(const QString& text) {
    const auto v = parseDecimal(text, false);
    if (!v || *v < 0 || *v > std::numeric_limits<quint32>::max()) return std::nullopt;
    return quint32(*v);
}

// Works in 64-bit desktop coordinates, so adding 32-bit offsets and sizes cannot wrap at the
// 32-bit limits. For a display at left 1920 with width 1280, x = -50 and width = 100 give the
// edges 1870 and 1970; clipping moves the left edge to 1920, and the result is x = 0, width = 50.
std::optional<Area> clipArea(const Display& d, qint32 x, qint32 y, quint32 width, quint32 height) {
    const qint64 left = d.left + x, right = left + width;
    const qint64 top = d.top + y, bottom = top + height;
    const qint64 clippedLeft = std::clamp(left, d.left, d.left + d.width);
    const qint64 clippedRight = std::min(right, d.left + d.width);
    const qint64 clippedTop = std::clamp(top, d.top, d.top + d.height);
    const qint64 clippedBottom = std::min(bottom, d.top + d.height);
    // Also catches a zero width or height and a rectangle wholly outside: one starting past the
    // right edge has its left side clamped to that edge, where the clipped right side is too.
    if (clippedLeft >= clippedRight || clippedTop >= clippedBottom) return std::nullopt;
    return Area{clippedLeft - d.left, clippedTop - d.top, clippedRight - clippedLeft,
                clippedBottom - clippedTop};
}

namespace {

// The root visual holds 0x00RRGGBB in 32-bit pixels in this machine's byte order: QImage's RGB32.
bool rootIsRgb32(xcb_connection_t* c, const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    // The pixels are used as native 32-bit words without swapping, so the server must store them
    // in the same byte order.
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) return false;
    bool pixels32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth) pixels32 = f.data->bits_per_pixel == 32;
    // Depth alone does not settle the layout: a root of depth 24 may be stored in 24 or 32 bits
    // per pixel, and the callers count on 4 bytes each.
    if (!pixels32) return false;
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        if (d.data->depth != screen->root_depth) continue;
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual) continue;
            return (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                    v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR) &&
                   v.data->red_mask == 0xff0000u && v.data->green_mask == 0xff00u &&
                   v.data->blue_mask == 0xffu;
        }
    }
    return false;
}

// Gives shmdt, which returns an int, the void signature QImage wants for its cleanup function.
void detachSegment(void* address) { shmdt(address); }

// The server writes the area straight into a segment this process then reads: no copy through
// the connection. Null when the server cannot attach the segment (another machine, another
// user, no MIT-SHM).
QImage grabShared(xcb_connection_t* c, xcb_window_t root, int x, int y, int width, int height) {
    // xcb caches this reply and owns it, so it is not freed here.
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return {};
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return {};
    void* address = shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) {
        // A System V segment outlives its process unless it is removed, so this early exit has to
        // remove it too.
        shmctl(id, IPC_RMID, nullptr);
        return {};
    }
    const xcb_shm_seg_t segment = xcb_generate_id(c);
    // Waits for the server's answer, so the attach has either succeeded or failed before the
    // segment is marked for removal.
    xcb_generic_error_t* error = xcb_request_check(c, xcb_shm_attach_checked(c, segment, id, 0));
    // Marked for removal now that both sides hold it: it goes when both have let go, also if
    // this process ends first.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        free(error);
        shmdt(address);
        return {};
    }
    xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
        c,
        xcb_shm_get_image(c, root, qint16(x), qint16(y), quint16(width), quint16(height), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
        &error);
    // Ends only the server's attachment, whether or not the grab worked; the mapping in this
    // process stays readable. The flush sends the request now, as no reply is awaited that would
    // push it out.
    xcb_shm_detach(c, segment);
    xcb_flush(c);
    const bool ok = reply && !error && reply->size == bytes;
    free(reply);
    free(error);
    if (!ok) {
        shmdt(address);
        return {};
    }
    // The image takes over the mapping and detaches it when its last copy goes. Passing const data
    // makes QImage copy the pixels before a write, which matters because the segment is attached
    // read-only.
    return QImage(static_cast<const uchar*>(address), width, height, width * 4,
                  QImage::Format_RGB32, detachSegment, address);
}

QImage grabThroughSocket(xcb_connection_t* c, xcb_window_t root, int x, int y, int width, int height) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, qint16(x), qint16(y), quint16(width),
                      quint16(height), ~0u),
        &error);
    // The length must match exactly, since the image below reads height rows of width * 4 bytes
    // from the reply.
    if (!reply || error || size_t(xcb_get_image_data_length(reply)) != size_t(width) * size_t(height) * 4) {
        free(reply);
        free(error);
        return {};
    }
    // The image reads the reply's own bytes and frees the reply with itself.
    return QImage(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32,
                  [](void* r) { free(r); }, reply);
}

}  // namespace

QImage grabX11Root(xcb_connection_t* c, qint64 x, qint64 y, qint64 width, qint64 height,
                   X11Transfer transfer) {
    if (!c || xcb_connection_has_error(c)) return {};
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Several X screens have several roots and no shared coordinates; leave those to Qt.
    if (xcb_setup_roots_length(setup) != 1) return {};
    const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    // Only a rectangle wholly inside the root goes on; nothing is clipped here.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > screen->width_in_pixels ||
        y + height > screen->height_in_pixels)
        return {};
    if (!rootIsRgb32(c, screen)) return {};
    // Below about 256 KiB a reply through the socket costs less than setting up a segment.
    const bool large = width * height * 4 >= 256 * 1024;
    // A forced SharedMemory returns its null image on failure, while Automatic falls through to
    // the socket. A 256 by 256 area is exactly 262144 bytes and counts as large; 200 by 200 is
    // 160000 and goes through the socket.
    if (transfer == X11Transfer::SharedMemory || (transfer == X11Transfer::Automatic && large)) {
        QImage shared = grabShared(c, screen->root, int(x), int(y), int(width), int(height));
        if (!shared.isNull() || transfer == X11Transfer::SharedMemory) return shared;
    }
    return grabThroughSocket(c, screen->root, int(x), int(y), int(width), int(height));
}

ScreenSource qtScreens() {
    ScreenSource s;
    // Qt keeps each screen's top-left corner at its device position; only the size scales.
    auto physical = [](const QScreen* screen) {
        const QRect g = screen->geometry();
        const qreal ratio = screen->devicePixelRatio();
        // The product is truncated to whole pixels: 1707 at a ratio of 1.5 is 2560.5 and becomes
        // 2560.
        return Display{g.x(), g.y(), qint64(g.width() * ratio), qint64(g.height() * ratio)};
    };
    s.locate = [physical]() -> std::optional<Display> {
        for (QScreen* screen : QGuiApplication::screens()) {
            const Display d = physical(screen);
            // Right and bottom edges are exclusive, so a point on the border of two adjacent
            // displays belongs to one of them.
            if (100 >= d.left && 100 < d.left + d.width && 100 >= d.top && 100 < d.top + d.height)
                return d;
        }
        return std::nullopt;
    };
    s.capture = [physical](const Display& display, const Area& area) -> QImage {
        for (QScreen* screen : QGuiApplication::screens()) {
            const Display d = physical(screen);
            // The display is recognized by its top-left corner alone. If no screen has that corner
            // any more, the result is a null image.
            if (d.left != display.left || d.top != display.top) continue;
            // On X11 only the area is read from the server, at the display's place on the root.
            const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
            if (x11 && screen->devicePixelRatio() == 1.0) {
                QImage grabbed = grabX11Root(x11->connection(), d.left + area.x, d.top + area.y,
                                             area.width, area.height);
                if (!grabbed.isNull()) return grabbed;
            }
            // Elsewhere: the whole display in device pixels, then the exact area out of it.
            const QImage whole = screen->grabWindow(0).toImage();
            const QRect wanted(int(area.x), int(area.y), int(area.width), int(area.height));
            // The grabbed picture may be smaller than the computed display size; copy() would fill
            // the part outside it with blank pixels, so this counts as a failure instead.
            if (!whole.rect().contains(wanted)) return {};
            return whole.copy(wanted);
        }
        return {};
    };
    return s;
}

// Reads the texts in the order x, y, width, height and stops at the first bad one, so the error
// names that one. Index 0 holds the area, index 1 the error text.
std::variant<Area, QString> readArea(const Display& display, const QString& xText,
                                     const QString& yText, const QString& widthText,
                                     const QString& heightText) {
    using Result = std::variant<Area, QString>;
    auto fail = [](const QString& text) { return Result(std::in_place_index<1>, text); };
    const auto x = parseInt32(xText);
    if (!x) return fail(QStringLiteral("x is not a number of its type: \"%1\"").arg(xText));
    const auto y = parseInt32(yText);
    if (!y) return fail(QStringLiteral("y is not a number of its type: \"%1\"").arg(yText));
    const auto width = parseUint32(widthText);
    if (!width) return fail(QStringLiteral("width is not a number of its type: \"%1\"").arg(widthText));
    const auto height = parseUint32(heightText);
    if (!height) return fail(QStringLiteral("height is not a number of its type: \"%1\"").arg(heightText));
    const auto area = clipArea(display, *x, *y, *width, *height);
    if (!area) return fail(QStringLiteral("Area size is invalid"));
    return Result(std::in_place_index<0>, *area);
}

std::variant<QString, QString> screenshot(const ScreenSource& screens, const QString& xText,
                                          const QString& yText, const QString& widthText,
                                          const QString& heightText) {
    using Result = std::variant<QString, QString>;
    // Both alternatives are QString, so the type cannot tell result from error: the index must be
    // given here and tested by the caller.
    auto fail = [](const QString& text) { return Result(std::in_place_index<1>, text); };

    const auto display = screens.locate ? screens.locate() : std::nullopt;
    if (!display) return fail(QStringLiteral("Monitor is invalid"));

    const auto read = readArea(*display, xText, yText, widthText, heightText);
    if (read.index() == 1) return fail(std::get<1>(read));
    const Area area = std::get<0>(read);

    const QImage pixels = screens.capture(*display, area);
    if (pixels.isNull()) return fail(QStringLiteral("Screen capture failed"));
    // The encoder answers an empty array on failure, so this has to be tested before Base64, which
    // would turn it into an empty text that looks like a success.
    const QByteArray png = encodePng(pixels);
    if (png.isEmpty()) return fail(QStringLiteral("PNG encoding failed"));
    return Result(std::in_place_index<0>, base64NoPad(png));
}

}  // namespace user_cmd

// Screen capture against a real X server: a known pattern is drawn on the root window, and what
// the capture returns must be exactly that pattern at the asked place, clipped to the display.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <vector>

#include "fake_host.h"
#include "user_cmd/screen_group.h"
#include "user_cmd/screenshot.h"

using namespace user_cmd;

namespace {

// A different colour at every pixel of the root window (up to 4096 × 4096).
quint32 pattern(int x, int y) {
    return quint32(x & 0xff) << 16 | quint32(y & 0xff) << 8 | quint32((x >> 8) << 4 | (y >> 8));
}

class X11Capture : public testing::Test {
protected:
    static void SetUpTestSuite() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_TRUE(x11);
        c = x11->connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        rootWidth = screen->width_in_pixels;
        rootHeight = screen->height_in_pixels;
        // Drawn straight on the root window, in bands that fit one request each.
        const xcb_gcontext_t gc = xcb_generate_id(c);
        xcb_create_gc(c, gc, screen->root, 0, nullptr);
        for (int top = 0; top < rootHeight; top += 64) {
            const int rows = std::min(64, rootHeight - top);
            std::vector<quint32> band(size_t(rootWidth) * size_t(rows));
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < rootWidth; ++x) band[size_t(y) * rootWidth + x] = pattern(x, top + y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, quint16(rootWidth),
                          quint16(rows), 0, qint16(top), 0, screen->root_depth,
                          quint32(band.size() * 4), reinterpret_cast<const uint8_t*>(band.data()));
        }
        xcb_free_gc(c, gc);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // all drawn
    }

    // Every pixel of the image is the pattern's pixel at (left + x, top + y).
    static testing::AssertionResult showsPattern(const QImage& image, int left, int top) {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xffffffu) != pattern(left + x, top + y))
                    return testing::AssertionFailure()
                           << "pixel " << x << "," << y << " of the area at " << left << "," << top;
        return testing::AssertionSuccess();
    }

    static inline xcb_connection_t* c = nullptr;
    static inline int rootWidth = 0, rootHeight = 0;
};

TEST_F(X11Capture, ReadsExactlyTheAskedAreaOfTheRoot) {
    ASSERT_EQ(rootWidth, 1440);
    ASSERT_EQ(rootHeight, 600);
    struct Row {
        int x, y, w, h;
    } areas[] = {
        {0, 0, 1, 1}, {3, 5, 10, 10}, {700, 100, 200, 150}, {0, 0, 1440, 600}, {1439, 599, 1, 1},
        {630, 470, 20, 20},
    };
    for (const X11Transfer transfer : {X11Transfer::Socket, X11Transfer::SharedMemory, X11Transfer::Automatic}) {
        for (const Row& a : areas) {
            SCOPED_TRACE(testing::Message() << "transfer " << int(transfer) << ", area " << a.x << ","
                                            << a.y << " " << a.w << "x" << a.h);
            const QImage image = grabX11Root(c, a.x, a.y, a.w, a.h, transfer);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), QSize(a.w, a.h));
            EXPECT_TRUE(showsPattern(image, a.x, a.y));
        }
    }
    // Not inside the root window: refused, never a short or shifted picture.
    const Row outside[] = {{-1, 0, 10, 10}, {0, -1, 10, 10}, {1431, 0, 10, 10}, {0, 591, 10, 10},
                           {1440, 0, 1, 1}, {0, 0, 0, 5}, {0, 0, 5, 0}};
    for (const Row& a : outside)
        EXPECT_TRUE(grabX11Root(c, a.x, a.y, a.w, a.h).isNull()) << a.x << "," << a.y << " " << a.w << "x" << a.h;
}

// The command as the program runs it, on the display that holds (100, 100).
TEST_F(X11Capture, CommandClipsToTheDisplayAndEncodesThePixels) {
    const ScreenSource screens = qtScreens();
    const auto display = screens.locate();
    ASSERT_TRUE(display);
    EXPECT_EQ(display->left, 0);
    EXPECT_EQ(display->top, 0);
    EXPECT_EQ(display->width, 1440);
    EXPECT_EQ(display->height, 600);

    struct Row {
        const char *x, *y, *w, *h;
        int left, top, width, height;
    } rows[] = {
        {"17", "9", "10", "10", 17, 9, 10, 10},
        {"-50", "0", "100", "10", 0, 0, 50, 10},
        {"1400", "590", "100", "100", 1400, 590, 40, 10},
        {"0", "0", "4294967295", "4294967295", 0, 0, 1440, 600},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        const auto result = screenshot(screens, r.x, r.y, r.w, r.h);
        ASSERT_EQ(result.index(), 0u) << std::get<1>(result).toStdString();
        const QImage png = QImage::fromData(QByteArray::fromBase64(std::get<0>(result).toLatin1()), "PNG");
        ASSERT_EQ(png.size(), QSize(r.width, r.height));
        EXPECT_TRUE(showsPattern(png, r.left, r.top));
        EXPECT_EQ(qAlpha(png.pixel(0, 0)), 255);
    }
    const auto beyond = screenshot(screens, "1440", "0", "10", "10");
    ASSERT_EQ(beyond.index(), 1u);
    EXPECT_EQ(std::get<1>(beyond), "Area size is invalid");
}

}  // namespace

namespace {

// Fills the root window with one colour.
void paintRoot(xcb_connection_t* c, quint32 colour) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    xcb_poly_fill_rectangle(c, screen->root, gc, 1, &all);
    xcb_free_gc(c, gc);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

fake::Result callScreen(host::ServiceGroup& group, const char* op, const QJsonObject& args) {
    fake::AnswerPtr answer;
    group.handle(fake::makeCall(QStringLiteral("screen|") + op, args, &answer, 1, {}, "screenshot"));
    return fake::wait(answer, 20000);
}

}  // namespace

// The screenshot window's picture: served as it was when taken, and the selection cut from that
// picture even after the screen has changed: no second capture.
TEST_F(X11Capture, TheScreenIsFrozenOnceAndCutFromThatPicture) {
    fake::Host app;
    auto group = user_cmd::makeScreenGroup();
    ASSERT_FALSE(group->initialise(app));

    const fake::Result frozen = callScreen(*group, "freeze", {});
    ASSERT_TRUE(frozen.ok) << frozen.value.toString().toStdString();
    const QString backdrop = frozen.value[QStringLiteral("url")].toString();
    ASSERT_EQ(app.published.count(backdrop), 1u);
    EXPECT_EQ(app.published[backdrop].second, "image/bmp");
    const QImage shown = QImage::fromData(app.published[backdrop].first, "BMP");
    ASSERT_EQ(shown.size(), QSize(rootWidth, rootHeight));
    EXPECT_TRUE(showsPattern(shown, 0, 0));

    paintRoot(c, 0x000000);  // the screen changes while the selection is made
    const fake::Result cut = callScreen(
        *group, "cut", {{"x", "100"}, {"y", "50"}, {"width", "300"}, {"height", "200"}});
    ASSERT_TRUE(cut.ok) << cut.value.toString().toStdString();
    const QString address = cut.value[QStringLiteral("url")].toString();
    ASSERT_EQ(app.published.count(address), 1u);
    EXPECT_EQ(app.published[address].second, "image/png");
    const QImage piece = QImage::fromData(app.published[address].first, "PNG");
    ASSERT_EQ(piece.size(), QSize(300, 200));
    EXPECT_TRUE(showsPattern(piece, 100, 50));
    EXPECT_EQ(cut.value[QStringLiteral("size")].toDouble(), app.published[address].first.size());
    // The clipboard offers the same PNG.
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->data(QStringLiteral("image/png")), app.published[address].first);

    // An area beyond the picture is clipped as the command clips it; none at all is refused.
    const fake::Result clipped = callScreen(
        *group, "cut", {{"x", QString::number(rootWidth - 10)}, {"y", "0"}, {"width", "100"}, {"height", "5"}});
    ASSERT_TRUE(clipped.ok);
    EXPECT_EQ(clipped.value[QStringLiteral("width")].toDouble(), 10);
    EXPECT_EQ(app.published.count(address), 0u) << "the earlier cut is no longer served";
    EXPECT_FALSE(callScreen(*group, "cut", {{"x", "0"}, {"y", "0"}, {"width", "0"}, {"height", "5"}}).ok);

    callScreen(*group, "release", {});
    EXPECT_EQ(app.published.count(backdrop), 0u);
    const fake::Result after = callScreen(*group, "cut", {{"x", "0"}, {"y", "0"}, {"width", "5"}, {"height", "5"}});
    EXPECT_FALSE(after.ok) << "no picture to cut from";
    SetUpTestSuite();  // the pattern back for the other tests
}

TEST(ScreenPicture, BmpOfAnImageIsTopDownAndExact) {
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgb(x * 80, y * 120, 7));
    const QByteArray bmp = user_cmd::bmpOf(image);
    ASSERT_EQ(bmp.size(), 54 + 3 * 2 * 4);
    const QImage back = QImage::fromData(bmp, "BMP");
    ASSERT_EQ(back.size(), image.size());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(back.pixel(x, y) & 0xffffffu, image.pixel(x, y) & 0xffffffu) << x << "," << y;
}

// Screenshot: strict number texts, clipping to the display, PNG and Base64 form.
#include <gtest/gtest.h>

#include <zlib.h>

#include <QBuffer>
#include <QImageReader>
#include <QRandomGenerator>
#include <cstdlib>

#include "user_cmd/png_encode.h"
#include "user_cmd/screenshot.h"

using namespace user_cmd;

namespace {

// Each text goes through both parsers, and the two columns hold what each must return. They part
// at the signs and limits: "-0" is zero as a signed number but refused as an unsigned one, and
// "2147483648" fits only the unsigned range. Leading zeros never count as overflow.
TEST(ScreenshotNumbers, StrictDecimalTexts) {
    struct Row {
        const char* text;
        std::optional<qint64> asInt32;
        std::optional<qint64> asUint32;
    } rows[] = {
        {"0", 0, 0},
        {"10", 10, 10},
        {"+10", 10, 10},
        {"-5", -5, std::nullopt},
        {"-0", 0, std::nullopt},
        {" 10", std::nullopt, std::nullopt},
        {"10 ", std::nullopt, std::nullopt},
        {"10.5", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"١٢", std::nullopt, std::nullopt},  // digits of another script
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", std::nullopt, 2147483648},
        {"-2147483648", -2147483648LL, std::nullopt},
        {"-2147483649", std::nullopt, std::nullopt},
        {"4294967295", std::nullopt, 4294967295LL},
        {"4294967296", std::nullopt, std::nullopt},
        {"000000000000000000000042", 42, 42},
        {"99999999999999999999999", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto i = parseInt32(QString::fromUtf8(row.text));
        const auto u = parseUint32(QString::fromUtf8(row.text));
        // Both results are widened to qint64, so one table type can hold -5 as well as 4294967295
        // and a refusal stays an empty optional.
        EXPECT_EQ(i ? std::optional<qint64>(*i) : std::nullopt, row.asInt32) << row.text;
        EXPECT_EQ(u ? std::optional<qint64>(*u) : std::nullopt, row.asUint32) << row.text;
    }
}

// Requests and results are relative to the display's own corner: on the second display, which
// starts at 1920,-200, a request at 0,0 still yields 0,0. A start left of the edge costs width: x
// -1 with width 10 leaves 0 to 9, so width 9, and y 1000 with height 100 stops at 1024, so height
// 24. The extreme rows need sums wider than 32 bits: -2147483648 + 4294967295 is 2147483647, still
// right of 1920.
TEST(ScreenshotClip, ClipsToTheDisplay) {
    const Display d{0, 0, 1920, 1080};
    const Display second{1920, -200, 1280, 1024};
    struct Row {
        Display display;
        qint32 x, y;
        quint32 w, h;
        std::optional<Area> expected;
    } rows[] = {
        {d, 10, 20, 300, 200, Area{10, 20, 300, 200}},
        {d, -50, 0, 100, 10, Area{0, 0, 50, 10}},
        {d, 0, -50, 10, 100, Area{0, 0, 10, 50}},
        {d, 1900, 0, 5000, 10, Area{1900, 0, 20, 10}},
        {d, 0, 0, 4294967295u, 4294967295u, Area{0, 0, 1920, 1080}},
        {d, 1920, 0, 10, 10, std::nullopt},
        {d, 5000, 0, 10, 10, std::nullopt},
        {d, 0, 1080, 10, 10, std::nullopt},
        {d, 0, 0, 0, 10, std::nullopt},
        {d, 0, 0, 10, 0, std::nullopt},
        {d, -100, 0, 100, 10, std::nullopt},
        {d, -2147483647 - 1, -2147483647 - 1, 4294967295u, 4294967295u, Area{0, 0, 1920, 1080}},
        {second, 0, 0, 10, 10, Area{0, 0, 10, 10}},
        {second, -1, 1000, 10, 100, Area{0, 1000, 9, 24}},
    };
    for (const Row& r : rows) {
        const auto got = clipArea(r.display, r.x, r.y, r.w, r.h);
        SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
        // Stops the test on a mismatch, so the dereferences below only happen when both sides hold
        // an area.
        ASSERT_EQ(got.has_value(), r.expected.has_value());
        if (!got) continue;
        EXPECT_EQ(got->x, r.expected->x);
        EXPECT_EQ(got->y, r.expected->y);
        EXPECT_EQ(got->width, r.expected->width);
        EXPECT_EQ(got->height, r.expected->height);
    }
}

TEST(ScreenshotEncoding, Base64StandardAlphabetWithoutPadding) {
    QByteArray hundred(100, '\0');
    // The values wrap modulo 256, which brings in bytes with the high bit set.
    for (int i = 0; i < 100; ++i) hundred[i] = char(i * 37 + 250);
    const QString text = base64NoPad(hundred);
    // 100 bytes are 33 groups of three, giving 132 characters, and one byte over, giving 2 more.
    // Padding would have made it 136.
    EXPECT_EQ(text.size(), 134);
    EXPECT_FALSE(text.endsWith('='));
    EXPECT_EQ(QByteArray::fromBase64(text.toLatin1()), hundred);
    // Bytes that need "+" and "/" in the standard alphabet.
    EXPECT_EQ(base64NoPad(QByteArray("\xfb\xff", 2)), "+/8");
    // Three bytes fill a group exactly, so there is no remainder to handle; empty input gives
    // empty text.
    EXPECT_EQ(base64NoPad(QByteArray("abc")), "YWJj");
    EXPECT_EQ(base64NoPad(QByteArray()), "");

    // Large inputs are encoded in slices on several threads: the joins must not show.
    QRandomGenerator random(3);
    // The sizes leave 0, 1 and 1 bytes after the last group of three. A slice that ended inside a
    // group would put a short group in the middle of the text, and the comparison with Qt's
    // encoding of the whole buffer would fail.
    for (const qsizetype size : {qsizetype(3 << 20), qsizetype((3 << 20) + 1), qsizetype((5 << 20) + 2)}) {
        QByteArray bytes(size, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        EXPECT_EQ(base64NoPad(bytes),
                  QString::fromLatin1(bytes.toBase64(QByteArray::OmitTrailingEquals)))
            << size;
    }
}

// Reads the PNG header: 8 bits per channel, colour type 6 (RGBA).
TEST(ScreenshotEncoding, PngIsEightBitRgbaAndOpaque) {
    QImage source(7, 5, QImage::Format_RGB32);
    source.fill(QColor(10, 200, 30));
    // The three channels all differ, so a swap of red and blue would show in the pixel read back.
    source.setPixel(3, 2, qRgb(255, 0, 128));
    const QByteArray png = encodePng(source);
    // 33 bytes are the signature (8) and the whole IHDR chunk: length 4, type 4, data 13, CRC 4.
    // Having more than that makes the fixed offsets below valid.
    ASSERT_GT(png.size(), 33);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(png.mid(12, 4), "IHDR");
    // IHDR data starts at 16 with four bytes each of width and height, so the bit depth is at 24
    // and the colour type at 25.
    EXPECT_EQ(quint8(png[24]), 8) << "bit depth";
    EXPECT_EQ(quint8(png[25]), 6) << "colour type RGBA";

    QImage back = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), QSize(7, 5));
    EXPECT_EQ(back.pixel(0, 0), qRgba(10, 200, 30, 255));
    EXPECT_EQ(back.pixel(3, 2), qRgba(255, 0, 128, 255));

    // Even a source with transparent pixels comes out fully opaque.
    QImage clear(2, 2, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QImage opaque = QImage::fromData(encodePng(clear), "PNG").convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(opaque.pixel(1, 1)), 255);
}

// Reads a PNG of 8-bit RGBA by hand, strictly: every chunk's CRC, the zlib stream across the IDAT
// chunks inflated whole (its Adler-32 checked), every row's filter undone. Null on any fault.
QImage strictDecode(const QByteArray& png) {
    // PNG numbers are big-endian. The quint8 casts keep a byte of 0x80 or more from being
    // sign-extended into the higher bytes. The caller must make sure that four bytes exist at the
    // offset.
    auto be32 = [&](qsizetype at) {
        return quint32(quint8(png[at])) << 24 | quint32(quint8(png[at + 1])) << 16 |
               quint32(quint8(png[at + 2])) << 8 | quint32(quint8(png[at + 3]));
    };
    if (!png.startsWith("\x89PNG\r\n\x1a\n")) return {};
    qsizetype at = 8;
    quint32 width = 0, height = 0;
    QByteArray stream;
    bool ended = false;
    // 12 bytes are the smallest chunk: length, type and CRC with no data. The bound keeps the read
    // of the length inside the file.
    while (!ended && at + 12 <= png.size()) {
        const quint32 length = be32(at);
        // Checked before the copy, because mid() would quietly return fewer bytes for a chunk that
        // runs past the end.
        if (at + 12 + qsizetype(length) > png.size()) return {};
        const QByteArray typeAndData = png.mid(at + 4, 4 + qsizetype(length));
        // The CRC covers the type and the data but not the length field, hence the copy that
        // starts at the type.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), uInt(typeAndData.size()));
        if (crc != be32(at + 8 + length)) return {};
        const QByteArray type = typeAndData.left(4), data = typeAndData.mid(4);
        if (type == "IHDR") {
            width = be32(at + 8);
            height = be32(at + 12);
            // After width and height come bit depth 8, colour type 6, and zeros for compression,
            // filter method and interlacing. Comparing the whole rest also fixes the length of the
            // chunk at 13. The size is given explicitly because the bytes contain zeros.
            if (data.mid(8) != QByteArray("\x08\x06\x00\x00\x00", 5)) return {};
        } else if (type == "IDAT") {
            stream += data;
        } else if (type == "IEND") {
            ended = true;
        }
        // Chunks of other types are passed over here, after their CRC has been checked.
        at += 12 + length;
    }
    // Refuses a file without IEND, with bytes after it, or without an IHDR, which leaves width and
    // height at 0.
    if (!ended || at != png.size() || width == 0 || height == 0) return {};
    // Each row starts with one byte that names its filter, then has four bytes per pixel: a width
    // of 7 gives 29 bytes.
    const qsizetype rowBytes = 1 + qsizetype(width) * 4;
    QByteArray raw(rowBytes * qsizetype(height), Qt::Uninitialized);
    uLongf rawSize = uLongf(raw.size());
    // rawSize goes in as the room available and comes out as the bytes written. A stream that is
    // too long fails in uncompress, one that is too short fails the size comparison.
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &rawSize,
                   reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size())) != Z_OK ||
        rawSize != uLongf(raw.size()))
        return {};
    QImage image(int(width), int(height), QImage::Format_RGBA8888);
    for (int y = 0; y < int(height); ++y) {
        const auto* in = reinterpret_cast<const uchar*>(raw.constData()) + rowBytes * y;
        uchar* out = image.scanLine(y);
        // Filters refer to the finished bytes of the row above, so rows must be undone from top to
        // bottom, straight into the image.
        const uchar* above = y > 0 ? image.constScanLine(y - 1) : nullptr;
        for (qsizetype i = 0; i < rowBytes - 1; ++i) {
            // The neighbours are the same channel one pixel (4 bytes) to the left, above, and
            // above left. Those outside the picture count as 0.
            const int a = i >= 4 ? out[i - 4] : 0, b = above ? above[i] : 0, c = above && i >= 4 ? above[i - 4] : 0;
            int predicted = 0;
            switch (in[0]) {
                case 0: break;
                case 1: predicted = a; break;
                case 2: predicted = b; break;
                case 3: predicted = (a + b) / 2; break;
                case 4: {
                    // Paeth filter: picks the neighbour nearest to a + b - c, with ties going to
                    // a, then b. For a 10, b 20, c 15 the estimate is 15, the distances are 5, 5
                    // and 0, and c is taken.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                    break;
                }
                default: return {};
            }
            // The sum wraps modulo 256 as the format demands: 200 + 100 gives 44.
            out[i] = uchar(in[1 + i] + predicted);
        }
    }
    return image;
}

// Large pictures are deflated in bands on several threads: the bands must join into one valid
// stream with the right checksum, whatever the number of rows per band.
TEST(ScreenshotEncoding, PngOfEveryShapeDecodesStrictlyToTheSource) {
    QRandomGenerator random(7);
    // From a single pixel to 1080 rows of 7681 bytes, including very short rows in great number (1
    // × 3000) and long rows in small number (3000 × 7).
    for (const QSize size : {QSize(1, 1), QSize(10, 10), QSize(1920, 1080), QSize(1, 3000),
                             QSize(3000, 7), QSize(641, 479)}) {
        QImage source(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(source.scanLine(y));
            // Noise over a gradient: neither flat nor incompressible.
            for (int x = 0; x < size.width(); ++x)
                line[x] = qRgb((x + y) & 0xff, (x * 3) & 0xff, int(random.bounded(256)));
        }
        const QByteArray png = encodePng(source);
        const QImage back = strictDecode(png);
        ASSERT_FALSE(back.isNull()) << size.width() << "x" << size.height();
        // QImage equality also compares the format, so both sides are converted. The source
        // becomes opaque in ARGB32, so a wrong alpha in the PNG fails here too.
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
                  source.convertToFormat(QImage::Format_ARGB32))
            << size.width() << "x" << size.height();
    }
}

// Both callbacks of the screen source are replaced, so no display is needed. The result holds
// Base64 text at index 0 or an error message at index 1.
TEST(ScreenshotCommand, StepsAndFailures) {
    std::optional<Area> captured;
    ScreenSource screens;
    screens.locate = [] { return std::optional<Display>(Display{0, 0, 200, 100}); };
    screens.capture = [&](const Display&, const Area& area) {
        captured = area;
        QImage image(int(area.width), int(area.height), QImage::Format_RGB32);
        image.fill(QColor(1, 2, 3));
        return image;
    };

    // On the 200 × 100 display, x from -50 to 50 becomes 0 to 50, and y from 10 to 510 stops at
    // 100, leaving a height of 90.
    auto ok = screenshot(screens, "-50", "+10", "100", "500");
    // The streamed message is evaluated only when the assertion fails, which is when index 1 is
    // the one held.
    ASSERT_EQ(ok.index(), 0u) << std::get<1>(ok).toStdString();
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->x, 0);
    EXPECT_EQ(captured->y, 10);
    EXPECT_EQ(captured->width, 50);
    EXPECT_EQ(captured->height, 90);
    const QString b64 = std::get<0>(ok);
    EXPECT_FALSE(b64.contains('='));
    const QImage decoded = QImage::fromData(QByteArray::fromBase64(b64.toLatin1()), "PNG");
    EXPECT_EQ(decoded.size(), QSize(50, 90));

    // areaError marks rows whose numbers parse but leave no pixel on the display. The others fail
    // as numbers, and for them only the refusal is checked, not its wording.
    struct Row {
        const char *x, *y, *w, *h;
        bool areaError;
    } rejected[] = {
        {"0", "0", "0", "10", true},   {"0", "0", "10", "0", true},   {"200", "0", "10", "10", true},
        {"0", "0", "-5", "10", false}, {" 10", "0", "5", "5", false}, {"10.5", "0", "5", "5", false},
        {"2147483648", "0", "5", "5", false}, {"0", "0", "5", "-1", false},
    };
    for (const Row& r : rejected) {
        // Cleared for each row, so that an area from an earlier call cannot pass for a capture
        // made by this one.
        captured.reset();
        const auto result = screenshot(screens, r.x, r.y, r.w, r.h);
        ASSERT_EQ(result.index(), 1u) << r.x << " " << r.y << " " << r.w << " " << r.h;
        if (r.areaError) {
            EXPECT_EQ(std::get<1>(result), "Area size is invalid");
        }
        EXPECT_FALSE(captured) << "nothing is captured for a rejected call";
    }

    screens.locate = [] { return std::optional<Display>(); };
    // The x text is bad as well, so the message shows which check runs first.
    const auto noMonitor = screenshot(screens, "bad", "0", "1", "1");
    ASSERT_EQ(noMonitor.index(), 1u);
    EXPECT_EQ(std::get<1>(noMonitor), "Monitor is invalid") << "the display is located first";
}

}  // namespace

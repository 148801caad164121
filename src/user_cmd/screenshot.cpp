#include "user_cmd/screenshot.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <zlib.h>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// Up to 8 threads for a large picture, whatever the machine has beyond that.
size_t workerLimit() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// Runs job(0) ... job(count - 1), job(0) on this thread and the others on threads of their own
// (on this one too when no thread can be had); returns when all are done.
template <typename Job>
void runInParallel(size_t count, const Job& job) {
    std::vector<std::thread> workers;
    for (size_t i = 1; i < count; ++i) {
        try {
            workers.emplace_back([&job, i] { job(i); });
        } catch (const std::system_error&) {
            job(i);
        }
    }
    if (count > 0) job(0);
    for (std::thread& worker : workers) worker.join();
}

void putBigEndian32(uchar* out, quint32 v) {
    out[0] = uchar(v >> 24);
    out[1] = uchar(v >> 16);
    out[2] = uchar(v >> 8);
    out[3] = uchar(v);
}

uLong chunkCrc(const char type[4], const uchar* data, size_t size) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    return size ? crc32_z(crc, data, size) : crc;  // zlib answers 0 for no data
}

// One PNG chunk: length, type, data, CRC of type and data.
void appendChunk(QByteArray& png, const char type[4], const uchar* data, size_t size, uLong crc) {
    uchar word[4];
    putBigEndian32(word, quint32(size));
    png.append(reinterpret_cast<const char*>(word), 4);
    png.append(type, 4);
    png.append(reinterpret_cast<const char*>(data), qsizetype(size));
    putBigEndian32(word, quint32(crc));
    png.append(reinterpret_cast<const char*>(word), 4);
}

void appendChunk(QByteArray& png, const char type[4], const uchar* data, size_t size) {
    appendChunk(png, type, data, size, chunkCrc(type, data, size));
}

// 0xffRRGGBB → the bytes R, G, B, 255 as one little-endian word.
inline quint32 rgbaBytes(quint32 p) {
    return 0xff000000u | ((p & 0xffu) << 16) | (p & 0xff00u) | ((p >> 16) & 0xffu);
}

// Bytewise a - b (mod 256) of four packed bytes.
inline quint32 byteDifference(quint32 a, quint32 b) {
    return ((a | 0x80808080u) - (b & 0x7f7f7f7fu)) ^ ((a ^ ~b) & 0x80808080u);
}

// A band of rows, filtered and deflated on its own: the data of one IDAT chunk.
struct Band {
    int firstRow = 0;
    int rows = 0;
    bool last = false;
    std::vector<uchar> prefix;  // bytes before the deflated rows (the zlib header in the first)
    std::vector<uchar> deflated;
    uLong crc = 0;  // of the chunk: "IDAT", then the data
    uLong adler = 1;
    size_t filteredSize = 0;
    bool ok = false;
};

// Filters the band's rows with "Up" (each byte minus the byte above; the first row of the image
// has zeros above it, so it stays as it is) into 8-bit RGBA, then deflates them as a raw piece
// of the image's one zlib stream: a band that is not the last ends on a byte boundary with a
// sync flush, so the pieces can be joined in order. Rows go through in small groups, so that
// what is filtered is still in the cache when it is deflated.
void deflateBand(const QImage& image, Band& band) {
    const int width = image.width();
    const size_t rowBytes = 1 + size_t(width) * 4;
    const int groupRows = int(std::clamp<size_t>(64 * 1024 / rowBytes, 1, size_t(band.rows)));
    std::vector<uchar> filtered(rowBytes * size_t(groupRows));

    z_stream z{};
    // Raw deflate (window bits -15): the zlib header and checksum are written once for all bands.
    // Runs only (Z_RLE): after the Up filter, flat parts of a screen are runs of zeros, and a
    // photo's small differences are left to the Huffman codes; on both it is faster than level
    // 1's general matching, and on photos smaller too.
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return;
    const size_t prefix = band.prefix.size();
    band.filteredSize = rowBytes * size_t(band.rows);
    band.deflated.resize(prefix + deflateBound(&z, uLong(band.filteredSize)) + 16);
    std::copy(band.prefix.begin(), band.prefix.end(), band.deflated.begin());
    z.next_out = band.deflated.data() + prefix;
    z.avail_out = uInt(band.deflated.size() - prefix);
    band.adler = adler32(0, nullptr, 0);
    bool ok = true;
    for (int first = 0; ok && first < band.rows; first += groupRows) {
        const int rows = std::min(groupRows, band.rows - first);
        for (int r = 0; r < rows; ++r) {
            const int y = band.firstRow + first + r;
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            const auto* above = y > 0 ? reinterpret_cast<const quint32*>(image.constScanLine(y - 1)) : nullptr;
            uchar* out = filtered.data() + rowBytes * size_t(r);
            *out++ = 2;  // filter type Up
            if (above) {
                for (int x = 0; x < width; ++x) {
                    const quint32 d = byteDifference(rgbaBytes(line[x]), rgbaBytes(above[x]));
                    std::memcpy(out + 4 * size_t(x), &d, 4);
                }
            } else {
                for (int x = 0; x < width; ++x) {
                    const quint32 v = rgbaBytes(line[x]);
                    std::memcpy(out + 4 * size_t(x), &v, 4);
                }
            }
        }
        const size_t size = rowBytes * size_t(rows);
        band.adler = adler32_z(band.adler, filtered.data(), size);
        z.next_in = filtered.data();
        z.avail_in = uInt(size);
        ok = deflate(&z, Z_NO_FLUSH) == Z_OK && z.avail_in == 0;
    }
    if (ok) {
        const int status = deflate(&z, band.last ? Z_FINISH : Z_SYNC_FLUSH);
        // Done only when the flush had room to finish.
        ok = band.last ? status == Z_STREAM_END : (status == Z_OK && z.avail_out > 0);
    }
    band.ok = ok;
    band.deflated.resize(band.deflated.size() - z.avail_out);
    deflateEnd(&z);
    band.crc = chunkCrc("IDAT", band.deflated.data(), band.deflated.size());
}

}  // namespace

QByteArray encodePng(const QImage& image) {
    if (image.isNull()) return {};
    // RGB32 and ARGB32 both hold 0xAARRGGBB words; the alpha is replaced by 255 either way.
    const QImage source = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                              ? image
                              : image.convertToFormat(QImage::Format_ARGB32);
    if (source.isNull()) return {};
    const int width = source.width(), height = source.height();
    const size_t rowBytes = 1 + size_t(width) * 4;
    // 2^31 - 1 is the largest chunk a PNG may hold, and zlib counts in 32-bit words here.
    if (rowBytes * size_t(height) > 0x7fffffffu) return {};

    // Bands of at least 256 KiB of rows: a small area is done at once, a full screen in parallel.
    const size_t minBandBytes = 256 * 1024;
    const size_t bandCount = std::clamp<size_t>(rowBytes * size_t(height) / minBandBytes, 1,
                                                std::min(workerLimit(), size_t(height)));
    std::vector<Band> bands(bandCount);
    for (size_t i = 0; i < bandCount; ++i) {
        bands[i].firstRow = int(size_t(height) * i / bandCount);
        bands[i].rows = int(size_t(height) * (i + 1) / bandCount) - bands[i].firstRow;
        bands[i].last = i == bandCount - 1;
    }
    // The zlib stream across the IDAT chunks: its header (deflate, 32 KiB window, fastest), one
    // chunk per band, then its Adler-32 checksum.
    bands[0].prefix = {0x78, 0x01};
    runInParallel(bandCount, [&](size_t i) { deflateBand(source, bands[i]); });

    uLong adler = adler32(0, nullptr, 0);
    for (const Band& band : bands) {
        if (!band.ok) return {};
        adler = adler32_combine(adler, band.adler, z_off_t(band.filteredSize));
    }

    QByteArray png;
    size_t total = 8 + 25 + 16 + 12;
    for (const Band& band : bands) total += band.deflated.size() + 12;
    png.reserve(qsizetype(total));
    png.append("\x89PNG\r\n\x1a\n", 8);
    uchar header[13];
    putBigEndian32(header, quint32(width));
    putBigEndian32(header + 4, quint32(height));
    header[8] = 8;   // bits per channel
    header[9] = 6;   // colour type: RGBA
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering (each row names its filter)
    header[12] = 0;  // not interlaced
    appendChunk(png, "IHDR", header, sizeof header);
    for (const Band& band : bands) appendChunk(png, "IDAT", band.deflated.data(), band.deflated.size(), band.crc);
    uchar checksum[4];
    putBigEndian32(checksum, quint32(adler));
    appendChunk(png, "IDAT", checksum, sizeof checksum);
    appendChunk(png, "IEND", nullptr, 0);
    return png;
}

namespace {

// Base64 of the bytes into out (4 characters for every 3 bytes, 2 or 3 for a last 1 or 2).
void base64Into(const uchar* in, size_t size, char16_t* out) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        const quint32 v = quint32(in[i]) << 16 | quint32(in[i + 1]) << 8 | in[i + 2];
        *out++ = char16_t(alphabet[v >> 18]);
        *out++ = char16_t(alphabet[(v >> 12) & 63]);
        *out++ = char16_t(alphabet[(v >> 6) & 63]);
        *out++ = char16_t(alphabet[v & 63]);
    }
    if (i < size) {
        const quint32 v = quint32(in[i]) << 16 | (i + 1 < size ? quint32(in[i + 1]) << 8 : 0);
        *out++ = char16_t(alphabet[v >> 18]);
        *out++ = char16_t(alphabet[(v >> 12) & 63]);
        if (i + 1 < size) *out++ = char16_t(alphabet[(v >> 6) & 63]);
    }
}

}  // namespace

QString base64NoPad(const QByteArray& bytes) {
    const size_t size = size_t(bytes.size());
    QString text(qsizetype((size * 4 + 2) / 3), Qt::Uninitialized);
    const auto* in = reinterpret_cast<const uchar*>(bytes.constData());
    auto* out = reinterpret_cast<char16_t*>(text.data());
    // Straight into the text the page gets, a large picture in slices of whole 3-byte groups on
    // several threads.
    const size_t minSlice = 512 * 1024;
    const size_t slices = std::clamp<size_t>(size / minSlice, 1, workerLimit());
    const size_t groups = size / 3;
    runInParallel(slices, [=](size_t i) {
        const size_t from = groups * i / slices * 3;
        const size_t to = i + 1 == slices ? size : groups * (i + 1) / slices * 3;
        base64Into(in + from, to - from, out + from / 3 * 4);
    });
    return text;
}

namespace {

// The root visual holds 0x00RRGGBB in 32-bit pixels in this machine's byte order: QImage's RGB32.
bool rootIsRgb32(xcb_connection_t* c, const xcb_screen_t* screen) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const bool littleEndian = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    if ((setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST) != littleEndian) return false;
    bool pixels32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == screen->root_depth) pixels32 = f.data->bits_per_pixel == 32;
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

void detachSegment(void* address) { shmdt(address); }

// The server writes the area straight into a segment this process then reads: no copy through
// the connection. Null when the server cannot attach the segment (another machine, another
// user, no MIT-SHM).
QImage grabShared(xcb_connection_t* c, xcb_window_t root, int x, int y, int width, int height) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm || !shm->present) return {};
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return {};
    void* address = shmat(id, nullptr, SHM_RDONLY);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return {};
    }
    const xcb_shm_seg_t segment = xcb_generate_id(c);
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
    xcb_shm_detach(c, segment);
    xcb_flush(c);
    const bool ok = reply && !error && reply->size == bytes;
    free(reply);
    free(error);
    if (!ok) {
        shmdt(address);
        return {};
    }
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
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > screen->width_in_pixels ||
        y + height > screen->height_in_pixels)
        return {};
    if (!rootIsRgb32(c, screen)) return {};
    // Below about 256 KiB a reply through the socket costs less than setting up a segment.
    const bool large = width * height * 4 >= 256 * 1024;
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
            if (!whole.rect().contains(wanted)) return {};
            return whole.copy(wanted);
        }
        return {};
    };
    return s;
}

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
    auto fail = [](const QString& text) { return Result(std::in_place_index<1>, text); };

    const auto display = screens.locate ? screens.locate() : std::nullopt;
    if (!display) return fail(QStringLiteral("Monitor is invalid"));

    const auto read = readArea(*display, xText, yText, widthText, heightText);
    if (read.index() == 1) return fail(std::get<1>(read));
    const Area area = std::get<0>(read);

    const QImage pixels = screens.capture(*display, area);
    if (pixels.isNull()) return fail(QStringLiteral("Screen capture failed"));
    const QByteArray png = encodePng(pixels);
    if (png.isEmpty()) return fail(QStringLiteral("PNG encoding failed"));
    return Result(std::in_place_index<0>, base64NoPad(png));
}

}  // namespace user_cmd

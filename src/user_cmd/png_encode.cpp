#include "user_cmd/png_encode.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace user_cmd {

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

}  // namespace user_cmd

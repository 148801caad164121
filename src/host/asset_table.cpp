#include "asset_table.h"

#include <brotli/decode.h>

#include <QRegularExpression>
#include <cstring>

namespace host {

const AssetEntry* AssetTable::find(const QString& key) const {
    const QByteArray k = key.toUtf8();
    for (std::size_t i = 0; i < count_; ++i) {
        if (std::strcmp(entries_[i].key, k.constData()) == 0) return &entries_[i];
    }
    return nullptr;
}

std::optional<QByteArray> AssetTable::get(const QString& key) const {
    const AssetEntry* e = find(key);
    if (!e) return std::nullopt;
    return brotliDecompress(e->data, e->size);
}

std::optional<QByteArray> brotliDecompress(const unsigned char* data, std::size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    QByteArray out;
    out.reserve(static_cast<qsizetype>(size));
    constexpr std::size_t kBuffer = 4096;
    uint8_t buffer[kBuffer];
    std::size_t offset = 0;
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
    for (;;) {
        // Feed at most one buffer's worth of input at a time.
        std::size_t chunk = std::min(kBuffer, size - offset);
        const uint8_t* next_in = data + offset;
        std::size_t avail_in = chunk;
        uint8_t* next_out = buffer;
        std::size_t avail_out = kBuffer;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        offset += chunk - avail_in;
        out.append(reinterpret_cast<const char*>(buffer),
                   static_cast<qsizetype>(kBuffer - avail_out));
        if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
        if (result == BROTLI_DECODER_RESULT_ERROR) break;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset >= size) break;
    }
    const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && offset == size;
    BrotliDecoderDestroyInstance(state);
    if (!ok) return std::nullopt;
    return out;
}

QByteArray contentTypeFor(const QByteArray& bytes, const QString& path) {
    auto starts = [&](const char* magic, int n) {
        return bytes.size() >= n && std::memcmp(bytes.constData(), magic, n) == 0;
    };
    if (!path.endsWith(QLatin1String(".svg"))) {
        if (starts("\x89PNG\r\n\x1a\n", 8)) return "image/png";
        if (starts("wOFF", 4) || starts("wOF2", 4)) return "application/font-woff";
        if (starts("\x00\x01\x00\x00\x00", 5)) return "application/font-sfnt";
        if (starts("OTTO", 4)) return "application/font-sfnt";
        if (starts("\xff\xd8\xff", 3)) return "image/jpeg";
        if (starts("GIF8", 4)) return "image/gif";
        if (starts("RIFF", 4) && bytes.size() >= 12 &&
            std::memcmp(bytes.constData() + 8, "WEBP", 4) == 0)
            return "image/webp";
        if (starts("RIFF", 4) && bytes.size() >= 12 &&
            std::memcmp(bytes.constData() + 8, "WAVE", 4) == 0)
            return "audio/x-wav";
    }
    const int slash = path.lastIndexOf('/');
    const QString name = path.mid(slash + 1);
    const int dot = name.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : name.mid(dot + 1).toLower();
    if (ext == QLatin1String("js") || ext == QLatin1String("mjs")) return "text/javascript";
    if (ext == QLatin1String("css")) return "text/css";
    if (ext == QLatin1String("svg")) return "image/svg+xml";
    if (ext == QLatin1String("json")) return "application/json";
    if (ext == QLatin1String("png")) return "image/png";
    if (ext == QLatin1String("ico")) return "image/vnd.microsoft.icon";
    if (ext == QLatin1String("woff") || ext == QLatin1String("woff2"))
        return "application/font-woff";
    if (ext == QLatin1String("ttf")) return "application/font-sfnt";
    if (ext == QLatin1String("txt")) return "text/plain";
    if (ext == QLatin1String("wasm")) return "application/wasm";
    return "text/html";
}

std::optional<ServedAsset> serveAsset(const AssetTable& table, const QString& requestPath) {
    // 1. Cut at the first "?" or "#".
    QString path = requestPath;
    const int cut = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) path.truncate(cut);
    // 2. One trailing "/" goes; percent-escapes decode as UTF-8 (invalid bytes: U+FFFD).
    if (path.endsWith('/')) path.chop(1);
    path = QString::fromUtf8(QByteArray::fromPercentEncoding(path.toUtf8()));
    // 3. Empty: the page; else drop the leading "/".
    if (path.isEmpty()) {
        path = QStringLiteral("index.html");
    } else {
        path.remove(0, 1);
    }
    // 4. The key: the path's parts ("." and empty parts fall away) joined with "/".
    QStringList parts;
    for (const QString& part : path.split('/')) {
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        parts << part;
    }
    const QString key = QLatin1Char('/') + parts.join('/');
    // 5./6. The first candidate that exists and decompresses.
    const QString candidates[] = {key, key + QLatin1String(".html"),
                                  key + QLatin1String("/index.html"),
                                  QStringLiteral("/index.html")};
    for (const QString& candidate : candidates) {
        std::optional<QByteArray> bytes = table.get(candidate);
        if (!bytes) continue;
        ServedAsset served;
        served.key = candidate;
        served.contentType = contentTypeFor(*bytes, key);
        served.bytes = std::move(*bytes);
        return served;
    }
    return std::nullopt;
}

}  // namespace host

#include "asset_table.h"

#include <brotli/decode.h>

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <cstring>

namespace host {

// Keyed by the entry's address: the generated entries live for the whole process.
struct AssetTable::Cache {
    QMutex mutex;
    QHash<const AssetEntry*, QByteArray> bytes;
};

AssetTable::AssetTable(const AssetEntry* entries, std::size_t count)
    : entries_(entries), count_(count), cache_(std::make_shared<Cache>()) {}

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
    return decompressed(*e);
}

std::optional<QByteArray> AssetTable::decompressed(const AssetEntry& entry) const {
    if (!cache_) return brotliDecompress(entry.data, entry.size);
    {
        QMutexLocker lock(&cache_->mutex);
        const auto it = cache_->bytes.constFind(&entry);
        if (it != cache_->bytes.cend()) return *it;
    }
    // Outside the lock: a second thread asking for another file is not held up. Two threads
    // asking for the same one may both decompress it; the first to finish is kept, so every
    // caller shares one copy. A corrupt entry is not kept and stays refused.
    std::optional<QByteArray> bytes = brotliDecompress(entry.data, entry.size);
    if (!bytes) return std::nullopt;
    QMutexLocker lock(&cache_->mutex);
    auto it = cache_->bytes.find(&entry);
    if (it == cache_->bytes.end()) it = cache_->bytes.insert(&entry, std::move(*bytes));
    return *it;
}

void AssetTable::warm() const {
    for (std::size_t i = 0; i < count_; ++i) decompressed(entries_[i]);
}

bool AssetTable::isWarm(const QString& key) const {
    const AssetEntry* e = find(key);
    if (!e || !cache_) return false;
    QMutexLocker lock(&cache_->mutex);
    return cache_->bytes.contains(e);
}

std::optional<QByteArray> brotliDecompress(const unsigned char* data, std::size_t size) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    // Straight into the result, doubled whenever it is full: appending small pieces to a
    // reserved QByteArray grows it by each piece, which copies a large script over and over.
    QByteArray out(static_cast<qsizetype>(std::max<std::size_t>(size * 4, 4096)), Qt::Uninitialized);
    std::size_t produced = 0;
    const uint8_t* next_in = data;
    std::size_t avail_in = size;
    BrotliDecoderResult result;
    for (;;) {
        uint8_t* next_out = reinterpret_cast<uint8_t*>(out.data()) + produced;
        std::size_t avail_out = static_cast<std::size_t>(out.size()) - produced;
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        produced = static_cast<std::size_t>(next_out - reinterpret_cast<uint8_t*>(out.data()));
        if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
        out.resize(out.size() * 2);
    }
    // Success only when the stream ended exactly at the end of the data: truncated data needs
    // more input, and trailing bytes are left unread.
    const bool ok = result == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
    BrotliDecoderDestroyInstance(state);
    if (!ok) return std::nullopt;
    out.truncate(static_cast<qsizetype>(produced));
    out.squeeze();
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
    const auto cut = std::find_if(path.cbegin(), path.cend(),
                                  [](QChar c) { return c == u'?' || c == u'#'; });
    path.truncate(cut - path.cbegin());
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

// The embedded web interface: every file of the web build, Brotli-compressed, keyed by path.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <optional>

namespace host {

struct AssetEntry {
    const char* key;            // "/index.html", "/assets/index-….js", …
    const unsigned char* data;  // Brotli-compressed bytes
    std::size_t size;
};

// A read-only view over the generated entries; any thread may use it.
class AssetTable {
  public:
    AssetTable() = default;
    AssetTable(const AssetEntry* entries, std::size_t count) : entries_(entries), count_(count) {}

    std::size_t size() const { return count_; }
    const AssetEntry& entry(std::size_t i) const { return entries_[i]; }
    const AssetEntry* find(const QString& key) const;

    // The file's bytes, decompressed anew; nullopt when the key is absent or the data is corrupt.
    std::optional<QByteArray> get(const QString& key) const;

  private:
    const AssetEntry* entries_ = nullptr;
    std::size_t count_ = 0;
};

// Decompresses Brotli data with 4 KiB working buffers; nullopt on corrupt or truncated data.
std::optional<QByteArray> brotliDecompress(const unsigned char* data, std::size_t size);

struct ServedAsset {
    QString key;  // the entry that answered
    QByteArray bytes;
    QByteArray contentType;
};

// Answers a request path (with any query or fragment) from the table: the path itself, then with
// ".html", then with "/index.html", then "/index.html". nullopt only when even the page is missing.
std::optional<ServedAsset> serveAsset(const AssetTable& table, const QString& requestPath);

// The content type: what the bytes show where they show one, else the requested path's extension.
QByteArray contentTypeFor(const QByteArray& bytes, const QString& path);

}  // namespace host

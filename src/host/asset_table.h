// The embedded web interface: every file of the web build, Brotli-compressed, keyed by path.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>

namespace host {

struct AssetEntry {
    const char* key;            // "/index.html", "/assets/index-….js", …
    const unsigned char* data;  // Brotli-compressed bytes
    std::size_t size;
};

// A read-only view over the generated entries; any thread may use it. Each file is decompressed
// once: its bytes are kept for as long as the table or any copy of it lives, and every later
// request shares them without copying.
class AssetTable {
  public:
    AssetTable() = default;
    AssetTable(const AssetEntry* entries, std::size_t count);

    std::size_t size() const { return count_; }
    const AssetEntry& entry(std::size_t i) const { return entries_[i]; }
    const AssetEntry* find(const QString& key) const;

    // The file's bytes; nullopt when the key is absent or the data is corrupt.
    std::optional<QByteArray> get(const QString& key) const;

    // Decompresses every entry not yet decompressed, so that later requests find their bytes
    // ready; meant for a worker thread at start-up.
    void warm() const;
    // Whether the entry's bytes are already decompressed.
    bool isWarm(const QString& key) const;

  private:
    struct Cache;
    std::optional<QByteArray> decompressed(const AssetEntry& entry) const;

    const AssetEntry* entries_ = nullptr;
    std::size_t count_ = 0;
    std::shared_ptr<Cache> cache_;
};

// Decompresses Brotli data; nullopt on corrupt or truncated data, or bytes after its end.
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

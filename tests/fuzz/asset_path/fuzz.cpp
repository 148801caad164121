// The asset path lookup (a request path of the app's scheme → an embedded file) and the lookup of
// a page's relative path inside the resource directory.
#include <brotli/encode.h>

#include <QString>
#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host/asset_table.h"
#include "host/path_resolve.h"

namespace {

struct Fixture {
    std::vector<std::string> keys;
    std::vector<std::vector<unsigned char>> data;
    std::vector<host::AssetEntry> entries;
    host::AssetTable table;

    Fixture() {
        const std::pair<const char*, const char*> files[] = {
            {"/index.html", "<!doctype html><title>app</title>"},
            {"/login.html", "<!doctype html><title>login</title>"},
            {"/docs/index.html", "<!doctype html><title>docs</title>"},
            {"/assets/index-1a2b.js", "console.log(1)"},
            {"/assets/style.css", "body{}"},
            {"/img/logo.png", "\x89PNG\r\n\x1a\n...."},
            {"/\xe4\xbd\xa0\xe5\xa5\xbd.txt", "hello"},
        };
        for (const auto& [key, text] : files) {
            const std::string bytes(text);
            std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
            size_t size = out.size();
            BrotliEncoderCompress(BROTLI_MIN_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                  bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                                  &size, out.data());
            out.resize(size);
            keys.emplace_back(key);
            data.push_back(std::move(out));
        }
        for (std::size_t i = 0; i < keys.size(); ++i)
            entries.push_back({keys[i].c_str(), data[i].data(), data[i].size()});
        table = host::AssetTable(entries.data(), entries.size());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const Fixture fixture;
    const QString path = QString::fromUtf8(reinterpret_cast<const char*>(bytes), qsizetype(size));

    // Something always answers (the page at worst), and only from the table, with its bytes.
    const auto served = host::serveAsset(fixture.table, path);
    FUZZ_CHECK(served.has_value());
    const auto stored = fixture.table.get(served->key);
    FUZZ_CHECK(stored.has_value() && *stored == served->bytes);
    FUZZ_CHECK(!served->contentType.isEmpty());

    // Whatever the page names stays inside the base folder: no part of the result climbs out.
    const QString base = QStringLiteral("/srv/app/resources");
    const QString inside = host::resolveInside(base, path);
    FUZZ_CHECK(inside == base || inside.startsWith(base + QLatin1Char('/')));
    const QStringList parts = inside.mid(base.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) FUZZ_CHECK(part != QLatin1String(".."));
    return 0;
}

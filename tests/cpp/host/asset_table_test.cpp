#include "host/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <string>
#include <thread>
#include <vector>

#include "main/assets.h"

namespace {

std::vector<unsigned char> compress(const QByteArray& bytes) {
    std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(size_t(bytes.size())) + 16);
    size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, size_t(bytes.size()),
        reinterpret_cast<const uint8_t*>(bytes.constData()), &size, out.data()));
    out.resize(size);
    return out;
}

// A small table in the generated form: the page, a script, pictures, fonts, nested pages and one
// entry whose data is not Brotli at all.
class Fixture : public ::testing::Test {
  protected:
    void SetUp() override {
        add("/index.html", "<!doctype html><div id=\"root\"></div>");
        add("/assets/app-1.js", "console.log(1)");
        add("/assets/site.css", "body{}");
        add("/logo.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'p'));
        add("/icon/chat-empty.png", QByteArray("\x89PNG\r\n\x1a\nchat-empty", 18));
        add("/assets/font.woff2", QByteArray("wOF2") + QByteArray(32, 'f'));
        add("/assets/font.woff", QByteArray("wOFF") + QByteArray(32, 'f'));
        add("/assets/font.ttf", QByteArray("\x00\x01\x00\x00\x00\x0a", 6) + QByteArray(32, 't'));
        add("/empty.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        add("/about.html", "<p>about</p>");
        add("/docs/index.html", "<p>docs</p>");
        add("/中文.txt", "text");
        data_.push_back({'n', 'o', 't', ' ', 'b', 'r', 'o', 't', 'l', 'i'});
        keys_.push_back("/broken.js");
        for (size_t i = 0; i < keys_.size(); ++i)
            entries_.push_back({keys_[i].c_str(), data_[i].data(), data_[i].size()});
        table_ = host::AssetTable(entries_.data(), entries_.size());
    }
    void add(const std::string& key, const QByteArray& bytes) {
        keys_.push_back(key);
        data_.push_back(compress(bytes));
        files_[key] = bytes;
    }
    std::vector<std::string> keys_;
    std::vector<std::vector<unsigned char>> data_;
    std::vector<host::AssetEntry> entries_;
    std::map<std::string, QByteArray> files_;
    host::AssetTable table_;
};

TEST_F(Fixture, LookupFollowsTheCandidatesAndContentTypes) {
    struct Case {
        const char* request;
        const char* key;
        const char* type;
    };
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/login", "/index.html", "text/html"},
        {"/home/chat", "/index.html", "text/html"},
        {"/videochat?x=1#y", "/index.html", "text/html"},
        {"/icon/", "/index.html", "text/html"},
        {"/assets/app-1.js?v=2", "/assets/app-1.js", "text/javascript"},
        {"/assets/app-1.js#top", "/assets/app-1.js", "text/javascript"},
        {"/assets/site.css", "/assets/site.css", "text/css"},
        {"/icon/chat%2Dempty.png", "/icon/chat-empty.png", "image/png"},
        {"/logo.png", "/logo.png", "image/png"},
        {"/assets/font.woff2?t=1723628272721", "/assets/font.woff2", "application/font-woff"},
        {"/assets/font.woff", "/assets/font.woff", "application/font-woff"},
        {"/assets/font.ttf", "/assets/font.ttf", "application/font-sfnt"},
        {"/empty.svg", "/empty.svg", "image/svg+xml"},
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        {"//assets//./app-1.js", "/assets/app-1.js", "text/javascript"},
        {"/%E4%B8%AD%E6%96%87.txt", "/中文.txt", "text/plain"},
        // Never anything outside the table: escapes and parent steps find no entry.
        {"/%FF", "/index.html", "text/html"},
        {"/../index.html", "/index.html", "text/html"},
        {"/assets/%2e%2e/x", "/index.html", "text/html"},
        {"/..%2F..%2Fetc%2Fpasswd", "/index.html", "text/html"},
        // Only an escaped ".." reaches the host: it must not step out of its folder. (The page
        // comes back typed by the requested name, as for any missing file.)
        {"/assets/..%2Flogo.png", "/index.html", "image/png"},
        // An entry that does not decompress counts as missing.
        {"/broken.js", "/index.html", "text/javascript"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const auto served = host::serveAsset(table_, QString::fromUtf8(c.request));
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->key.toStdString(), c.key);
        EXPECT_EQ(served->contentType.toStdString(), c.type);
        EXPECT_EQ(served->bytes, files_.at(c.key));
    }
}

TEST_F(Fixture, CorruptOrTruncatedDataIsRefused) {
    EXPECT_FALSE(table_.get(QStringLiteral("/broken.js")).has_value());
    const auto& page = data_[0];
    EXPECT_FALSE(host::brotliDecompress(page.data(), page.size() - 1).has_value());
    std::vector<unsigned char> trailing = page;
    trailing.push_back(0);
    EXPECT_FALSE(host::brotliDecompress(trailing.data(), trailing.size()).has_value());
}

// Each file is decompressed once and then shared: the same bytes, in the same buffer, for every
// request and every copy of the table, from any number of threads at once.
TEST_F(Fixture, DecompressedBytesAreKeptAndShared) {
    const QString script = QStringLiteral("/assets/app-1.js");
    EXPECT_FALSE(table_.isWarm(script));
    const auto first = table_.get(script);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(table_.isWarm(script));
    const host::AssetTable copy = table_;
    const auto second = copy.get(script);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, files_.at("/assets/app-1.js"));
    EXPECT_EQ(second->constData(), first->constData()) << "decompressed anew";
    // Served through the lookup, the page shares the kept bytes too.
    const auto page = host::serveAsset(table_, QStringLiteral("/login"));
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->bytes.constData(), table_.get(QStringLiteral("/index.html"))->constData());
    // Another table over the same entries has a cache of its own.
    const host::AssetTable other(entries_.data(), entries_.size());
    EXPECT_FALSE(other.isWarm(script));

    // Missing and corrupt files stay refused however often they are asked for.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(table_.get(QStringLiteral("/broken.js")).has_value());
        EXPECT_FALSE(table_.get(QStringLiteral("/missing.js")).has_value());
    }
    EXPECT_FALSE(table_.isWarm(QStringLiteral("/broken.js")));
}

TEST_F(Fixture, ConcurrentRequestsAndWarmUpShareOneCopy) {
    constexpr int kThreads = 8;
    std::vector<QByteArray> pages(kThreads);
    std::vector<QString> brokenAnswer(kThreads);
    std::vector<std::thread> threads;
    // Half the threads serve requests while the other half warm the whole table.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            if (t % 2) table_.warm();
            pages[t] = table_.get(QStringLiteral("/index.html")).value_or(QByteArray());
            const auto broken = host::serveAsset(table_, QStringLiteral("/broken.js"));
            if (broken) brokenAnswer[t] = broken->key;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(pages[t], files_.at("/index.html"));
        EXPECT_EQ(pages[t].constData(), pages[0].constData()) << "thread " << t;
        // The corrupt script is never answered with itself: the lookup falls back to the page.
        EXPECT_EQ(brokenAnswer[t], QStringLiteral("/index.html"));
    }
    // Every good entry is ready after a warm-up; the corrupt one is not kept.
    for (size_t i = 0; i < keys_.size(); ++i) {
        const QString key = QString::fromStdString(keys_[i]);
        EXPECT_EQ(table_.isWarm(key), key != QStringLiteral("/broken.js")) << keys_[i];
    }
}

TEST(AssetDecompress, LargeFilesCrossManyBuffers) {
    QByteArray big;
    for (int i = 0; i < 200000; ++i) big.append(char((i * 7919) % 251));
    const auto packed = compress(big);
    const auto out = host::brotliDecompress(packed.data(), packed.size());
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out, big);
}

TEST(EmbeddedAssets, EveryBuildFileIsInTheTableByteForByte) {
    const host::AssetTable table = tovek::assetTable();
    const QDir dist(QStringLiteral(TOVEK_WEB_DIST));
    size_t files = 0;
    QDirIterator it(dist.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString key = QLatin1Char('/') + dist.relativeFilePath(path);
        SCOPED_TRACE(key.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto bytes = table.get(key);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, file.readAll());
        ++files;
    }
    EXPECT_EQ(files, table.size());
    // The page and its one script.
    ASSERT_NE(table.find(QStringLiteral("/index.html")), nullptr);
    QString script;
    for (size_t i = 0; i < table.size(); ++i) {
        const QString key = QString::fromUtf8(table.entry(i).key);
        if (key.startsWith(QLatin1String("/assets/")) && key.endsWith(QLatin1String(".js")))
            script = key;
    }
    ASSERT_FALSE(script.isEmpty());
    const auto served = host::serveAsset(table, script + QStringLiteral("?v=2"));
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, script);
    EXPECT_EQ(served->contentType, "text/javascript");
    const auto logo = host::serveAsset(table, QStringLiteral("/logo.png"));
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->contentType, "image/png");
    // The page names its icon with the type of the file it is.
    const auto page = table.get(QStringLiteral("/index.html"));
    EXPECT_TRUE(page->contains("type=\"image/png\" href=\"/logo.png\""));
}

}  // namespace

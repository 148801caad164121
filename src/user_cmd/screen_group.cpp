/*
 * Keeps one still picture of a display and cuts pieces out of it for the pages. A freeze captures
 * the whole display, publishes it as a BMP and stores picture, display and address in frozen_; a
 * later cut reads from that stored picture and is rejected when there is none. The PNG of a cut is
 * encoded on a pool thread, then the result goes back to the main thread, where the clipboard,
 * cutUrl_ and the answer are handled. The shared flag alive_ tells those late steps whether the
 * group still exists.
 */
#include "user_cmd/screen_group.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QMimeData>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QtEndian>

#include "host/operations.h"
#include "user_cmd/args.h"
#include "user_cmd/png_encode.h"

namespace user_cmd {

// Writes a 54-byte header, then the rows as they lie in memory. Rows of 4-byte pixels are always a
// multiple of four bytes long, so the row padding of the BMP format never arises. A 1920 by 1080
// image gives rows of 7680 bytes, 8294400 bytes of pixels and a file of 8294454. The result is
// empty for a null image or one past the size limit.
QByteArray bmpOf(const QImage& source) {
    const QImage image = source.format() == QImage::Format_RGB32 ? source
                                                                 : source.convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return {};
    const qint64 rowBytes = qint64(image.width()) * 4;
    const qint64 pixels = rowBytes * image.height();
    constexpr int kHeader = 14 + 40;
    if (kHeader + pixels > 0x7fffffff) return {};
    QByteArray bmp(kHeader + pixels, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(bmp.data());
    const auto u16 = [](uchar* at, quint16 v) { qToLittleEndian(v, at); };
    const auto u32 = [](uchar* at, quint32 v) { qToLittleEndian(v, at); };
    // The buffer starts uninitialized, so this also sets the fields not written below, among them
    // the compression at offset 30, where 0 means BI_RGB.
    std::fill(out, out + kHeader, uchar(0));
    out[0] = 'B';
    out[1] = 'M';
    u32(out + 2, quint32(kHeader + pixels));
    u32(out + 10, kHeader);                      // where the pixels start
    u32(out + 14, 40);                           // BITMAPINFOHEADER
    u32(out + 18, quint32(image.width()));
    u32(out + 22, quint32(-image.height()));     // negative: rows from the top down
    u16(out + 26, 1);                            // planes
    u16(out + 28, 32);                           // bits per pixel: B, G, R and an unused byte
    u32(out + 34, quint32(pixels));              // BI_RGB, the size of the pixels
    // RGB32 keeps each pixel as the little-endian word 0xffRRGGBB: the bytes B, G, R, 255.
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out + kHeader + rowBytes * y, image.constScanLine(y), size_t(rowBytes));
    return bmp;
}

namespace {

// A cut picture stays served this long for the window that asked to load it.
constexpr int kCutKeptMs = 120000;

class ScreenGroup final : public host::Answering<ScreenGroup> {
  public:
    explicit ScreenGroup(ScreenSource screens)
        : Answering(QStringLiteral("screen")), screens_(std::move(screens)) {}

    ~ScreenGroup() override { *alive_ = false; }

    static const host::Operations<ScreenGroup>& operations() {
        static const host::Operations<ScreenGroup> table = {
            {"freeze", [](ScreenGroup& g, const host::CallPtr& call) { g.freeze(call); }},
            {"cut", [](ScreenGroup& g, const host::CallPtr& call) { g.cut(call); }},
            {"release",
             [](ScreenGroup& g, const host::CallPtr& call) {
                 // release() also serves freeze and exiting, so it answers nothing itself; the
                 // call is resolved here.
                 g.release();
                 call->resolve();
             }},
        };
        return table;
    }

    void exiting() override {
        release();
        withdrawCut();
    }

  private:
    void freeze(const host::CallPtr& call) {
        const auto display = screens_.locate ? screens_.locate() : std::nullopt;
        if (!display) return call->reject(QStringLiteral("Monitor is invalid"));
        QImage picture = screens_.capture(*display, Area{0, 0, display->width, display->height});
        if (picture.isNull()) return call->reject(QStringLiteral("Screen capture failed"));
        // The earlier picture goes only once a new one is in hand: a failed capture leaves it
        // usable, while a failed publish below leaves none.
        release();
        const QString url = app()->publish(bmpOf(picture), QByteArrayLiteral("image/bmp"));
        if (url.isEmpty()) return call->reject(QStringLiteral("the picture cannot be shown"));
        frozen_ = Frozen{*display, std::move(picture), url};
        call->resolve(QJsonObject{{"url", url},
                                  {"width", double(frozen_->picture.width())},
                                  {"height", double(frozen_->picture.height())}});
    }

    void cut(const host::CallPtr& call) {
        const auto texts = areaArgs(call);
        if (!texts) return;
        if (!frozen_) return call->reject(QStringLiteral("no picture of the screen was taken"));
        const auto read = readArea(frozen_->display, texts->x, texts->y, texts->width, texts->height);
        if (read.index() == 1) return call->reject(std::get<1>(read));
        const Area area = std::get<0>(read);
        // Its own pixels: the picture of the screen may go before the PNG is made.
        const QImage piece = frozen_->picture.copy(int(area.x), int(area.y), int(area.width), int(area.height));
        if (piece.isNull()) return call->reject(QStringLiteral("Screen capture failed"));

        const std::weak_ptr<bool> alive = alive_;
        // The task holds its own references to the call and the piece and uses no member of the
        // group; `this` is only carried along to the main thread.
        QThreadPool::globalInstance()->start([this, alive, call, piece] {
            QByteArray png = encodePng(piece);
            QMetaObject::invokeMethod(qApp, [this, alive, call, piece, png = std::move(png)] {
                const auto stillHere = alive.lock();
                // Must come before any use of a member: the group may have been destroyed while
                // the PNG was made, and lock() then gives null.
                if (!stillHere || !*stillHere) return call->reject(QStringLiteral("the program is ending"));
                if (png.isEmpty()) return call->reject(QStringLiteral("PNG encoding failed"));
                // The clipboard offers the PNG as it is, and other picture types made from it.
                auto* data = new QMimeData;
                data->setImageData(piece);
                data->setData(QStringLiteral("image/png"), png);
                QGuiApplication::clipboard()->setMimeData(data);
                // The previous cut is withdrawn before the new one is published, so cutUrl_ is the
                // one address to clean up.
                withdrawCut();
                cutUrl_ = app()->publish(png, QByteArrayLiteral("image/png"));
                if (cutUrl_.isEmpty()) return call->reject(QStringLiteral("the picture cannot be shown"));
                const QString url = cutUrl_;
                // The address is compared because a later cut may have replaced this one. With
                // cuts at 0 s and 100 s under different addresses, the first timer fires at 120 s,
                // finds the other address and leaves it for the second timer at 220 s.
                QTimer::singleShot(kCutKeptMs, qApp, [this, alive, url] {
                    const auto stillHere = alive.lock();
                    if (stillHere && *stillHere && cutUrl_ == url) withdrawCut();
                });
                call->resolve(QJsonObject{{"url", url},
                                          {"width", double(piece.width())},
                                          {"height", double(piece.height())},
                                          {"size", double(png.size())}});
            });
        });
    }

    // Drops only the frozen picture; a cut made from it stays served until its timer, the next cut
    // or exiting() withdraws it.
    void release() {
        if (frozen_ && app()) app()->withdraw(frozen_->url);
        frozen_.reset();
    }

    void withdrawCut() {
        if (!cutUrl_.isEmpty() && app()) app()->withdraw(cutUrl_);
        cutUrl_.clear();
    }

    struct Frozen {
        Display display;
        QImage picture;
        QString url;
    };

    ScreenSource screens_;
    std::optional<Frozen> frozen_;
    QString cutUrl_;
    // The group holds the only lasting reference; callbacks keep weak ones, so they can test for
    // the group without prolonging its life.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<host::ServiceGroup> makeScreenGroup(ScreenSource screens) {
    return std::make_unique<ScreenGroup>(std::move(screens));
}

}  // namespace user_cmd

// "image": pictures a page hands the host (encoded bytes or raw RGBA), held in its resource table.
#include <QJsonArray>

#include "host/call_args.h"
#include "host/own_groups.h"
#include "own_group.h"

namespace host::groups {
namespace {

// Pictures are stored under the webview of the calling page, and held() looks them up with that
// webview and the rid together. A page therefore has to use a rid from the webview that created
// it.
class ImageGroup final : public TableGroup<ImageGroup> {
  public:
    static constexpr const char* kName = "image";
    using TableGroup::TableGroup;

    static const Operations<ImageGroup>& operations() {
        static const Operations<ImageGroup> table = {
            {"from_bytes", [](ImageGroup& g, const CallPtr& call) { g.fromBytes(call); }},
            {"new", [](ImageGroup& g, const CallPtr& call) { g.fromRgba(call); }},
            {"size",
             [](ImageGroup& g, const CallPtr& call) {
                 // No else branch is needed: when held() returns null it has already rejected the
                 // call, and answering again here would be a second answer.
                 if (const auto image = g.held(call))
                     call->resolve(QJsonObject{{"width", double(image->width)},
                                               {"height", double(image->height)}});
             }},
            {"rgba",
             [](ImageGroup& g, const CallPtr& call) {
                 if (const auto image = g.held(call))
                     call->resolve(QString::fromLatin1(image->rgba.toBase64()));
             }},
        };
        return table;
    }

  private:
    // Takes the encoded picture either as base64 text or as an array of byte values, and brings
    // both to one byte array before decoding. An empty text or array is not refused here but
    // handed to decodeImage() as empty data.
    void fromBytes(const CallPtr& call) {
        const QJsonValue bytes = call->object().value(QStringLiteral("bytes"));
        QByteArray data;
        if (bytes.isString()) {
            auto decoded = QByteArray::fromBase64Encoding(bytes.toString().toLatin1());
            if (!decoded) return call->reject(QStringLiteral("invalid base64 in `bytes`"));
            data = *decoded;
        } else if (bytes.isArray()) {
            // Each number becomes one byte, so 255 is stored as 0xFF; an element that is not a
            // whole number reads as 0.
            for (const QJsonValue& v : bytes.toArray()) data.append(char(v.toInt()));
        } else {
            return call->reject(
                QStringLiteral("invalid args for command image|from_bytes: missing `bytes`"));
        }
        auto decoded = decodeImage(data);
        // The decoder returns either a picture or an error text, and the text goes to the page
        // unchanged. Past this line the variant holds an Image, which the std::get below relies
        // on.
        if (auto* error = std::get_if<QString>(&decoded)) return call->reject(*error);
        // The picture is shared and const, so a reader that got it from held() can go on using it
        // even if the table lets go of it meanwhile.
        const ResourceId id = app_.addImage(call->origin().webview,
                                            std::make_shared<const Image>(std::get<Image>(decoded)));
        call->resolve(double(id));
    }

    void fromRgba(const CallPtr& call) {
        const QJsonObject a = call->object();
        const auto width = u32Value(a.value(QStringLiteral("width")));
        const auto height = u32Value(a.value(QStringLiteral("height")));
        auto rgba =
            QByteArray::fromBase64Encoding(a.value(QStringLiteral("rgba")).toString().toLatin1());
        // A missing rgba reads as an empty text, which decodes without an error, so the isString()
        // test is what refuses it.
        if (!width || !height || !rgba || !a.value(QStringLiteral("rgba")).isString())
            return call->reject(QStringLiteral("invalid args for command image|new"));
        // Raw RGBA takes four bytes a pixel and must fit exactly: a picture 2 wide and 3 high
        // needs 24 bytes, and 23 or 25 are refused.
        if (quint64(*width) * quint64(*height) * 4 != quint64(rgba.decoded.size()))
            return call->reject(QStringLiteral("the RGBA data does not match the width and height"));
        const ResourceId id = app_.addImage(
            call->origin().webview, std::make_shared<const Image>(Image{*width, *height, rgba.decoded}));
        call->resolve(double(id));
    }

    // The picture the call's rid names; rejects the call when there is none.
    std::shared_ptr<const Image> held(const CallPtr& call) {
        // A rid that is missing or not a u32 skips the lookup and ends in the same rejection as an
        // unknown one; the message then shows 0 if it was no number at all. Callers must return
        // without answering when they get null.
        const QJsonValue rid = call->object().value(QStringLiteral("rid"));
        const auto id = u32Value(rid);
        auto image = id ? app_.image(call->origin().webview, *id) : nullptr;
        if (!image) call->reject(QStringLiteral("resource id %1 is invalid").arg(rid.toDouble()));
        return image;
    }
};

}  // namespace

const Kind kImage = kindOf<ImageGroup>();

}  // namespace host::groups

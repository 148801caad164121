// "clipboard-manager": puts an image from the calling page's resource table, or a text, on the
// clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "host/call_args.h"
#include "host/image_qt.h"
#include "host/services/internal.h"

namespace host::services {
namespace {

class ClipboardGroup final : public Answering<ClipboardGroup> {
  public:
    ClipboardGroup() : Answering(QStringLiteral("clipboard-manager")) {}

    static const Operations<ClipboardGroup>& operations() {
        static const Operations<ClipboardGroup> table = {
            {"write_image", [](ClipboardGroup& g, const CallPtr& call) { g.writeImage(call); }},
            {"write_text", [](ClipboardGroup& g, const CallPtr& call) { g.writeText(call); }},
        };
        return table;
    }

  private:
    // A page's own clipboard may be refused without a user gesture; the host's is not.
    void writeText(const CallPtr& call) {
        const QJsonValue text = call->object().value(QStringLiteral("text"));
        if (!text.isString()) {
            call->reject(QStringLiteral("text must be a string"));
            return;
        }
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            call->reject(QStringLiteral("the clipboard is not available"));
            return;
        }
        clipboard->setText(text.toString());
        call->resolve();
    }

    void writeImage(const CallPtr& call) {
        const auto rid = numberArg(call, call->object(), "image");
        if (!rid) return;
        // An id that is no 32-bit whole number names no resource (and must not be cast blindly).
        const auto id = u32Value(QJsonValue(*rid));
        const auto image = id ? app()->image(call->origin().webview, *id) : nullptr;
        if (!image) {
            call->reject(QStringLiteral("resource id %1 is invalid").arg(*rid));
            return;
        }
        const qint64 stride = qint64(image->width) * 4;
        if (image->width == 0 || image->height == 0 ||
            image->rgba.size() != stride * image->height) {
            call->reject(QStringLiteral("invalid image: %1 bytes for %2 x %3 pixels")
                             .arg(image->rgba.size())
                             .arg(image->width)
                             .arg(image->height));
            return;
        }
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            call->reject(QStringLiteral("the clipboard is not available"));
            return;
        }
        clipboard->setImage(toQImage(*image));
        call->resolve();
    }
};

}  // namespace

std::unique_ptr<ServiceGroup> makeClipboard() { return std::make_unique<ClipboardGroup>(); }

}  // namespace host::services

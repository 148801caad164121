/*
 * Keeps the application's tray icons and answers the calls pages make on them. host_tray_create
 * registers the group on first use, then has it build a native icon through the factory and file
 * it under a new number. A page turns an icon's text id into that number with get_by_id and passes
 * it as rid in its other calls. Each entry also remembers the last picture and the page that
 * blanked it, so the picture can return when that page goes away.
 */
#include <QJsonObject>
#include <QTextDocument>
#include <map>

#include "host/call_args.h"
#include "host/operations.h"
#include "host/tray/tray_group.h"
#include "host/tray/tray_icon.h"

namespace host {

QString trayTooltip(const QString& text) { return leftWhole(text, kTrayTooltipLimit); }

// Escaping lets a less-than sign show as itself instead of opening a tag, and the pre mode keeps
// spaces and line breaks. Empty text stays empty, since wrapping it in tags would give Qt a
// non-empty tooltip.
QString trayTooltipMarkup(const QString& text) {
    return text.isEmpty() ? text : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

namespace {

class TrayGroup final : public Answering<TrayGroup> {
public:
    explicit TrayGroup(TrayIconFactory factory)
        : Answering(QStringLiteral("tray")), factory_(std::move(factory)) {}

    // Returns nothing on success, the error text otherwise. Both id checks come before the factory
    // runs, so a refused id makes no native icon.
    std::optional<QString> create(HostApp& app, TrayOptions options) {
        if (options.id.isEmpty()) return QStringLiteral("a tray icon needs an id");
        if (byId_.count(options.id)) return QStringLiteral("tray icon %1 already exists").arg(options.id);
        TrayHandler handler = std::move(options.handler);
        HostApp* appPtr = &app;
        // The sink holds its own copy of the handler but only a pointer to the application, so app
        // must outlive the icon.
        TrayEventSink sink = [appPtr, handler](const TrayEvent& event) {
            if (handler) handler(*appPtr, event);
        };
        options.tooltip = trayTooltip(options.tooltip);
        auto made = factory_(options, std::move(sink));
        if (made.index() == 1) return std::get<1>(made);
        // A number is taken only after the factory succeeds: if the first icon gets 1 and the next
        // attempt fails, the following icon gets 2, and the failed id can be tried again.
        const quint32 rid = nextRid_++;
        byId_[options.id] = rid;
        Entry& entry = icons_[rid];
        entry.icon = std::move(std::get<0>(made));
        if (options.icon) entry.picture = std::make_shared<const Image>(*options.icon);
        return std::nullopt;
    }

    static const Operations<TrayGroup>& operations() {
        static const Operations<TrayGroup> table = {
            {"get_by_id", [](TrayGroup& g, const CallPtr& call) { g.getById(call); }},
            {"set_icon", [](TrayGroup& g, const CallPtr& call) { g.setIcon(call); }},
            {"rect", [](TrayGroup& g, const CallPtr& call) { g.rect(call); }},
            {"is_shown", [](TrayGroup& g, const CallPtr& call) { g.isShown(call); }},
            {"set_tooltip", [](TrayGroup& g, const CallPtr& call) { g.setTooltip(call); }},
        };
        return table;
    }

    // A page that blanked an icon (a flash) and went away can no longer bring its picture back:
    // the icon shows its last picture again.
    void webviewDestroyed(WebViewId webview) override {
        for (auto& [rid, entry] : icons_) {
            // An empty blankedBy equals no page, so icons that are not blanked are skipped.
            if (entry.blankedBy != webview) continue;
            entry.blankedBy.reset();
            entry.icon->setImage(entry.picture.get());
        }
    }

    void exiting() override { icons_.clear(); }

private:
    void getById(const CallPtr& call) {
        const QJsonValue id = call->object().value(QStringLiteral("id"));
        if (!id.isString()) return badArg(call, QStringLiteral("id"), QStringLiteral("a string"));
        const auto it = byId_.find(id.toString());
        // An unknown id is answered with null, not an error, so a page can test whether an icon
        // exists.
        call->resolve(it == byId_.end() ? QJsonValue(QJsonValue::Null) : QJsonValue(qint64(it->second)));
    }

    void setIcon(const CallPtr& call) {
        const QJsonObject args = call->object();
        Entry* entry = entryOf(call, args);
        if (!entry) return;
        const QJsonValue picture = args.value(QStringLiteral("icon"));
        if (picture.isNull() || picture.isUndefined()) {
            // entry->picture is left alone, because webviewDestroyed draws it again. If two pages
            // blank the icon in turn, the later one counts.
            entry->icon->setImage(nullptr);
            entry->blankedBy = call->origin().webview;
            return call->resolve();
        }
        const auto rid = u32Value(picture);
        if (!rid) return badArg(call, QStringLiteral("icon"), QStringLiteral("a resource id or null"));
        const auto image = app() ? app()->image(call->origin().webview, *rid) : nullptr;
        if (!image) return call->reject(QStringLiteral("image resource %1 not found").arg(*rid));
        entry->icon->setImage(image.get());
        // Sharing ownership keeps the image for a later restore. With blankedBy cleared, the end
        // of a page that blanked the icon earlier changes nothing.
        entry->picture = image;
        entry->blankedBy.reset();
        call->resolve();
    }

    void rect(const CallPtr& call) {
        Entry* entry = entryOf(call, call->object());
        if (!entry) return;
        const std::optional<QRectF> r = entry->icon->screenRect();
        if (!r) return call->resolve(QJsonValue(QJsonValue::Null));
        call->resolve(QJsonObject{
            {"position", QJsonObject{{"x", r->x()}, {"y", r->y()}}},
            {"size", QJsonObject{{"width", r->width()}, {"height", r->height()}}}});
    }

    void isShown(const CallPtr& call) {
        Entry* entry = entryOf(call, call->object());
        if (!entry) return;
        call->resolve(entry->icon->shown());
    }

    void setTooltip(const CallPtr& call) {
        const QJsonObject args = call->object();
        Entry* entry = entryOf(call, args);
        if (!entry) return;
        const QJsonValue tooltip = args.value(QStringLiteral("tooltip"));
        if (!tooltip.isString() && !tooltip.isNull() && !tooltip.isUndefined())
            return badArg(call, QStringLiteral("tooltip"), QStringLiteral("a string or null"));
        // A null or missing tooltip becomes an empty string here, which clears the tooltip.
        entry->icon->setTooltip(trayTooltip(tooltip.toString()));
        call->resolve();
    }

    struct Entry {
        std::unique_ptr<TrayIcon> icon;
        std::shared_ptr<const Image> picture;  // the last picture set
        std::optional<WebViewId> blankedBy;    // the page that left the icon blank
    };

    static void badArg(const CallPtr& call, const QString& key, const QString& expected) {
        // One arg call with three texts fills the places in a single pass, so a percent sign and
        // digit inside a command name are not replaced.
        call->reject(QStringLiteral("invalid args `%1` for command `%2`: expected %3")
                         .arg(key, call->name(), expected));
    }

    // Null means the call has already been rejected, so the caller must return without answering
    // again. The pointer leads into a std::map and stays valid while other icons are added.
    Entry* entryOf(const CallPtr& call, const QJsonObject& args) {
        const auto rid = u32Value(args.value(QStringLiteral("rid")));
        if (!rid) {
            badArg(call, QStringLiteral("rid"), QStringLiteral("a tray resource id"));
            return nullptr;
        }
        const auto it = icons_.find(*rid);
        if (it == icons_.end()) {
            call->reject(QStringLiteral("tray icon %1 not found").arg(*rid));
            return nullptr;
        }
        return &it->second;
    }

    TrayIconFactory factory_;
    std::map<QString, quint32> byId_;
    std::map<quint32, Entry> icons_;
    quint32 nextRid_ = 1;
};

}  // namespace

std::unique_ptr<ServiceGroup> makeTrayGroupWith(TrayIconFactory factory) {
    return std::make_unique<TrayGroup>(std::move(factory));
}

QStringList trayOperations() { return operationNames(TrayGroup::operations()); }

std::unique_ptr<ServiceGroup> makeTrayGroup() { return makeTrayGroupWith(makeDesktopTrayIcon); }

std::optional<QString> host_tray_create(HostApp& app, TrayOptions options) {
    if (!app.service(QStringLiteral("tray"))) {
        if (auto error = app.registerService(makeTrayGroup())) return error;
    }
    // A service of another type may already hold the name; the cast then gives null and no icon is
    // made.
    auto* group = dynamic_cast<TrayGroup*>(app.service(QStringLiteral("tray")));
    if (!group) return QStringLiteral("the application has no tray group");
    return group->create(app, std::move(options));
}

}  // namespace host

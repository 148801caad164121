// "webview": pages open windows, or have one made ahead that a later opening only shows.
#include "own_group.h"

namespace host::groups {
namespace {

// Both operations read their options through windowRecord() and pass on the calling webview; they
// differ in whether the window is created now or prepared for later.
class WebviewGroup final : public TableGroup<WebviewGroup> {
  public:
    static constexpr const char* kName = "webview";
    using TableGroup::TableGroup;

    static const Operations<WebviewGroup>& operations() {
        static const Operations<WebviewGroup> table = {
            {"create_webview_window",
             [](WebviewGroup& g, const CallPtr& call) {
                 const auto record = g.windowRecord(call);
                 // The call has already been rejected by windowRecord(), so it must not be
                 // answered again.
                 if (!record) return;
                 auto created = g.app_.createWindow(*record, call->origin().webview);
                 // Only the error alternative is looked at; on success the page gets an empty
                 // answer, not a handle to the window.
                 if (auto* error = std::get_if<QString>(&created)) return call->reject(*error);
                 call->resolve();
             }},
            {"prepare_webview_window",
             [](WebviewGroup& g, const CallPtr& call) {
                 const auto record = g.windowRecord(call);
                 if (!record) return;
                 // Here a value means failure: prepareWindow() returns an error text or nothing,
                 // the reverse of the record test above.
                 if (auto error = g.app_.prepareWindow(*record, call->origin().webview))
                     return call->reject(*error);
                 call->resolve();
             }},
        };
        return table;
    }

  private:
    // The window's record from the call's options; rejects the call when they are none.
    static std::optional<WindowOptions> windowRecord(const CallPtr& call) {
        const QJsonValue options = call->object().value(QStringLiteral("options"));
        // Missing options are refused here, because toObject() would turn them into an empty
        // object that looks like a window with nothing set. An explicit {} does go on to
        // readWindowOptions(). The message takes the operation's name from the call, as two
        // operations share this function.
        if (!options.isObject()) {
            call->reject(QStringLiteral("invalid args `options` for command %1")
                             .arg(call->operation()));
            return std::nullopt;
        }
        auto read = readWindowOptions(options.toObject());
        if (auto* error = std::get_if<QString>(&read)) {
            call->reject(*error);
            return std::nullopt;
        }
        // The error text was ruled out just above, so the variant holds the options and std::get
        // cannot throw.
        return std::get<WindowOptions>(read);
    }
};

}  // namespace

const Kind kWebview = kindOf<WebviewGroup>();

}  // namespace host::groups

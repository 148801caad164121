// "global-shortcut": system-wide shortcuts as X11 key grabs on the root window, through Qt's
// own xcb connection. Presses and releases go to the channel of the page that registered the
// shortcut; a page's shortcuts are released when its web view goes. A page may suspend them all
// (their grabs let go, so their keys reach the focused window, as a shortcut field needs while
// it records) until it resumes them or goes.
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <algorithm>
#include <map>
#include <set>

#include "host/services/accelerator.h"
#include "host/services/internal.h"

namespace host::services {
namespace {

quint32 shortcutId(const QString& normalized) {
    // FNV-1a: the same shortcut keeps its id from run to run.
    quint32 h = 2166136261u;
    for (char c : normalized.toUtf8()) h = (h ^ quint8(c)) * 16777619u;
    // Clearing the top bit keeps the id within 31 bits, so it is also a non-negative signed
    // integer.
    return h & 0x7fffffffu;
}

// An accelerator is stored under its normalized text, and grab() asks the X server to report its
// keys to the root windows. nativeEventFilter() then matches those events against the stored
// entries and posts to the owner's channel. Grabs and entries are separate: a suspension drops the
// grabs and keeps the entries.
class ShortcutGroup final : public Answering<ShortcutGroup>, public QAbstractNativeEventFilter {
  public:
    ShortcutGroup() : Answering(QStringLiteral("global-shortcut")) {}

    ~ShortcutGroup() override {
        // Qt's connection goes with the application object.
        if (!QCoreApplication::instance()) return;
        // The grabs must go while the connection is still there. Once the application object is
        // gone, conn_ points to nothing usable, hence the early return above.
        releaseAll();
        if (filterInstalled_) QCoreApplication::instance()->removeNativeEventFilter(this);
        if (symbols_) xcb_key_symbols_free(symbols_);
    }

    std::optional<QString> initialise(HostApp& app) override {
        ServiceGroup::initialise(app);
        // Without an X11 display the group still joins, and refuses registrations.
        auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        // conn_ stays null here, and the other methods take that as the sign that there is no X11
        // display.
        if (!x11 || !x11->connection()) return std::nullopt;
        conn_ = x11->connection();
        symbols_ = xcb_key_symbols_alloc(conn_);
        // There is one root window per X screen, and each grab is made on all of them.
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_)); it.rem; xcb_screen_next(&it))
            roots_.push_back(it.data->root);
        // Needs symbols_, allocated above, to find the Num Lock key.
        numLockMask_ = findNumLockMask();
        gui->installNativeEventFilter(this);
        filterInstalled_ = true;
        return std::nullopt;
    }

    static const Operations<ShortcutGroup>& operations() {
        static const Operations<ShortcutGroup> table = {
            {"register", [](ShortcutGroup& g, const CallPtr& call) { g.registerShortcuts(call); }},
            {"unregister", [](ShortcutGroup& g, const CallPtr& call) { g.unregisterShortcuts(call); }},
            {"is_registered", [](ShortcutGroup& g, const CallPtr& call) { g.isRegistered(call); }},
            {"unregister_all", [](ShortcutGroup& g, const CallPtr& call) { g.unregisterAll(call); }},
            {"suspend", [](ShortcutGroup& g, const CallPtr& call) { g.suspend(call); }},
            {"resume", [](ShortcutGroup& g, const CallPtr& call) { g.resume(call); }},
        };
        return table;
    }

    void webviewDestroyed(WebViewId webview) override {
        // Has to come before the loop: it ends the suspension and gives the other pages their
        // grabs back. This page's own shortcuts may be grabbed again for a moment, and the loop
        // then releases them.
        if (suspender_ == webview) regrabAll();
        for (auto it = registered_.begin(); it != registered_.end();) {
            if (it->second.owner == webview) {
                ungrab(it->second);
                it = registered_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void exiting() override { releaseAll(); }

    // Returning true consumes the event, so Qt never sees it; false passes it on to the windows as
    // usual.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || registered_.empty()) return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        // The top bit only marks events sent by another client, so it is masked off before the
        // type is compared.
        const quint8 kind = ev->response_type & 0x7f;
        if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
        // Press and release events have the same layout in xcb, so one cast serves both.
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        if (kind == XCB_KEY_PRESS) {
            // A grabbed key is reported to a root window. A press reported to any other window is
            // ordinary typing and is left to Qt.
            if (std::find(roots_.begin(), roots_.end(), key->event) == roots_.end()) return false;
            // Drops the lock bits, which xmods never holds. With Shift, Caps Lock and Control the
            // state is 1 + 2 + 4 = 7, and masking leaves 5, the value stored for Control+Shift.
            const quint16 mods = key->state & kModsMask;
            for (auto& [name, r] : registered_) {
                if (r.xmods != mods || !r.keycodes.count(key->detail)) continue;
                if (down_.count(key->detail)) return true;  // auto-repeat
                // Remembers the match by keycode, because the modifiers may already be up when the
                // key itself is released.
                down_[key->detail] = name;
                post(r, "Pressed");
                return true;
            }
            return false;
        }
        // The release belongs to whatever its press matched, whichever modifiers are still held
        // and whichever window it is reported to.
        auto it = down_.find(key->detail);
        if (it == down_.end()) return false;
        const QString name = it->second;
        down_.erase(it);
        auto r = registered_.find(name);
        // The entry is looked up again by name, so a shortcut that is no longer registered posts
        // nothing.
        if (r != registered_.end()) post(r->second, "Released");
        return true;
    }

  private:
    static constexpr quint16 kModsMask =
        XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

    // One shortcut of one page. grab() fills keycodes and grabs; ungrab() empties grabs, so an
    // entry with no grabs is one that is suspended or was not grabbed yet.
    struct Registration {
        QString text;  // as the page wrote it
        quint32 id = 0;
        WebViewId owner = 0;
        Channel channel;
        quint16 xmods = 0;
        quint32 keysym = 0;
        // A set, because the same symbol can sit on several keys of a layout.
        std::set<xcb_keycode_t> keycodes;
        // The keycode and modifier pairs requested on every root, kept so that ungrab() can undo
        // exactly these.
        std::vector<std::pair<xcb_keycode_t, quint16>> grabs;
    };

    // Accepts one string or an array of them. Any other value gives an empty list, and an array
    // element that is not a string becomes an empty text.
    QStringList shortcutList(const CallPtr& call, const QString& key) {
        const QJsonValue v = call->object().value(key);
        QStringList out;
        if (v.isString()) out << v.toString();
        for (const QJsonValue& s : v.toArray()) out << s.toString();
        return out;
    }

    void registerShortcuts(const CallPtr& call) {
        // grab() uses the connection unchecked. This test keeps registered_ empty without a
        // display, so the regrabbing loops have nothing to grab either.
        if (!conn_) {
            call->reject(QStringLiteral("global shortcuts need an X11 display"));
            return;
        }
        const QStringList texts = shortcutList(call, "shortcuts");
        auto channel = app()->channel(*call, call->object().value("handler"));
        if (!channel) {
            call->reject(
                QStringLiteral("invalid args `handler` for command `register`: "
                               "expected a channel"));
            return;
        }
        // The whole list is parsed and vetted before the first grab, so a bad entry at its end
        // leaves nothing to undo.
        std::vector<Accelerator> parsed;
        for (const QString& text : texts) {
            auto result = parseAccelerator(text);
            if (auto* error = std::get_if<QString>(&result)) {
                call->reject(*error);
                return;
            }
            const QString refusal = globalShortcutRefusal(std::get<Accelerator>(result), text);
            if (!refusal.isEmpty()) {
                call->reject(refusal);
                return;
            }
            parsed.push_back(std::get<Accelerator>(result));
        }
        std::vector<QString> added;
        for (size_t i = 0; i < parsed.size(); ++i) {
            const Accelerator& acc = parsed[i];
            Registration r;
            r.text = texts[int(i)];
            r.id = shortcutId(acc.normalized);
            r.owner = call->origin().webview;
            r.channel = *channel;
            r.xmods = xmods(acc.modifiers);
            r.keysym = acc.keysym;
            // While suspended, the grab waits for the resumption.
            if (registered_.count(acc.normalized) || (!suspender_ && !grab(r))) {
                // All of this call or nothing of it.
                for (const QString& name : added) {
                    // ungrab() comes before the erase because the list of grabs to undo lives in
                    // the entry.
                    ungrab(registered_[name]);
                    registered_.erase(name);
                }
                // Covers three cases: the shortcut is already registered by some page, it appears
                // twice in this list, or the grab failed. In a list with the same accelerator
                // twice, the second fails and the first is taken back.
                call->reject(QStringLiteral("HotKey already registerd: %1").arg(texts[int(i)]));
                return;
            }
            registered_[acc.normalized] = std::move(r);
            added.push_back(acc.normalized);
        }
        call->resolve();
    }

    // Shortcuts that are not registered are skipped, so repeating the call is no error. The list
    // is handled in order: when a text does not parse, those before it have already been released.
    void unregisterShortcuts(const CallPtr& call) {
        for (const QString& text : shortcutList(call, "shortcuts")) {
            auto result = parseAccelerator(text);
            if (auto* error = std::get_if<QString>(&result)) {
                call->reject(*error);
                return;
            }
            auto it = registered_.find(std::get<Accelerator>(result).normalized);
            if (it == registered_.end()) continue;
            ungrab(it->second);
            registered_.erase(it);
        }
        call->resolve();
    }

    void suspend(const CallPtr& call) {
        const WebViewId page = call->origin().webview;
        if (suspender_ && suspender_ != page) {
            call->reject(QStringLiteral("global shortcuts are suspended by another page"));
            return;
        }
        // A repeated suspend from the same page finds the grabs already gone and just resolves.
        if (!suspender_) {
            for (auto& [name, r] : registered_) ungrab(r);
        }
        suspender_ = page;
        call->resolve();
    }

    // Answers the accelerators that could not be grabbed again (another program took them
    // meanwhile); those are registered no more.
    void resume(const CallPtr& call) {
        // Also the case when nothing is suspended: the answer is an empty list and no grab
        // changes.
        if (suspender_ != call->origin().webview) {
            call->resolve(QJsonArray{});
            return;
        }
        call->resolve(regrabAll());
    }

    // Clears the suspension first, then grabs each entry anew. Entries that fail are erased, so
    // whatever remains in registered_ afterwards is really grabbed.
    QJsonArray regrabAll() {
        suspender_ = 0;
        QJsonArray lost;
        for (auto it = registered_.begin(); it != registered_.end();) {
            if (grab(it->second)) {
                ++it;
            } else {
                lost.append(it->second.text);
                it = registered_.erase(it);
            }
        }
        return lost;
    }

    void unregisterAll(const CallPtr& call) {
        // Same steps as when the page goes, so it also ends a suspension made by this page. Other
        // pages keep their shortcuts.
        webviewDestroyed(call->origin().webview);
        call->resolve();
    }

    void isRegistered(const CallPtr& call) {
        const auto text = stringArg(call, call->object(), "shortcut");
        if (!text) return;
        auto result = parseAccelerator(*text);
        if (auto* error = std::get_if<QString>(&result)) {
            call->reject(*error);
            return;
        }
        // True whichever page registered it, and also while shortcuts are suspended, since the
        // entry stays.
        call->resolve(registered_.count(std::get<Accelerator>(result).normalized) > 0);
    }

    void post(Registration& r, const char* state) {
        r.channel.post(QJsonObject{{"shortcut", r.text},
                                   {"id", static_cast<double>(r.id)},
                                   {"state", QString::fromLatin1(state)}});
    }

    // Translates the parser's modifier flags to X11 masks, with Alt as Mod1 and Super as Mod4.
    // Control+Alt becomes 4 | 8 = 12.
    static quint16 xmods(quint32 mods) {
        quint16 x = 0;
        if (mods & ModShift) x |= XCB_MOD_MASK_SHIFT;
        if (mods & ModControl) x |= XCB_MOD_MASK_CONTROL;
        if (mods & ModAlt) x |= XCB_MOD_MASK_1;
        if (mods & ModSuper) x |= XCB_MOD_MASK_4;
        return x;
    }

    // Finds which modifier bit Num Lock is bound to. The server's map is eight rows of keycodes,
    // one row per modifier, so a match in row 4 gives 1 << 4 = 16, which is Mod2. Mod2 is also the
    // fallback when the lookup fails.
    quint16 findNumLockMask() {
        quint16 mask = XCB_MOD_MASK_2;
        xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(symbols_, XK_Num_Lock);
        auto cookie = xcb_get_modifier_mapping(conn_);
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(conn_, cookie, nullptr);
        if (reply && numLock) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
            const int per = reply->keycodes_per_modifier;
            for (int m = 0; m < 8; ++m) {
                for (int k = 0; k < per; ++k) {
                    const xcb_keycode_t code = codes[m * per + k];
                    // Unused slots in the map hold 0 and are skipped; the Num Lock list itself
                    // ends with XCB_NO_SYMBOL.
                    for (xcb_keycode_t* n = numLock; code && *n != XCB_NO_SYMBOL; ++n)
                        if (*n == code) mask = quint16(1u << m);
                }
            }
        }
        // Both blocks belong to the caller, and free() accepts null when either lookup failed.
        free(reply);
        free(numLock);
        return mask;
    }

    // Grabs the key with every combination of Caps Lock and Num Lock, so the shortcut fires
    // whatever state those locks are in. False when another client holds any of the grabs.
    bool grab(Registration& r) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, r.keysym);
        // No key of the current layout produces this symbol.
        if (!codes) return false;
        for (xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c) r.keycodes.insert(*c);
        free(codes);
        if (r.keycodes.empty()) return false;
        // X matches modifiers exactly, so each lock state needs its own grab. For Control, with
        // Num Lock on Mod2, the masks are 4, 6, 20 and 22.
        const quint16 locks[] = {0, XCB_MOD_MASK_LOCK, numLockMask_,
                                 quint16(XCB_MOD_MASK_LOCK | numLockMask_)};
        // All requests are sent before the first result is awaited, which spares a wait for the
        // server per grab.
        std::vector<xcb_void_cookie_t> cookies;
        for (xcb_keycode_t code : r.keycodes) {
            for (quint16 lock : locks) {
                for (xcb_window_t root : roots_) {
                    // owner_events off: the release, too, is reported to the root window
                    // rather than to whichever of our windows has the focus.
                    cookies.push_back(xcb_grab_key_checked(conn_, 0, root, r.xmods | lock, code,
                                                           XCB_GRAB_MODE_ASYNC,
                                                           XCB_GRAB_MODE_ASYNC));
                }
                // Recorded before the outcome is known, so a partial failure can be undone in
                // full.
                r.grabs.emplace_back(code, quint16(r.xmods | lock));
            }
        }
        bool ok = true;
        // Does not stop at the first error: each cookie has to be checked, or its error would stay
        // unclaimed on the connection.
        for (auto cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(conn_, cookie)) {
                ok = false;
                free(error);
            }
        }
        // Releasing a pair that was refused has no effect, since the server removes only this
        // client's grabs.
        if (!ok) ungrab(r);
        return ok;
    }

    void ungrab(Registration& r) {
        if (!conn_) return;
        for (const auto& [code, mods] : r.grabs)
            for (xcb_window_t root : roots_) xcb_ungrab_key(conn_, code, root, mods);
        // Forgets keys still held down. Their release then posts nothing, and the next press is
        // not mistaken for auto-repeat.
        for (xcb_keycode_t code : r.keycodes) down_.erase(code);
        r.grabs.clear();
        // The ungrab requests are only buffered until now; flushing lets the keys reach other
        // windows without delay.
        xcb_flush(conn_);
    }

    // Runs on exit and again in the destructor; the second time the map is empty and nothing is
    // sent.
    void releaseAll() {
        for (auto& [name, r] : registered_) ungrab(r);
        registered_.clear();
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_key_symbols_t* symbols_ = nullptr;
    std::vector<xcb_window_t> roots_;
    quint16 numLockMask_ = XCB_MOD_MASK_2;
    bool filterInstalled_ = false;
    WebViewId suspender_ = 0;  // the page that suspended every shortcut; 0: none did
    std::map<QString, Registration> registered_;  // by normalized accelerator
    // Entries are added on a matched press and removed on release or by ungrab().
    std::map<xcb_keycode_t, QString> down_;       // pressed keys and what they matched
};

}  // namespace

std::unique_ptr<ServiceGroup> makeGlobalShortcut() { return std::make_unique<ShortcutGroup>(); }

}  // namespace host::services

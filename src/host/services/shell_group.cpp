// "shell": hands web, mail and telephone addresses to the desktop's default handler. Nothing
// else is opened: no files, no programs, no other schemes.
#include <QDesktopServices>

#include "host/services/internal.h"

namespace host::services {
namespace {

// Web addresses must have a host, so "https:" alone is refused. Mail and telephone addresses have
// no host; what follows the colon is their path, as in "tel:123", and that must not be empty.
bool openable(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "http" || scheme == "https") return !url.host().isEmpty();
    return (scheme == "mailto" || scheme == "tel") && !url.path().isEmpty();
}

class ShellGroup final : public Answering<ShellGroup> {
  public:
    explicit ShellGroup(UrlOpener opener)
        : Answering(QStringLiteral("shell")), opener_(std::move(opener)) {}

    static const Operations<ShellGroup>& operations() {
        static const Operations<ShellGroup> table = {
            {"open", [](ShellGroup& g, const CallPtr& call) { g.open(call); }},
        };
        return table;
    }

  private:
    void open(const CallPtr& call) {
        const QJsonObject args = call->object();
        const auto path = stringArg(call, args, "path");
        if (!path) return;
        // Absent and null both mean the default handler. Any other value is refused before the
        // address is even parsed.
        const QJsonValue with = args.value("with");
        if (!with.isUndefined() && !with.isNull()) {
            call->reject(QStringLiteral("opening with a chosen program is not allowed"));
            return;
        }
        // Strict parsing leaves a malformed address invalid instead of repairing it, and
        // openable() then refuses it. A plain file path has no scheme and is refused there too.
        const QUrl url(*path, QUrl::StrictMode);
        if (!openable(url)) {
            call->reject(
                QStringLiteral("only http, https, mailto and tel addresses may be opened: %1")
                    .arg(*path));
            return;
        }
        if (!opener_(url)) {
            call->reject(QStringLiteral("failed to open %1").arg(*path));
            return;
        }
        call->resolve();
    }

    UrlOpener opener_;
};

}  // namespace

// The opener is a parameter, so the checks in open() stay the same whatever does the opening. It
// must return false on failure, which becomes a rejection.
std::unique_ptr<ServiceGroup> makeShellWithOpener(UrlOpener opener) {
    return std::make_unique<ShellGroup>(std::move(opener));
}

std::unique_ptr<ServiceGroup> makeShell() {
    return makeShellWithOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

// The flag on window makes a second run of the script do nothing, so a click is not sent twice.
// The handler climbs from the clicked element to the nearest link, and cancels the click only
// after the scheme check, so other links keep their normal behaviour.
const char* shellPageScript() {
    return R"JS((function () {
  if (window.__TOVEK_SHELL_LINKS__) return;
  Object.defineProperty(window, '__TOVEK_SHELL_LINKS__', { value: true });
  var SCHEMES = ['http:', 'https:', 'mailto:', 'tel:'];
  document.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0) return;
    var el = e.target;
    while (el && !(el.tagName === 'A' && el.href)) el = el.parentElement;
    if (!el || el.target !== '_blank') return;
    var url;
    try { url = new URL(el.href); } catch (_) { return; }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__TOVEK__.invoke('shell|open', { path: url.href }).catch(function (err) {
      console.error(err);
    });
  });
})();
)JS";
}

}  // namespace host::services

/*
 * Makes service groups that carry a real group name but refuse each call: whatever the command,
 * the caller gets a rejection that names it. The factories share one helper and differ just in the
 * name they pass, so a group made here keeps no state beyond it. The autostart arguments are
 * ignored.
 */
#include "host/services/services.h"

namespace host::services {
namespace {
class Unsupported final : public ServiceGroup {
public:
    using ServiceGroup::ServiceGroup;
    void handle(const CallPtr& call) override {
        call->reject(QStringLiteral("Command %1 is not supported").arg(call->name()));
    }
};
std::unique_ptr<ServiceGroup> make(const char* name) { return std::make_unique<Unsupported>(name); }
}  // namespace

std::unique_ptr<ServiceGroup> makeHttp() { return make("http"); }
std::unique_ptr<ServiceGroup> makeWebSocket() { return make("websocket"); }
std::unique_ptr<ServiceGroup> makeShell() { return make("shell"); }
std::unique_ptr<ServiceGroup> makeFs() { return make("fs"); }
std::unique_ptr<ServiceGroup> makeTransfer() { return make("upload"); }
std::unique_ptr<ServiceGroup> makeDialog() { return make("dialog"); }
std::unique_ptr<ServiceGroup> makeClipboard() { return make("clipboard-manager"); }
std::unique_ptr<ServiceGroup> makeAutostart(int, QStringList) { return make("autostart"); }
std::unique_ptr<ServiceGroup> makeGlobalShortcut() { return make("global-shortcut"); }
}  // namespace host::services

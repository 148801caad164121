/*
 * Provides the tray functions without any tray: the group rejects each call by its command name,
 * and creating an icon returns an error text.
 */
#include "host/tray/tray_group.h"

namespace host {
namespace {
class Unsupported final : public ServiceGroup {
public:
    Unsupported() : ServiceGroup("tray") {}
    void handle(const CallPtr& call) override {
        call->reject(QStringLiteral("Command %1 is not supported").arg(call->name()));
    }
};
}  // namespace

std::unique_ptr<ServiceGroup> makeTrayGroup() { return std::make_unique<Unsupported>(); }
std::optional<QString> host_tray_create(HostApp&, TrayOptions) { return QStringLiteral("no tray"); }
}  // namespace host

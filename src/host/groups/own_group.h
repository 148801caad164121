// What the host's own groups share: the application they serve, and the list of them.
#pragma once

#include <QStringList>
#include <memory>

#include "host/application.h"
#include "host/host_window.h"
#include "host/operations.h"

namespace host::groups {

class OwnGroup : public ServiceGroup {
  public:
    OwnGroup(const char* name, Application& app)
        : ServiceGroup(QString::fromLatin1(name)), app_(app) {}

  protected:
    HostWindow* caller(const CallPtr& call) const {
        return app_.window(call->origin().windowLabel);
    }
    Application& app_;
};

// An own group that answers from its table: Group has a kName and a static operations().
template <typename Group>
class TableGroup : public Answering<Group, OwnGroup> {
  public:
    explicit TableGroup(Application& app) : Answering<Group, OwnGroup>(Group::kName, app) {}
};

// One of the host's own groups: its name, the operations its table answers and how it is made
// (process: by the program, see makeProcessGroup).
struct Kind {
    const char* name;
    QStringList (*operations)();
    std::unique_ptr<ServiceGroup> (*make)(Application& app);
};

// A group class with its kName, its static operations() table and a constructor taking the
// application.
template <typename Group>
constexpr Kind kindOf() {
    return {Group::kName, [] { return operationNames(Group::operations()); },
            [](Application& app) -> std::unique_ptr<ServiceGroup> {
                return std::make_unique<Group>(app);
            }};
}

// Each defined in its own file.
extern const Kind kApp, kEvent, kImage, kMenu, kPath, kProcess, kResources, kWebview, kWindow;

}  // namespace host::groups

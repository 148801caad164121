// "process": exit with a code (after the host's exit handling). Registered by the program.
#include <cmath>

#include "host/own_groups.h"
#include "own_group.h"

namespace host::groups {
namespace {

// Unlike the groups built on TableGroup, this one is made without an Application and reaches it
// through app() when a call runs.
class ProcessGroup final : public Answering<ProcessGroup> {
  public:
    static constexpr const char* kName = "process";
    ProcessGroup() : Answering(QString::fromLatin1(kName)) {}

    static const Operations<ProcessGroup>& operations() {
        static const Operations<ProcessGroup> table = {
            {"exit", [](ProcessGroup& g, const CallPtr& call) { g.exit(call); }},
        };
        return table;
    }

  private:
    void exit(const CallPtr& call) {
        const QJsonValue code = call->object().value(QStringLiteral("code"));
        // No code means 0. Anything else that is not a number becomes -1e300, which is whole but
        // far below the int range, so the next test refuses it; 3 passes and 3.5 fails the floor
        // comparison.
        const double d = code.isUndefined() || code.isNull() ? 0 : code.toDouble(-1e300);
        if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
            return call->reject(QStringLiteral("invalid args `code` for command exit"));
        // The answer goes out before the exit begins, since the page may not be there to receive
        // it afterwards.
        call->resolve();
        app()->exit(int(d));
    }
};

}  // namespace

// Written out by hand because kindOf() needs a constructor taking the application. The null make
// means users of the list must not call it for this kind; makeProcessGroup() creates the group.
const Kind kProcess{ProcessGroup::kName, [] { return operationNames(ProcessGroup::operations()); },
                    nullptr};

}  // namespace host::groups

namespace host {
std::unique_ptr<ServiceGroup> makeProcessGroup() {
    return std::make_unique<groups::ProcessGroup>();
}
}  // namespace host

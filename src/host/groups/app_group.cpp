// "app": the program's name and version, and the Qt version it runs on.
#include "own_group.h"

namespace host::groups {
namespace {

class AppGroup final : public TableGroup<AppGroup> {
  public:
    static constexpr const char* kName = "app";
    using TableGroup::TableGroup;

    static const Operations<AppGroup>& operations() {
        static const Operations<AppGroup> table = {
            {"name", [](AppGroup& g, const CallPtr& call) { call->resolve(g.app_.info().name); }},
            {"version",
             [](AppGroup& g, const CallPtr& call) { call->resolve(g.app_.info().version); }},
            {"host_version",
             [](AppGroup&, const CallPtr& call) {
                 call->resolve(QString::fromLatin1(qVersion()));
             }},
        };
        return table;
    }
};

}  // namespace

const Kind kApp = kindOf<AppGroup>();

}  // namespace host::groups

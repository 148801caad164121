// "resources": a page lets go of a picture the host holds for it.
#include "own_group.h"

namespace host::groups {
namespace {

class ResourcesGroup final : public TableGroup<ResourcesGroup> {
  public:
    static constexpr const char* kName = "resources";
    using TableGroup::TableGroup;

    static const Operations<ResourcesGroup>& operations() {
        static const Operations<ResourcesGroup> table = {
            {"close", [](ResourcesGroup& g, const CallPtr& call) {
                 const auto rid = u32Value(call->object().value(QStringLiteral("rid")));
                 // Only the form of the rid is checked here, so a missing, negative or text value
                 // is refused before the table is touched.
                 if (!rid)
                     return call->reject(
                         QStringLiteral("invalid args for command resources|close"));
                 // The webview goes along with the rid, as it does when a picture is stored or
                 // read. No result is looked at, so the page gets the same answer whether or not
                 // the rid named a held picture.
                 g.app_.removeResource(call->origin().webview, *rid);
                 call->resolve();
             }},
        };
        return table;
    }
};

}  // namespace

const Kind kResources = kindOf<ResourcesGroup>();

}  // namespace host::groups

// "menu": pages draw their own menus; every operation is unsupported.
#include "own_group.h"

namespace host::groups {
namespace {

class MenuGroup final : public TableGroup<MenuGroup> {
  public:
    static constexpr const char* kName = "menu";
    using TableGroup::TableGroup;

    static const Operations<MenuGroup>& operations() {
        static const Operations<MenuGroup> table;
        return table;
    }
};

}  // namespace

const Kind kMenu = kindOf<MenuGroup>();

}  // namespace host::groups

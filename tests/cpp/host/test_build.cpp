// Test builds of the program: the default assembly with one deliberate change.
#include "main/program.h"

namespace {

// A service group that fails to initialise with a fixed message and lists no operations, for
// builds that need a group which cannot start.
class FailingGroup final : public host::ServiceGroup {
  public:
    explicit FailingGroup(QString name) : ServiceGroup(std::move(name)) {}
    std::optional<QString> initialise(host::HostApp&) override {
        return QStringLiteral("the test group refuses to start");
    }
    void handle(const host::CallPtr& call) override { call->reject(QStringLiteral("unreachable")); }
    QStringList operationNames() const override { return {}; }
};

}  // namespace

// At most one variant is compiled in; with none defined, the default assembly runs unchanged.
int main(int argc, char** argv) {
    tovek::Assembly assembly = tovek::defaultAssembly();
#if defined(TOVEK_VARIANT_fail_group)
    // Appended last, so the default groups keep their order ahead of it.
    assembly.groups.push_back(
        [] { return std::make_unique<FailingGroup>(QStringLiteral("e2e-failing")); });
#elif defined(TOVEK_VARIANT_fail_setup)
    // Takes the place of the real shortcut group under that group's name, instead of adding one
    // more.
    assembly.shortcutGroup = [] {
        return std::make_unique<FailingGroup>(QStringLiteral("global-shortcut"));
    };
#elif defined(TOVEK_VARIANT_foreign_pages)
    assembly.adjustContext = [](host::AppContext& context) {
        context.config.allowForeignPages = true;
    };
#endif
    return tovek::programMain(argc, argv, std::move(assembly));
}

/*
 * Checks that the grants given to pages and the operations the service groups answer agree, and
 * that a call reaches the handler its name asks for. One test builds a map from group name to
 * operation names, out of the host's own groups and those the default assembly makes, and looks up
 * each granted "group|operation" key in it. The other sends calls straight to a process group and
 * reads the error from the reply callback.
 */
#include "host/own_groups.h"

#include <gtest/gtest.h>

#include <set>

#include "main/config.h"
#include "main/program.h"

namespace {

// The operations each group of the program answers, by name: the host's own groups with the tray,
// and the groups the program's assembly registers.
std::map<QString, QStringList> answeredOperations() {
    std::map<QString, QStringList> operations = host::ownOperations();
    const tovek::Assembly assembly = tovek::defaultAssembly();
    // Assigning by name replaces an earlier entry, so a group from the assembly wins over a host
    // group of the same name.
    auto add = [&operations](const std::unique_ptr<host::ServiceGroup>& group) {
        operations[group->name()] = group->operationNames();
    };
    for (const auto& make : assembly.groups) add(make());
    // The shortcut group has a factory of its own outside the groups list; without this line its
    // operations would be missing from the map.
    add(assembly.shortcutGroup());
    return operations;
}

// Every operation the program grants to pages reaches a handler: a grant that names one the
// group's table lacks would be admitted and then answered "not supported".
TEST(OwnGroups, EveryGrantedOperationHasAHandlerInItsGroup) {
    const std::map<QString, QStringList> operations = answeredOperations();
    std::set<QString> checked;
    for (const auto& entry : tovek::permissionSet().allowed) {
        // The key is cut at its first bar: "fs|stat" gives the group "fs" and the operation
        // "stat".
        const QString group = entry.first.section('|', 0, 0);
        const QString operation = entry.first.section('|', 1);
        const auto found = operations.find(group);
        if (found == operations.end()) {
            // ADD_FAILURE does not stop the test, so one run reports all the missing groups.
            ADD_FAILURE() << "no group named " << group.toStdString();
            continue;
        }
        EXPECT_TRUE(found->second.contains(operation))
            << entry.first.toStdString() << " is granted but has no handler";
        checked.insert(group);
    }
    // The exact set keeps the loop from passing on an empty grant list, and makes a group that
    // gains its first grant or loses its last one show up here.
    EXPECT_EQ(checked, (std::set<QString>{"autostart", "clipboard-manager", "dialog", "event", "fs",
                                          "global-shortcut", "http", "image", "notification",
                                          "process", "screen", "shell", "tray", "upload",
                                          "webview", "websocket", "window"}));
}

struct Answer {
    bool ok = false;
    QString error;
};

// Works only for operations that reply before handle returns, because the callback writes to a
// local by reference. With no reply, ok stays false and the error stays empty.
Answer answerOf(host::ServiceGroup& group, const QString& name, const QJsonObject& args) {
    Answer answer;
    host::CallOrigin origin{1, "login", "login", QUrl("tovek://app/")};
    group.handle(std::make_shared<host::Call>(name, args, origin,
                                              [&answer](bool ok, const QJsonValue& v) {
                                                  answer.ok = ok;
                                                  answer.error = ok ? QString() : v.toString();
                                              }));
    return answer;
}

TEST(OwnGroups, ACallGoesToItsOperationsHandlerAndAnOperationNotInTheTableIsUnsupported) {
    const auto process = host::makeProcessGroup();
    // The error names exit's own argument, so the call got as far as that operation; the fraction
    // is refused and the test process lives on.
    EXPECT_EQ(answerOf(*process, "process|exit", {{"code", 0.5}}).error,
              "invalid args `code` for command exit");
    EXPECT_EQ(answerOf(*process, "process|restart", {}).error,
              "Command process|restart is not supported");
}

}  // namespace

#include "host/own_groups.h"

#include <gtest/gtest.h>

#include <set>

#include "main/config.h"

namespace {

// Every operation the program grants to pages reaches a handler: a grant that names one the
// group's table lacks would be admitted and then answered "not supported".
TEST(OwnGroups, EveryGrantedOperationHasAHandlerInItsGroup) {
    const std::map<QString, QStringList> operations = host::ownOperations();
    // The groups the program adds from elsewhere: the service groups and the screen.
    const std::set<QString> elsewhere = {
        "autostart", "clipboard-manager", "dialog", "fs",     "global-shortcut", "http",
        "notification", "screen",        "shell",  "upload", "websocket"};
    std::set<QString> checked;
    for (const auto& entry : tovek::permissionSet().allowed) {
        const QString group = entry.first.section('|', 0, 0);
        const QString operation = entry.first.section('|', 1);
        const auto own = operations.find(group);
        if (own == operations.end()) {
            EXPECT_TRUE(elsewhere.count(group)) << "no group named " << group.toStdString();
            continue;
        }
        EXPECT_TRUE(own->second.contains(operation))
            << entry.first.toStdString() << " is granted but has no handler";
        checked.insert(group);
    }
    EXPECT_EQ(checked, (std::set<QString>{"event", "image", "process", "tray", "webview", "window"}));
}

struct Answer {
    bool ok = false;
    QString error;
};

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
    EXPECT_EQ(answerOf(*process, "process|exit", {{"code", 0.5}}).error,
              "invalid args `code` for command exit");
    EXPECT_EQ(answerOf(*process, "process|restart", {}).error,
              "Command process|restart is not supported");
}

}  // namespace

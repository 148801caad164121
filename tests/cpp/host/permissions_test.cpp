#include "host/permissions.h"

#include <gtest/gtest.h>

#include <set>

#include "main/config.h"

namespace {

host::CommandGrant grant(std::optional<quint64> scope = std::nullopt, QStringList windows = {"*"},
                         host::GrantContext context = {}) {
    host::CommandGrant g;
    g.scopeId = scope;
    g.windows = std::move(windows);
    g.context = std::move(context);
    return g;
}

host::Caller local(const QString& window = QStringLiteral("login")) {
    return {true, QUrl(QStringLiteral("tovek://app/login")), window, window};
}
host::Caller remote(const QString& url = QStringLiteral("https://example.com/x")) {
    return {false, QUrl(url), QStringLiteral("login"), QStringLiteral("login")};
}

TEST(PermissionChecker, AdmissionTable) {
    host::PermissionSet set;
    set.allowed["g|any"] = {grant()};
    set.allowed["g|chat"] = {grant(std::nullopt, {"chat-*"})};
    set.allowed["g|remote"] = {
        grant(std::nullopt, {"*"}, {host::GrantContext::Kind::Remote, "https://example.com/*"})};
    set.allowed["g|denied"] = {grant()};
    set.denied["g|denied"] = {grant()};
    set.allowed["g|webview"] = {[] {
        auto g = grant(std::nullopt, {});
        g.webviews = {"home"};
        return g;
    }()};
    const host::PermissionChecker checker(set);
    using K = host::Admission::Kind;
    struct Case {
        const char* name;
        host::Caller caller;
        K kind;
    };
    const Case cases[] = {
        {"g|any", local(), K::Group},
        {"g|any", local("a-window-made-at-run-time"), K::Group},
        {"g|any", remote(), K::Refused},
        {"g|chat", local("chat-42"), K::Group},
        {"g|chat", local("home"), K::Refused},
        {"g|remote", remote(), K::Group},
        {"g|remote", remote("https://evil.example.org/"), K::Refused},
        {"g|remote", local(), K::Refused},
        {"g|denied", local(), K::Refused},
        {"g|webview", local("home"), K::Group},
        {"g|webview", local("login"), K::Refused},
        {"g|missing", local(), K::Refused},
        {"G|any", local(), K::Refused},
        {"get_user_info", local(), K::AppCommand},
        {"get_user_info", remote(), K::Refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + c.caller.windowLabel.toStdString() + " " +
                     c.caller.pageUrl.toString().toStdString());
        const host::Admission a = checker.admit(QString::fromUtf8(c.name), c.caller);
        EXPECT_EQ(a.kind, c.kind);
        if (c.kind == K::Refused) {
            EXPECT_EQ(a.error, QStringLiteral("Command %1 not allowed by ACL").arg(c.name));
        }
    }
}

TEST(PermissionChecker, ScopesOfMatchingGrantsMergeInGrantOrder) {
    host::PermissionSet set;
    set.commandScopes[1] = {QJsonArray{"a1", "a2"}, QJsonArray{"d1"}};
    set.commandScopes[2] = {QJsonArray{"b1"}, QJsonArray{}};
    set.allowed["g|two"] = {grant(1), grant(), grant(std::nullopt, {"other"}), grant(2)};
    set.allowed["g|none"] = {grant(), grant()};
    set.allowed["g|skipped"] = {grant(1, {"other"}), grant(2)};
    const host::PermissionChecker checker(set);
    const auto two = checker.admit("g|two", local());
    EXPECT_EQ(two.scope.allow, (QJsonArray{"a1", "a2", "b1"}));
    EXPECT_EQ(two.scope.deny, (QJsonArray{"d1"}));
    const auto none = checker.admit("g|none", local());
    EXPECT_EQ(none.kind, host::Admission::Kind::Group);
    EXPECT_TRUE(none.scope.allow.isEmpty());
    EXPECT_TRUE(none.scope.deny.isEmpty());
    EXPECT_EQ(checker.admit("g|skipped", local()).scope.allow, (QJsonArray{"b1"}));
}

TEST(PermissionChecker, Wildcards) {
    EXPECT_TRUE(host::wildcardMatch("*", ""));
    EXPECT_TRUE(host::wildcardMatch("*", "anything"));
    EXPECT_TRUE(host::wildcardMatch("chat-*", "chat-1"));
    EXPECT_FALSE(host::wildcardMatch("chat-*", "chat"));
    EXPECT_TRUE(host::wildcardMatch("a?c", "abc"));
    EXPECT_TRUE(host::wildcardMatch("*b*d", "abxxd"));
    EXPECT_FALSE(host::wildcardMatch("*b*d", "abxxe"));
}

TEST(ProgramGrants, CountsScopesAndWhatThePagesCall) {
    const host::PermissionSet set = tovek::permissionSet();
    EXPECT_EQ(set.allowed.size(), 134u);
    EXPECT_EQ(set.grantCount(), 166u);
    EXPECT_TRUE(set.denied.empty());
    std::set<QString> groups;
    for (const auto& [key, grants] : set.allowed) {
        groups.insert(key.section('|', 0, 0));
        for (const auto& g : grants) {
            EXPECT_EQ(g.windows, QStringList{"*"});
            EXPECT_EQ(g.context.kind, host::GrantContext::Kind::Local);
        }
    }
    EXPECT_EQ(groups.size(), 19u);
    ASSERT_EQ(set.commandScopes.size(), 3u);
    EXPECT_EQ(set.commandScopes.at(1).allow.size(), 10);
    EXPECT_EQ(set.commandScopes.at(1).allow, set.commandScopes.at(2).allow);
    EXPECT_EQ(set.commandScopes.at(3).allow.size(), 4);
    EXPECT_EQ(set.globalScopes.size(), 2u);

    const host::PermissionChecker checker(set);
    const char* called[] = {"event|listen",
                            "event|unlisten",
                            "event|emit",
                            "event|emit_to",
                            "webview|create_webview_window",
                            "window|show",
                            "window|hide",
                            "window|close",
                            "window|set_focus",
                            "window|unminimize",
                            "window|minimize",
                            "window|maximize",
                            "window|unmaximize",
                            "window|is_maximized",
                            "window|is_minimized",
                            "window|is_focused",
                            "window|is_visible",
                            "window|scale_factor",
                            "window|set_position",
                            "window|set_size",
                            "window|set_always_on_top",
                            "window|center",
                            "window|start_dragging",
                            "window|internal_toggle_maximize",
                            "tray|get_by_id",
                            "tray|set_icon",
                            "tray|set_tooltip",
                            "image|from_bytes",
                            "clipboard-manager|write_image",
                            "clipboard-manager|write_text",
                            "dialog|open",
                            "dialog|save",
                            "fs|stat",
                            "fs|write_file",
                            "http|fetch",
                            "http|fetch_send",
                            "http|fetch_read_body",
                            "http|fetch_cancel",
                            "upload|upload",
                            "upload|download",
                            "websocket|connect",
                            "websocket|send",
                            "global-shortcut|register",
                            "global-shortcut|unregister",
                            "autostart|enable",
                            "autostart|disable",
                            "process|exit",
                            "path|resolve_directory",
                            "resources|close"};
    for (const char* name : called) {
        SCOPED_TRACE(name);
        EXPECT_EQ(checker.admit(name, local("chat-7")).kind, host::Admission::Kind::Group);
    }
    for (const char* name : {"window|set_title", "dialog|message", "dialog|confirm", "fs|read"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(checker.admit(name, local()).error,
                  QStringLiteral("Command %1 not allowed by ACL").arg(name));
    }
    // Each HTTP operation gets exactly the four URL entries; fs reads get the ten entries twice.
    EXPECT_EQ(checker.admit("http|fetch", local()).scope.allow, set.commandScopes.at(3).allow);
    EXPECT_EQ(checker.admit("fs|read_file", local()).scope.allow.size(), 20);
    EXPECT_EQ(checker.admit("fs|mkdir", local()).scope.allow.size(), 20);
    EXPECT_TRUE(checker.admit("fs|stat", local()).scope.allow.isEmpty());
}

}  // namespace

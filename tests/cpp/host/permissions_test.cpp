/*
 * Tests the decision whether a page may call a command, first with small hand-made permission sets
 * and then with the program's own set. A caller built by local or remote goes to
 * PermissionChecker::admit with a command name. The Admission that comes back tells a group
 * operation, an app command or a refusal apart, and carries the merged scope or the error text.
 * Wildcard matching and the check for unknown arguments are tested directly, without going through
 * admit.
 */
#include "host/permissions.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <set>

#include "main/config.h"

namespace {

// The defaults make a grant without a scope that fits any window label. As the admission table
// shows, its default context admits local pages only.
host::CommandGrant grant(std::optional<quint64> scope = std::nullopt, QStringList windows = {"*"},
                         host::GrantContext context = {}) {
    host::CommandGrant g;
    g.scopeId = scope;
    g.windows = std::move(windows);
    g.context = std::move(context);
    return g;
}

// The one label is given for both the window and the webview in it, so the same helper can test
// grants made by webview.
host::Caller local(const QString& window = QStringLiteral("login")) {
    return {true, QUrl(QStringLiteral("tovek://app/login")), window, window};
}
// Carries the same label as the default local caller, so where the two get different answers, the
// page's origin decided it.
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
    // The same grant stands on both sides, and the table expects a refusal: a matching denial wins
    // over a matching grant.
    set.denied["g|denied"] = {grant()};
    // With an empty window list the grant can match through its webview label alone. The lambda is
    // there because grant() takes no webviews.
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
    // "G|any" is refused since command names are compared with their case. "get_user_info" has no
    // bar and no entry in the set, yet a local page gets it as an app command while a remote page
    // does not.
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
        // Names the row in a failure message; the command alone would not do, as several rows
        // share one.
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
    // Four grants, of which three match the login window. The first adds a1, a2 and d1, the second
    // has no scope and adds nothing, the third is for another window, and the fourth adds b1 after
    // the others.
    set.allowed["g|two"] = {grant(1), grant(), grant(std::nullopt, {"other"}), grant(2)};
    set.allowed["g|none"] = {grant(), grant()};
    // The command is still admitted through its second grant, but the scope of the first must not
    // leak in: b1 alone is expected, without a1 and a2.
    set.allowed["g|skipped"] = {grant(1, {"other"}), grant(2)};
    const host::PermissionChecker checker(set);
    const auto two = checker.admit("g|two", local());
    EXPECT_EQ(two.scope.allow, (QJsonArray{"a1", "a2", "b1"}));
    EXPECT_EQ(two.scope.deny, (QJsonArray{"d1"}));
    // Matching grants without a scope still admit the call. Empty lists therefore do not mean a
    // refusal at this level.
    const auto none = checker.admit("g|none", local());
    EXPECT_EQ(none.kind, host::Admission::Kind::Group);
    EXPECT_TRUE(none.scope.allow.isEmpty());
    EXPECT_TRUE(none.scope.deny.isEmpty());
    EXPECT_EQ(checker.admit("g|skipped", local()).scope.allow, (QJsonArray{"b1"}));
}

// A star may stand for nothing at all, but the text around it must be there: "chat-*" does not fit
// "chat", which lacks the hyphen. In "*b*d" against "abxxd" the first star takes "a" and the
// second "xx"; "abxxe" fails as nothing can supply the final d.
TEST(PermissionChecker, Wildcards) {
    EXPECT_TRUE(host::wildcardMatch("*", ""));
    EXPECT_TRUE(host::wildcardMatch("*", "anything"));
    EXPECT_TRUE(host::wildcardMatch("chat-*", "chat-1"));
    EXPECT_FALSE(host::wildcardMatch("chat-*", "chat"));
    EXPECT_TRUE(host::wildcardMatch("a?c", "abc"));
    EXPECT_TRUE(host::wildcardMatch("*b*d", "abxxd"));
    EXPECT_FALSE(host::wildcardMatch("*b*d", "abxxe"));
}

TEST(ProgramGrants, EveryWindowGetsWhatThePagesCallAndNothingElse) {
    const host::PermissionSet set = tovek::permissionSet();
    // With no denials in the set, a refusal of a group operation further down comes from a grant
    // that is missing or does not match.
    EXPECT_TRUE(set.denied.empty());
    // Each grant has to be of the local kind, so that none of them opens a group operation to a
    // remote page.
    for (const auto& [key, grants] : set.allowed) {
        for (const auto& g : grants) EXPECT_EQ(g.context.kind, host::GrantContext::Kind::Local);
    }
    const host::PermissionChecker checker(set);
    const char* everywhere[] = {"event|listen",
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
                                "tray|rect",
                                "tray|is_shown",
                                "window|monitor_from_point",
                                "window|compositing",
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
                                "http|fetch_release",
                                "upload|upload",
                                "upload|download",
                                "websocket|connect",
                                "websocket|send",
                                "shell|open"};
    for (const char* name : everywhere) {
        SCOPED_TRACE(name);
        // The label chat-7 is refused in every row of the next table, so it holds none of those
        // window-bound grants. What it gets here must come from a grant open to it as an ordinary
        // window.
        EXPECT_EQ(checker.admit(name, local("chat-7")).kind, host::Admission::Kind::Group);
    }
    // Operations that belong to some windows only.
    struct Row {
        // The refused labels include near misses: "home-2" shows that the grant for "home" is an
        // exact label and not a prefix.
        const char* name;
        std::vector<const char*> admitted, refused;
    } rows[] = {
        {"autostart|enable", {"home"}, {"login", "chat-7", "home-2"}},
        {"autostart|disable", {"home"}, {"login", "chat-7"}},
        {"global-shortcut|register", {"home"}, {"login", "chat-7", "command"}},
        {"autostart|is_enabled", {"home"}, {"login", "chat-7"}},
        {"global-shortcut|unregister", {"home"}, {"login", "chat-7"}},
        {"global-shortcut|suspend", {"home"}, {"login", "chat-7", "command"}},
        {"global-shortcut|resume", {"home"}, {"login", "chat-7"}},
        {"process|exit", {"login", "tray_menu"}, {"home", "chat-7", "massage-box"}},
        {"webview|prepare_webview_window", {"login"}, {"home", "chat-7", "massage-box"}},
    };
    // The expectations do not stop at the first failure, so each wrong pair of operation and
    // window is reported with its names.
    for (const Row& row : rows) {
        for (const char* w : row.admitted)
            EXPECT_EQ(checker.admit(row.name, local(w)).kind, host::Admission::Kind::Group)
                << row.name << " from " << w;
        for (const char* w : row.refused)
            EXPECT_EQ(checker.admit(row.name, local(w)).error,
                      QStringLiteral("Command %1 not allowed by ACL").arg(row.name))
                << row.name << " from " << w;
    }
    // No page reads files (the data folder holds the web engine's own), nor calls the rest.
    for (const char* name :
         {"fs|read_file", "fs|read_text_file", "fs|read_dir", "fs|exists", "fs|remove",
          "fs|rename", "fs|mkdir", "fs|write_text_file", "path|resolve_directory",
          "resources|close", "menu|new", "app|name", "image|new", "tray|new", "window|set_title",
          "window|inner_size", "window|destroy", "webview|internal_toggle_devtools",
          "dialog|message", "dialog|confirm"}) {
        SCOPED_TRACE(name);
        // Asked from home, which is admitted by seven of the nine rows above. A refusal there
        // shows that even the window with the most of these special grants does not get the
        // operation.
        EXPECT_EQ(checker.admit(name, local("home")).error,
                  QStringLiteral("Command %1 not allowed by ACL").arg(name));
    }
    // Arguments an operation does not take are refused, by name.
    const std::pair<const char*, const char*> calls[] = {
        {"autostart|enable", R"({})"},
        {"process|exit", R"({"code":0})"},
        {"window|set_size", R"({"label":"x","value":{"width":1,"height":1}})"},
        {"event|emit", R"({"event":"e","payload":null})"},
    };
    // No value means that each key is known. Only the names count here: the null payload of
    // event|emit passes as well.
    for (const auto& [name, args] : calls)
        EXPECT_EQ(checker.unknownArgument(name, QJsonDocument::fromJson(args).object()), std::nullopt)
            << name;
    // Each call has one stray key, in most rows next to valid ones. For process|exit the known
    // "code" passes and the error names "force", so the message must point at the key that is too
    // much.
    const std::tuple<const char*, const char*, const char*> extra[] = {
        {"autostart|enable", R"({"path":"/tmp/x"})", "path"},
        {"process|exit", R"({"code":0,"force":true})", "force"},
        {"window|show", R"({"label":"x","value":1})", "value"},
        {"event|emit", R"({"event":"e","payload":1,"target":"home"})", "target"},
    };
    for (const auto& [name, args, key] : extra)
        EXPECT_EQ(checker.unknownArgument(name, QJsonDocument::fromJson(args).object()),
                  QStringLiteral("invalid args for command %1: unknown argument `%2`")
                      .arg(QLatin1String(name), QLatin1String(key)));

    // Each HTTP operation gets exactly the four URL entries; the file service no scope at all.
    EXPECT_EQ(checker.admit("http|fetch", local()).scope.allow, set.commandScopes.at(3).allow);
    // The count keeps the comparison above from passing on two empty lists.
    EXPECT_EQ(set.commandScopes.at(3).allow.size(), 4);
    // An empty list is not a refusal: both file operations are in the list of admitted names
    // above. This pins down that their grants bring no scope entries along.
    EXPECT_TRUE(checker.admit("fs|stat", local()).scope.allow.isEmpty());
    EXPECT_TRUE(checker.admit("fs|write_file", local()).scope.allow.isEmpty());
}

}  // namespace

// Clipboard, shell, autostart and the accelerator grammar.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include "fake_host.h"
#include "host/services/accelerator.h"
#include "host/services/internal.h"

namespace {

using fake::invoke;
using namespace host::services;

// Drives the clipboard, shell and autostart groups by command name, and calls the desktop entry
// quoting and accelerator functions directly. A group test builds a fake::Host, makes the group
// and initialises it with that host before sending calls. invoke blocks until the call is answered
// or times out, so the lines after it can check the clipboard, the recorded addresses or the entry
// file at once. The clipboard belongs to the whole process, while files go below the temporary
// root of the fake host.
TEST(Clipboard, WritesTheImageOfTheCallingPage) {
    fake::Host app;
    auto group = makeClipboard();
    group->initialise(app);
    auto image = std::make_shared<host::Image>();
    image->width = 2;
    image->height = 1;
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    // They are two RGBA pixels: opaque red, then blue with alpha 0x80, which is the 128 checked
    // below.
    image->rgba = QByteArray("\xff\x00\x00\xff\x00\x00\xff\x80", 8);
    const auto rid = app.addImage(1, image);

    auto r = invoke(*group, "clipboard-manager|write_image", QJsonObject{{"image", double(rid)}});
    ASSERT_TRUE(r.ok) << r.error().toStdString();
    // The clipboard may hand the image back in another pixel format, so it is converted before
    // pixels are compared.
    const QImage got =
        QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGBA8888);
    ASSERT_EQ(got.size(), QSize(2, 1));
    EXPECT_EQ(got.pixelColor(0, 0), QColor(255, 0, 0, 255));
    EXPECT_EQ(got.pixelColor(1, 0), QColor(0, 0, 255, 128));

    // The resource tables are per page.
    auto other =
        invoke(*group, "clipboard-manager|write_image", QJsonObject{{"image", double(rid)}}, 2);
    // The fake host files images under page and id together, so page 2 finds nothing under an id
    // that page 1 owns.
    EXPECT_FALSE(other.ok);
    auto missing = invoke(*group, "clipboard-manager|write_image", QJsonObject{{"image", 99}});
    EXPECT_FALSE(missing.ok);
    // Ids that are no 32-bit whole number name nothing, not some entry they might wrap to.
    for (double id : {-1.0, double(rid) + 0.5, 4294967296.0 + rid, 1e300}) {
        // With rid 1 the ids are -1, 1.5, 4294967297 and 1e300. Cut to 32 bits, the third would be
        // 1 again and would wrongly find the image.
        SCOPED_TRACE(id);
        auto r = invoke(*group, "clipboard-manager|write_image", QJsonObject{{"image", id}});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error().startsWith("resource id ")) << r.error().toStdString();
    }
}

TEST(Clipboard, WritesATextAsItIs) {
    fake::Host app;
    auto group = makeClipboard();
    group->initialise(app);
    // Markup, a character outside the basic plane and a line break are in the text to show that
    // none of them is interpreted or dropped.
    const QString text = QStringLiteral("你好 <b>x</b> 😀\nsecond line");
    auto r = invoke(*group, "clipboard-manager|write_text", QJsonObject{{"text", text}});
    ASSERT_TRUE(r.ok) << r.error().toStdString();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    for (const QJsonValue bad : {QJsonValue(), QJsonValue(3), QJsonValue(QJsonArray{})}) {
        auto refused = invoke(*group, "clipboard-manager|write_text", QJsonObject{{"text", bad}});
        EXPECT_FALSE(refused.ok);
    }
    // The refused calls must leave the earlier text in place instead of clearing it.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
}

TEST(Shell, OpensOnlyWebMailAndPhoneAddresses) {
    fake::Host app;
    QList<QUrl> opened;
    // The opener records the address in place of starting a program, and its return value tells
    // the group whether opening worked. The list is declared before the group, so it outlives the
    // callback that refers to it.
    auto group = makeShellWithOpener([&](const QUrl& u) {
        opened << u;
        return true;
    });
    group->initialise(app);
    // The last address has its scheme in capitals, since schemes are compared without regard to
    // case.
    const char* allowed[] = {"https://example.com/a?b=c", "http://127.0.0.1:9200/x",
                             "mailto:someone@example.com", "tel:+8612345678",
                             "HTTPS://Example.com"};
    for (const char* u : allowed) {
        SCOPED_TRACE(u);
        EXPECT_TRUE(invoke(*group, "shell|open", QJsonObject{{"path", u}}).ok);
    }
    const char* refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "/usr/bin/xterm",
        "https://",           "data:text/html,hi",   "smb://host/share",   "tel:"};
    for (const char* u : refused) {
        SCOPED_TRACE(u);
        auto r = invoke(*group, "shell|open", QJsonObject{{"path", u}});
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error().endsWith(QString(": ") + u));
    }
    // Naming a program to open with is refused even though the address itself would pass.
    auto with = invoke(*group, "shell|open",
                       QJsonObject{{"path", "https://example.com"}, {"with", "/bin/sh"}});
    EXPECT_FALSE(with.ok);
    // Five allowed addresses give five openings, so neither the refused ones nor the call with a
    // program reached the opener.
    ASSERT_EQ(opened.size(), int(std::size(allowed)));
    EXPECT_EQ(opened[0], QUrl("https://example.com/a?b=c"));

    // When the opener reports failure, the call must fail too, although the address is acceptable.
    auto failing = makeShellWithOpener([](const QUrl&) { return false; });
    failing->initialise(app);
    EXPECT_FALSE(invoke(*failing, "shell|open", QJsonObject{{"path", "https://example.com"}}).ok);
}

TEST(Autostart, EntryIsWrittenQuotedReportedAndRemoved) {
    fake::Host app;
    // The folder does not exist yet, so the group has to create it. Being below the temporary
    // root, it keeps the test out of the user's real autostart folder.
    const QString dir = app.root() + "/xdg/autostart";
    auto group = makeAutostartFor({"--flag1"}, "/opt/my apps/tovek", dir);
    ASSERT_FALSE(group->initialise(app).has_value());
    // The file is named after the application name that the fake host reports.
    const QString entry = dir + "/托维.desktop";

    EXPECT_FALSE(invoke(*group, "autostart|is_enabled", QJsonObject{}).value.toBool());
    ASSERT_TRUE(invoke(*group, "autostart|enable", QJsonObject{}).ok);
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    // The line breaks on both sides make this match a whole line, not part of another key or
    // value.
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nName=托维\n"));
    // The program path has a space and is quoted; the flag needs no quotes and stays bare.
    EXPECT_TRUE(text.contains("\nExec=\"/opt/my apps/tovek\" --flag1\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nX-GNOME-Autostart-enabled=true\n"));
    EXPECT_TRUE(invoke(*group, "autostart|is_enabled", QJsonObject{}).value.toBool());

    ASSERT_TRUE(invoke(*group, "autostart|disable", QJsonObject{}).ok);
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(invoke(*group, "autostart|is_enabled", QJsonObject{}).value.toBool());
    // Removing an entry that is already gone is an error with a message, not a silent success.
    auto again = invoke(*group, "autostart|disable", QJsonObject{});
    EXPECT_FALSE(again.ok);
    EXPECT_FALSE(again.error().isEmpty());
}

TEST(Autostart, ExecArgumentsAreQuotedAsDesktopEntriesRequire) {
    struct Case {
        QString arg;
        QString inFile;  // after both the Exec quoting and the string escaping
    } cases[] = {
        {"/usr/bin/tovek", "/usr/bin/tovek"},
        {"--flag1", "--flag1"},
        {"/opt/my apps/tovek", "\"/opt/my apps/tovek\""},
        {"/opt/a\"b/tovek", "\"/opt/a\\\\\"b/tovek\""},
        {"/opt/$HOME/tovek", "\"/opt/\\\\$HOME/tovek\""},
        {"/opt/a\\b", "\"/opt/a\\\\\\\\b\""},
        {"/opt/100%/tovek", "/opt/100%%/tovek"},
        {"/opt/it's/tovek", "\"/opt/it's/tovek\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg.toStdString());
        // The order matters: the argument is quoted for Exec first, then the result is escaped as
        // a string value, which doubles each backslash. So a\b becomes a\\b inside quotes and then
        // a\\\\b in the file. A percent sign is doubled without needing quotes, and an empty
        // argument becomes a pair of quotes so that it still counts as one.
        EXPECT_EQ(desktopStringValue(desktopExecArgument(c.arg)), c.inFile);
    }
}

TEST(Accelerator, GrammarTable) {
    // Accepted texts come out in capitals with modifiers in the fixed order CONTROL, ALT, SHIFT,
    // SUPER, whatever order they were typed in, and a repeated modifier counts once. Refused are
    // texts without a key, with two keys, with a modifier after the key, with an empty part or
    // with an unknown name.
    struct Case {
        const char* text;
        const char* normalized;  // nullptr: refused
    } cases[] = {
        {"Ctrl+Alt+K", "CONTROL+ALT+K"},
        {"ctrl + alt + k", "CONTROL+ALT+K"},
        {"Control+Option+K", "CONTROL+ALT+K"},
        {"CommandOrControl+Shift+ArrowUp", "CONTROL+SHIFT+ARROWUP"},
        {"CmdOrCtrl+arrowdown", "CONTROL+ARROWDOWN"},
        {"CommandOrCtrl+ArrowLeft", "CONTROL+ARROWLEFT"},
        {"CmdOrControl+ARROWRIGHT", "CONTROL+ARROWRIGHT"},
        {"Super+Space", "SUPER+SPACE"},
        {"Command+Enter", "SUPER+ENTER"},
        {"Cmd+Escape", "SUPER+ESCAPE"},
        {"Shift+F1", "SHIFT+F1"},
        {"F12", "F12"},
        {"Ctrl + Ctrl + A", "CONTROL+A"},
        {"Alt + 7", "ALT+7"},
        {"Ctrl+KeyQ", "CONTROL+Q"},
        {"Alt+Shift+Ctrl+Super+Z", "CONTROL+ALT+SHIFT+SUPER+Z"},
        {"", nullptr},
        {"Ctrl+Alt", nullptr},
        {"Meta+K", nullptr},
        {"Ctrl+Meta+K", nullptr},
        {"Ctrl+K+J", nullptr},
        {"K+Ctrl", nullptr},
        {"Ctrl++K", nullptr},
        {"Ctrl+", nullptr},
        {"Hyper+K", nullptr},
        {"Ctrl+F0", nullptr},
        {"Ctrl+F25", nullptr},
        {"Ctrl+Enterr", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto result = parseAccelerator(c.text);
        if (c.normalized) {
            // The message is evaluated only when the check fails, and then the variant does hold
            // the error string.
            ASSERT_TRUE(std::holds_alternative<Accelerator>(result))
                << std::get<QString>(result).toStdString();
            EXPECT_EQ(std::get<Accelerator>(result).normalized, c.normalized);
        } else {
            ASSERT_TRUE(std::holds_alternative<QString>(result));
            EXPECT_FALSE(std::get<QString>(result).isEmpty());
        }
    }
}

// The cases the settings page's test reads too: whatever the page lets the user set, the host
// binds; keys alone only F1 to F24.
TEST(Accelerator, GlobalShortcutsAsThePageWritesThem) {
    QFile file(QStringLiteral(TOVEK_GLOBAL_SHORTCUT_CASES));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << TOVEK_GLOBAL_SHORTCUT_CASES;
    const QJsonArray cases = QJsonDocument::fromJson(file.readAll())[QStringLiteral("cases")].toArray();
    // A file that does not parse also gives an empty array, and the loop below would then pass
    // without checking anything.
    ASSERT_FALSE(cases.isEmpty());
    for (const QJsonValue& c : cases) {
        const QString text = c[QStringLiteral("text")].toString();
        SCOPED_TRACE(text.toStdString());
        const auto parsed = parseAccelerator(text);
        // Parsing alone does not make a shortcut bindable: the refusal text must be empty as well.
        // The variant is tested first because std::get throws on the wrong alternative.
        const bool bound = std::holds_alternative<Accelerator>(parsed) &&
                           globalShortcutRefusal(std::get<Accelerator>(parsed), text).isEmpty();
        EXPECT_EQ(bound, c[QStringLiteral("host")].toBool());
    }
}

}  // namespace

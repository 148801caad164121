/*
 * Exercises the global shortcut service group against a live X server. Calls go in through invoke,
 * key strokes come from the xdotool program, and the events are read back from the fake host's
 * messages for the channel given at registration. Tests set a shortcut up, press it and compare
 * what has arrived since the press; separate xcb connections play rival programs that hold grabs.
 * Lock keys and grabs live in the X server, which outlasts a single test, so a test has to undo
 * what it changes there.
 */
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QApplication>
#include <QProcess>
#include <QWidget>

#include "fake_host.h"
#include "host/services/services.h"

namespace {

using fake::invoke;

// Presses and releases keys the way a user would, through the XTEST extension.
void press(const QString& keys) {
    QProcess xdotool;
    xdotool.start("xdotool", {"key", keys});
    // A failed assertion leaves press alone, not the test that called it: the failure is recorded
    // and the caller goes on to wait for messages.
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
}

// Another X client grabbing a key on the root window, as a desktop's own shortcut would.
class OtherClient {
  public:
    OtherClient() : conn_(xcb_connect(nullptr, nullptr)) {
        syms_ = xcb_key_symbols_alloc(conn_);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    }
    // Closing the connection makes the X server drop the grabs made on it, so a test frees the
    // keys by letting the object go out of scope. The symbol table was built on the connection and
    // goes first.
    ~OtherClient() {
        xcb_key_symbols_free(syms_);
        xcb_disconnect(conn_);
    }
    // True when the X server granted the grab (nobody else holds it).
    bool grab(xcb_keysym_t keysym, quint16 mods) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms_, keysym);
        // The checked request and its check make a round trip, so the server has decided when this
        // returns. A null error means the grab was granted; a key held by another client comes
        // back as an error.
        xcb_generic_error_t* error = xcb_request_check(
            conn_, xcb_grab_key_checked(conn_, 1, root_, mods, codes[0], XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC));
        free(codes);
        free(error);
        return error == nullptr;
    }

  private:
    xcb_connection_t* conn_;
    xcb_key_symbols_t* syms_ = nullptr;
    xcb_window_t root_ = 0;
};

class ShortcutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        group = host::services::makeGlobalShortcut();
        ASSERT_FALSE(group->initialise(app).has_value());
    }
    void TearDown() override { group->exiting(); }

    fake::Result reg(const QString& text, quint32 channel, host::WebViewId webview = 1) {
        return invoke(
            *group, "global-shortcut|register",
            QJsonObject{{"shortcuts", QJsonArray{text}}, {"handler", fake::channelArg(channel)}},
            webview);
    }
    fake::Result unreg(const QString& text) {
        return invoke(*group, "global-shortcut|unregister",
                      QJsonObject{{"shortcuts", QJsonArray{text}}});
    }
    fake::Result call(const char* op, host::WebViewId webview = 1) {
        return invoke(*group, QString("global-shortcut|") + op, QJsonObject{}, webview);
    }
    // An answer that is no boolean, such as a refusal's text, reads as false.
    bool registered(const QString& text) {
        return invoke(*group, "global-shortcut|is_registered", QJsonObject{{"shortcut", text}})
            .value.toBool();
    }
    // Whatever arrives within a short while after the press.
    // expect 0: nothing should come, so the wait is short.
    std::vector<QJsonValue> pressAndCollect(const QString& keys, quint32 channel, size_t expect) {
        // Messages from earlier presses stay in the channel, so only those past this index are
        // returned. On the second call of a test that already got 2, the wait is for a count of 4
        // and the result starts at index 2.
        const size_t before = app.count(channel);
        press(keys);
        fake::waitFor([&] { return expect && app.count(channel) >= before + expect; },
                      expect ? 3000 : 400);
        // The extra 150 ms let a surplus message show up, so that an event sent twice makes the
        // size checks fail.
        fake::waitFor([] { return false; }, 150);
        const auto all = app.messages(channel);
        return {all.begin() + before, all.end()};
    }

    // Declared before the group, so it is destroyed after it: the group was initialised with this
    // host.
    fake::Host app;
    std::unique_ptr<host::ServiceGroup> group;
};

TEST_F(ShortcutTest, PressAndReleaseReachTheRegisteringPage) {
    ASSERT_TRUE(reg("Ctrl+Alt+K", 1).ok);
    // The spelling may differ from the registered one: control stands for Ctrl, option for Alt,
    // and neither case nor spaces count.
    EXPECT_TRUE(registered("control + option + k"));
    const auto events = pressAndCollect("ctrl+alt+k", 1, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["shortcut"], "Ctrl+Alt+K");
    EXPECT_EQ(events[0]["state"], "Pressed");
    EXPECT_EQ(events[1]["state"], "Released");
    EXPECT_EQ(events[0]["id"], events[1]["id"]);
    EXPECT_TRUE(events[0]["id"].isDouble());
    // Other combinations of the same key are not ours.
    EXPECT_TRUE(pressAndCollect("ctrl+k", 1, 0).empty());
    EXPECT_TRUE(pressAndCollect("ctrl+alt+shift+k", 1, 0).empty());
}

TEST_F(ShortcutTest, TheReleaseArrivesWhileOneOfOurWindowsHasTheFocus) {
    QWidget window;
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(fake::waitFor([&] { return QApplication::focusWindow() != nullptr; }));
    ASSERT_TRUE(reg("Ctrl+Alt+F", 11).ok);
    const auto events = pressAndCollect("ctrl+alt+f", 11, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["state"], "Pressed");
    EXPECT_EQ(events[1]["state"], "Released");
}

TEST_F(ShortcutTest, FiresWhateverTheLockKeys) {
    ASSERT_TRUE(reg("Ctrl+Shift+F5", 2).ok);
    // X counts Num Lock and Caps Lock as modifiers, and a key grab matches its modifiers exactly,
    // so a grab for plain Ctrl+Shift would miss these presses. The first press runs with Num Lock
    // on, the second with both on.
    press("Num_Lock");
    EXPECT_EQ(pressAndCollect("ctrl+shift+F5", 2, 2).size(), 2u);
    press("Caps_Lock");
    EXPECT_EQ(pressAndCollect("ctrl+shift+F5", 2, 2).size(), 2u);
    // Both toggles are server state; left on, they would carry over into later tests.
    press("Num_Lock");
    press("Caps_Lock");
}

TEST_F(ShortcutTest, ASecondRegistrationOfTheSameShortcutFails) {
    ASSERT_TRUE(reg("Alt+Shift+Q", 3).ok);
    for (const char* text : {"Alt+Shift+Q", "shift + option + q"}) {
        SCOPED_TRACE(text);
        auto r = reg(text, 4, 2);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), QString("HotKey already registerd: ") + text);
    }
    // The first one still works and the refused page hears nothing.
    EXPECT_EQ(pressAndCollect("alt+shift+q", 3, 2).size(), 2u);
    EXPECT_EQ(app.count(4), 0u);
}

TEST_F(ShortcutTest, AShortcutHeldByAnotherProgramIsRefused) {
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, XK_j);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    free(xcb_request_check(
        other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, codes[0],
                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
    auto r = reg("Ctrl+Alt+J", 5);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "HotKey already registerd: Ctrl+Alt+J");
    EXPECT_FALSE(registered("Ctrl+Alt+J"));
    free(codes);
    xcb_key_symbols_free(syms);
    xcb_disconnect(other);
    // The server handles the closed connection in its own time; the pause lets it release the grab
    // before the next attempt.
    fake::waitFor([] { return false; }, 100);
    EXPECT_TRUE(reg("Ctrl+Alt+J", 5).ok);
}

TEST_F(ShortcutTest, UnregisteredOrOrphanedShortcutsGoQuietAndCanBeTakenAgain) {
    ASSERT_TRUE(reg("Ctrl+Alt+U", 6).ok);
    ASSERT_TRUE(unreg("ctrl+alt+u").ok);
    EXPECT_FALSE(registered("Ctrl+Alt+U"));
    EXPECT_TRUE(pressAndCollect("ctrl+alt+u", 6, 0).empty());
    ASSERT_TRUE(reg("Ctrl+Alt+U", 7).ok);
    EXPECT_EQ(pressAndCollect("ctrl+alt+u", 7, 2).size(), 2u);

    // The page of web view 3 registers, then its window is destroyed.
    ASSERT_TRUE(reg("Ctrl+Alt+W", 8, 3).ok);
    app.closePage(3);
    // Nobody calls unregister here: the notice of the destroyed web view has to release the
    // shortcut.
    group->webviewDestroyed(3);
    EXPECT_FALSE(registered("Ctrl+Alt+W"));
    ASSERT_TRUE(reg("Ctrl+Alt+W", 9, 4).ok);
    EXPECT_EQ(pressAndCollect("ctrl+alt+w", 9, 2).size(), 2u);
    EXPECT_EQ(app.count(8), 0u);
}

TEST_F(ShortcutTest, BadTextsAreRefusedWithoutGrabbing) {
    for (const char* text : {"Meta+K", "Ctrl+Alt", "Ctrl+K+J", ""}) {
        SCOPED_TRACE(text);
        auto r = reg(text, 10);
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.error().isEmpty());
    }
    // A list is all or nothing.
    auto mixed = invoke(*group, "global-shortcut|register",
                        QJsonObject{{"shortcuts", QJsonArray{"Ctrl+Alt+1", "Meta+2"}},
                                    {"handler", fake::channelArg(10)}});
    EXPECT_FALSE(mixed.ok);
    EXPECT_FALSE(registered("Ctrl+Alt+1"));
}

TEST_F(ShortcutTest, AKeyWithoutAModifierIsRefusedUnlessItIsAFunctionKey) {
    for (const char* text : {"A", "Space", "Enter", "Tab", "1", "Numpad5"}) {
        SCOPED_TRACE(text);
        auto r = reg(text, 13);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error().contains("needs a modifier")) << r.error().toStdString();
        EXPECT_FALSE(registered(text));
    }
    EXPECT_TRUE(pressAndCollect("a", 13, 0).empty());
    ASSERT_TRUE(reg("F9", 13).ok);
    EXPECT_EQ(pressAndCollect("F9", 13, 2).size(), 2u);
    EXPECT_TRUE(reg("Shift+A", 13).ok);
}

TEST_F(ShortcutTest, SuspendedShortcutsLetTheirKeysGoUntilResumed) {
    ASSERT_TRUE(reg("Ctrl+Alt+K", 14).ok);
    ASSERT_TRUE(call("suspend").ok);
    // Another page may not take over the suspension.
    EXPECT_FALSE(call("suspend", 2).ok);
    EXPECT_TRUE(pressAndCollect("ctrl+alt+k", 14, 0).empty());
    // Suspending gives up the key grabs but keeps the registrations.
    EXPECT_TRUE(registered("Ctrl+Alt+K"));
    // One registered while suspended waits for the resumption too.
    ASSERT_TRUE(reg("Ctrl+Alt+N", 14).ok);
    {
        // Nothing of ours holds the keys: another client may grab them meanwhile.
        OtherClient other;
        // The server grants these only if the group has let its own grabs go.
        EXPECT_TRUE(other.grab(XK_k, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
        EXPECT_TRUE(other.grab(XK_n, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    }
    fake::waitFor([] { return false; }, 100);
    auto resumed = call("resume");
    ASSERT_TRUE(resumed.ok);
    // resume answers with the shortcuts it could not take back; an empty list means it got them
    // all.
    EXPECT_EQ(resumed.value, QJsonArray{});
    EXPECT_EQ(pressAndCollect("ctrl+alt+k", 14, 2).size(), 2u);
    EXPECT_EQ(pressAndCollect("ctrl+alt+n", 14, 2).size(), 2u);
}

TEST_F(ShortcutTest, AResumptionNamesWhatAnotherProgramTookMeanwhile) {
    ASSERT_TRUE(reg("Ctrl+Alt+L", 15).ok);
    ASSERT_TRUE(reg("Ctrl+Alt+M", 15).ok);
    ASSERT_TRUE(call("suspend").ok);
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_l, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1));
    // The rival client still holds Ctrl+Alt+L at this point, so that one is named and loses its
    // registration, while Ctrl+Alt+M comes back.
    auto resumed = call("resume");
    ASSERT_TRUE(resumed.ok);
    EXPECT_EQ(resumed.value, QJsonArray{"Ctrl+Alt+L"});
    EXPECT_FALSE(registered("Ctrl+Alt+L"));
    EXPECT_TRUE(registered("Ctrl+Alt+M"));
}

TEST_F(ShortcutTest, TheSuspendingPageGoingResumesTheOthers) {
    ASSERT_TRUE(reg("Ctrl+Alt+P", 16, 5).ok);
    // Web view 6 suspends a shortcut that belongs to web view 5, so a suspension covers the
    // shortcuts of other pages. No resume follows: the end of web view 6 has to lift it.
    ASSERT_TRUE(call("suspend", 6).ok);
    EXPECT_TRUE(pressAndCollect("ctrl+alt+p", 16, 0).empty());
    app.closePage(6);
    group->webviewDestroyed(6);
    EXPECT_EQ(pressAndCollect("ctrl+alt+p", 16, 2).size(), 2u);
}

}  // namespace

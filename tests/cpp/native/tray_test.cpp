// The tray handler's reactions, the tray group's operations and set-up without a tray.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTextDocument>

#include "fake_host.h"
#include "host/tray/tray_icon.h"
#include "tray/tray.h"

using namespace fake;
using host::TrayEvent;

namespace {

// A click on the icon with the id "tray". The rectangle is the same for every click; the tests
// vary the button, its state and the pointer position.
TrayEvent click(TrayEvent::Button button, TrayEvent::ButtonState state, QPointF at) {
    TrayEvent e;
    e.kind = TrayEvent::Kind::Click;
    e.id = "tray";
    e.button = button;
    e.buttonState = state;
    e.position = at;
    e.rect = QRectF(1840, 1050, 24, 24);
    return e;
}

// For the kinds without a button; the fields not set here keep their defaults.
TrayEvent pointer(TrayEvent::Kind kind, QPointF at) {
    TrayEvent e;
    e.kind = kind;
    e.id = "tray";
    e.position = at;
    return e;
}

// Seven events go in and four come out: the move and both middle button events emit nothing, while
// the right button emits "tray_menu" for the press and again for the release. The half pixel in
// 1852.5 must survive.
TEST(TrayHandler, EventsReachEveryWindowWithPhysicalPositions) {
    Host app;
    app.labels = {"home", "tray_menu", "massage-box"};
    using B = TrayEvent::Button;
    using S = TrayEvent::ButtonState;
    tray::handle_tray_event(app, pointer(TrayEvent::Kind::Enter, {1850, 1060}));
    tray::handle_tray_event(app, pointer(TrayEvent::Kind::Move, {1851, 1060}));
    tray::handle_tray_event(app, click(B::Right, S::Pressed, {1852.5, 1061}));
    tray::handle_tray_event(app, click(B::Right, S::Released, {1853, 1062}));
    tray::handle_tray_event(app, click(B::Middle, S::Pressed, {1853, 1062}));
    tray::handle_tray_event(app, click(B::Middle, S::Released, {1853, 1062}));
    tray::handle_tray_event(app, pointer(TrayEvent::Kind::Leave, {1870, 1000}));

    struct Expected {
        const char* event;
        double x, y;
    } expected[] = {
        {"tray_enter", 1850, 1060}, {"tray_menu", 1852.5, 1061}, {"tray_menu", 1853, 1062}, {"tray_leave", 1870, 1000}};
    const auto events = app.events();
    // Must stop the test on a mismatch, because the loop indexes the expected table by the number
    // of events.
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].first, expected[i].event) << i;
        const QJsonObject p = events[i].second.toObject();
        // Exactly these two keys: a further field in the payload would fail.
        EXPECT_EQ(p.keys(), (QStringList{"x", "y"}));
        EXPECT_TRUE(p["x"].isDouble() && p["y"].isDouble());
        EXPECT_EQ(p["x"].toDouble(), expected[i].x) << i;
        EXPECT_EQ(p["y"].toDouble(), expected[i].y) << i;
    }
    EXPECT_TRUE(app.broughtForward.empty()) << "only a left click brings windows forward";
}

// When both windows are open, home wins over login. Labels must match exactly: "homes", "Login"
// and "home " with a trailing space count as neither, so the first window is opened again.
TEST(TrayHandler, LeftClickBringsHomeOrLoginForwardAndReopensLoginWhenNeitherIsOpen) {
    using B = TrayEvent::Button;
    using S = TrayEvent::ButtonState;
    struct Row {
        QStringList open;
        std::vector<QString> forward;  // per press and per release
        bool reopens;                  // the first window opens again
    } rows[] = {
        {{"login"}, {"login"}, false},
        {{"home", "tray_menu", "chat-12"}, {"home"}, false},
        {{"home", "login"}, {"home"}, false},
        {{"tray_menu", "homes", "Login", "home "}, {}, true},
        {{}, {}, true},
    };
    for (const Row& row : rows) {
        Host app;
        app.labels = row.open;
        tray::handle_tray_event(app, click(B::Left, S::Pressed, {5, 5}));
        tray::handle_tray_event(app, click(B::Left, S::Released, {5, 5}));
        // Press and release each act on their own, so one physical click brings the window forward
        // twice, or reopens the first window twice.
        std::vector<QString> twice = row.forward;
        twice.insert(twice.end(), row.forward.begin(), row.forward.end());
        EXPECT_EQ(app.broughtForward, twice) << row.open.join(",").toStdString();
        EXPECT_EQ(app.firstWindowReopened, row.reopens ? 2 : 0) << row.open.join(",").toStdString();
        EXPECT_TRUE(app.events().empty());
    }
}

// An icon that records what the group asks of it.
struct FakeIconState {
    // The state is shared between the test and the icon: the icon itself is handed over to the
    // group, and the test goes on reading and changing this part.
    QString tooltip;
    std::optional<host::Image> image;
    // Set by each setImage call, even one that leaves the same picture, which comparing the image
    // alone could not reveal.
    bool imageSet = false;
    // Empty stands for an icon that has no place on the screen.
    std::optional<QRectF> rect;
    bool shown = false;
    // Kept from the factory call; the tests call it to play an event as if the icon had sent it.
    host::TrayEventSink sink;
};

class FakeIcon final : public host::TrayIcon {
public:
    explicit FakeIcon(std::shared_ptr<FakeIconState> s) : s_(std::move(s)) {}
    // A null pointer blanks the icon. Otherwise the picture is copied, so the state does not
    // depend on the caller's image staying alive.
    void setImage(const host::Image* image) override {
        s_->imageSet = true;
        s_->image = image ? std::optional<host::Image>(*image) : std::nullopt;
    }
    void setTooltip(const QString& tooltip) override { s_->tooltip = tooltip; }
    std::optional<QRectF> screenRect() const override { return s_->rect; }
    bool shown() const override { return s_->shown; }

private:
    std::shared_ptr<FakeIconState> s_;
};

// The lambda holds its own reference to the state, so it can run after this function has returned.
// The first tooltip and picture come from the options and not through setImage, so imageSet stays
// false until the icon is changed later.
host::TrayIconFactory fakeFactory(std::shared_ptr<FakeIconState> state) {
    return [state](const host::TrayOptions& options, host::TrayEventSink sink)
               -> std::variant<std::unique_ptr<host::TrayIcon>, QString> {
        state->tooltip = options.tooltip;
        state->image = options.icon;
        state->sink = std::move(sink);
        return std::make_unique<FakeIcon>(state);
    };
}

// Returns the other alternative of the variant: a reason in place of an icon.
host::TrayIconFactory noTray() {
    return [](const host::TrayOptions&, host::TrayEventSink) -> std::variant<std::unique_ptr<host::TrayIcon>, QString> {
        return QString("no system tray manager is running");
    };
}

// The tray answers at once.
Result call(Host& app, const QString& name, const QJsonValue& args, host::WebViewId webview = 1) {
    // makeCall receives the address of this pointer, through which the answer is then read. The
    // webview number says which page is calling and decides whose resources the call can reach.
    AnswerPtr answer;
    app.service("tray")->handle(makeCall(name, args, &answer, webview));
    return now(answer);
}

// Follows one icon from set-up through lookup, pictures and tooltips. The steps share the icon and
// its rid, so their order matters.
TEST(TrayGroup, SetUpThenPagesFindAndChangeTheIcon) {
    Host app;
    // Two pixels of four bytes each, in RGBA order.
    app.icon = host::Image{2, 1, QByteArray("\x01\x02\x03\xff\x04\x05\x06\xff", 8)};
    auto state = std::make_shared<FakeIconState>();
    ASSERT_FALSE(app.registerService(host::makeTrayGroupWith(fakeFactory(state))));
    EXPECT_FALSE(tray::setup_tray(app));
    EXPECT_EQ(state->tooltip, "tovek");
    ASSERT_TRUE(state->image);
    EXPECT_EQ(state->image->rgba, app.icon->rgba);

    // Events of the icon reach the program's handler.
    ASSERT_TRUE(state->sink);
    // Played through the stored sink, this covers the path from the icon to the event that pages
    // receive.
    TrayEvent enter;
    enter.kind = TrayEvent::Kind::Enter;
    enter.position = {3, 4};
    state->sink(enter);
    ASSERT_EQ(app.events().size(), 1u);
    EXPECT_EQ(app.events()[0].first, "tray_enter");

    const Result found = call(app, "tray|get_by_id", QJsonObject{{"id", "tray"}});
    ASSERT_TRUE(found.ok);
    ASSERT_TRUE(found.value.isDouble());
    // The number that the later calls pass as "rid" to name this icon; an id that is not known
    // gives null instead.
    const qint64 rid = found.value.toInteger();
    EXPECT_TRUE(call(app, "tray|get_by_id", QJsonObject{{"id", "other"}}).value.isNull());

    // A picture from the calling page's resource table; null leaves the slot blank.
    const auto mine = app.addImage(9, std::make_shared<host::Image>(host::Image{1, 1, QByteArray("\x10\x20\x30\xff", 4)}));
    // The picture was added for page 9 and the call comes from page 9. The same number sent by
    // page 10 is refused below.
    Result set = call(app, "tray|set_icon", QJsonObject{{"rid", rid}, {"icon", qint64(mine)}}, 9);
    ASSERT_TRUE(set.ok) << set.value.toString().toStdString();
    ASSERT_TRUE(state->image);
    EXPECT_EQ(state->image->rgba, QByteArray("\x10\x20\x30\xff", 4));
    set = call(app, "tray|set_icon", QJsonObject{{"rid", rid}, {"icon", QJsonValue::Null}}, 9);
    EXPECT_TRUE(set.ok);
    EXPECT_FALSE(state->image);
    set = call(app, "tray|set_icon", QJsonObject{{"rid", rid}, {"icon", qint64(mine)}}, 10);
    EXPECT_FALSE(set.ok) << "another page's resource is not reachable";
    // The icon is null here, so the unknown rid is the only thing left to refuse.
    EXPECT_FALSE(call(app, "tray|set_icon", QJsonObject{{"rid", rid + 100}, {"icon", QJsonValue::Null}}).ok);

    EXPECT_TRUE(call(app, "tray|set_tooltip", QJsonObject{{"rid", rid}, {"tooltip", "3 条未读"}}).ok);
    EXPECT_EQ(state->tooltip, "3 条未读");
    // 200 characters are cut to the limit of 128.
    EXPECT_TRUE(call(app, "tray|set_tooltip", QJsonObject{{"rid", rid}, {"tooltip", QString(200, 'a')}}).ok);
    EXPECT_EQ(state->tooltip, QString(128, 'a'));
    // A pair of surrogates is never cut in half.
    const QString emoji = QString(127, 'b') + QString::fromUtf8("😀") + "c";
    // 127 letters, a pair of two units and one more letter make 130 units. A cut at 128 would fall
    // between the halves of the pair, so the text ends at 127.
    EXPECT_TRUE(call(app, "tray|set_tooltip", QJsonObject{{"rid", rid}, {"tooltip", emoji}}).ok);
    EXPECT_EQ(state->tooltip, QString(127, 'b'));
    // Null clears the tooltip, while a value of another type, such as the number 5 below, is
    // refused.
    EXPECT_TRUE(call(app, "tray|set_tooltip", QJsonObject{{"rid", rid}, {"tooltip", QJsonValue::Null}}).ok);
    EXPECT_EQ(state->tooltip, "");
    EXPECT_FALSE(call(app, "tray|set_tooltip", QJsonObject{{"rid", rid}, {"tooltip", 5}}).ok);

    const Result other = call(app, "tray|new", QJsonObject{});
    EXPECT_FALSE(other.ok);
    // An operation the group does not offer gets an error that names it, not silence.
    EXPECT_EQ(other.value.toString(), "Command tray|new is not supported");
}

// The program's tray set up on a fake icon, and the icon's id as pages find it.
struct SetUpTray {
    Host app;
    // Created before the constructor body runs, which passes it to the factory.
    std::shared_ptr<FakeIconState> state = std::make_shared<FakeIconState>();
    qint64 rid = 0;
    // The icon must be in the host before setup_tray runs, as that is where the start-up picture
    // comes from.
    explicit SetUpTray(std::optional<host::Image> icon = std::nullopt) {
        app.icon = std::move(icon);
        EXPECT_FALSE(app.registerService(host::makeTrayGroupWith(fakeFactory(state))));
        EXPECT_FALSE(tray::setup_tray(app));
        // toInteger() gives 0 when the lookup answers null, so a failed set-up shows up as a rid
        // of 0.
        rid = call(app, "tray|get_by_id", QJsonObject{{"id", "tray"}}).value.toInteger();
    }
};

TEST(TrayGroup, TheIconsPlaceInPhysicalPixelsOrNullWhileNoTrayShowsIt) {
    SetUpTray tray;
    // The names bind to the members of SetUpTray in the order of their declaration, so adding or
    // moving a member there breaks this line.
    auto& [app, state, rid] = tray;
    Result placed = call(app, "tray|rect", QJsonObject{{"rid", rid}});
    ASSERT_TRUE(placed.ok);
    // Having no place is a successful answer with null; an unknown rid, at the end of the test, is
    // an error. A page can tell the two apart.
    EXPECT_TRUE(placed.value.isNull());
    // The fraction must reach the page unrounded.
    state->rect = QRectF(1885.5, 1, 33, 34);
    placed = call(app, "tray|rect", QJsonObject{{"rid", rid}});
    ASSERT_TRUE(placed.ok);
    EXPECT_EQ(placed.value.toObject(), (QJsonObject{{"position", QJsonObject{{"x", 1885.5}, {"y", 1}}},
                                                    {"size", QJsonObject{{"width", 33}, {"height", 34}}}}));
    EXPECT_FALSE(call(app, "tray|rect", QJsonObject{{"rid", rid + 1}}).ok);
}

// A tray may start after the program and go away again: pages learn it, by event and on asking.
TEST(TrayGroup, PagesLearnWhenATrayTakesTheIconAndWhenItGoes) {
    SetUpTray tray;
    auto& [app, state, rid] = tray;
    // Clang 14 cannot capture structured bindings: the lambda names what it needs.
    const auto isShown = [&app = app, rid = rid] {
        const Result a = call(app, "tray|is_shown", QJsonObject{{"rid", rid}});
        EXPECT_TRUE(a.ok && a.value.isBool()) << a.value.toString().toStdString();
        return a.value.toBool();
    };
    EXPECT_FALSE(isShown());
    // Ends on a second showing, so an icon that comes back after going away is covered too.
    for (bool shown : {true, false, true}) {
        // The flag is what the icon reports when asked, and the event below is what it announces.
        // Both change together, so the two ways of learning it must agree.
        state->shown = shown;
        TrayEvent e;
        e.kind = shown ? TrayEvent::Kind::Shown : TrayEvent::Kind::Hidden;
        e.id = "tray";
        state->sink(e);
        ASSERT_FALSE(app.events().empty());
        EXPECT_EQ(app.events().back().first, "tray_shown");
        EXPECT_EQ(app.events().back().second, QJsonValue(shown));
        EXPECT_EQ(isShown(), shown);
    }
    // One event for each change; asking with is_shown emits none.
    EXPECT_EQ(app.events().size(), 3u);
    EXPECT_TRUE(app.broughtForward.empty());
    EXPECT_FALSE(call(app, "tray|is_shown", QJsonObject{{"rid", rid + 1}}).ok);
    EXPECT_FALSE(call(app, "tray|is_shown", QJsonObject{{"rid", "tray"}}).ok);
}

// A flashing page leaves the icon blank half of the time; when that page goes away (its window is
// closed), nobody would draw the icon again.
TEST(TrayGroup, AnIconLeftBlankByAPageThatWentAwayShowsItsLastPictureAgain) {
    // Needs a start-up picture, otherwise there would be nothing to come back to after the first
    // blank.
    SetUpTray tray(host::Image{1, 1, QByteArray("\x01\x02\x03\xff", 4)});
    // Named references, not a structured binding: the lambdas below capture them.
    Host& app = tray.app;
    const auto& state = tray.state;
    const qint64 rid = tray.rid;
    // An ASSERT inside a lambda leaves only the lambda, not the test, which is also why it returns
    // nothing.
    const auto blank = [&](host::WebViewId page) {
        ASSERT_TRUE(call(app, "tray|set_icon", QJsonObject{{"rid", rid}, {"icon", QJsonValue::Null}}, page).ok);
        ASSERT_FALSE(state->image);
    };
    // Tells the tray group alone. The picture that page 10 adds to the host below can therefore
    // still be used after destroyed(10).
    const auto destroyed = [&](host::WebViewId page) { app.service("tray")->webviewDestroyed(page); };

    // Blanked by page 9, which goes: the start-up picture is back.
    blank(9);
    destroyed(8);
    EXPECT_FALSE(state->image) << "another page going away changes nothing";
    destroyed(9);
    ASSERT_TRUE(state->image);
    EXPECT_EQ(state->image->rgba, app.icon->rgba);

    // A picture of page 10, then a blank of page 11: page 11 going away brings page 10's back.
    const auto own = app.addImage(10, std::make_shared<host::Image>(host::Image{1, 1, QByteArray("\x10\x20\x30\xff", 4)}));
    ASSERT_TRUE(call(app, "tray|set_icon", QJsonObject{{"rid", rid}, {"icon", qint64(own)}}, 10).ok);
    blank(11);
    // The blank belongs to page 11, so the end of the page that supplied the picture does not end
    // the blank.
    destroyed(10);
    EXPECT_FALSE(state->image);
    destroyed(11);
    ASSERT_TRUE(state->image);
    // The last picture comes back although the page that set it went away first: the group must
    // not depend on that page to restore it.
    EXPECT_EQ(state->image->rgba, QByteArray("\x10\x20\x30\xff", 4));

    // A page that blanked the icon and drew it again leaves it alone when it goes.
    blank(12);
    // Page 10 draws here, not page 12: a new picture ends the blank whichever of the two pages
    // sets it.
    ASSERT_TRUE(call(app, "tray|set_icon", QJsonObject{{"rid", rid}, {"icon", qint64(own)}}, 10).ok);
    // Reset after the drawing call, so that only a restore caused by the page going away could set
    // it again.
    state->imageSet = false;
    destroyed(12);
    EXPECT_FALSE(state->imageSet) << "the icon was drawn again after the blank: nothing to restore";
}

// A missing tray must not stop the program: set-up reports no failure, writes one line to stderr,
// and a page asking for the icon gets null as it would for an unknown id.
TEST(TrayGroup, WithoutATrayStartUpGoesOnWithOneLine) {
    Host app;
    ASSERT_FALSE(app.registerService(host::makeTrayGroupWith(noTray())));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tray::setup_tray(app));
    // Ends the capture before the checks, so that their own output is not swallowed.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tray is unavailable"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    const Result found = call(app, "tray|get_by_id", QJsonObject{{"id", "tray"}});
    EXPECT_TRUE(found.ok);
    EXPECT_TRUE(found.value.isNull());
}

}  // namespace

// A name from the server reaches the tooltip: it shows as the text it is, never as markup.
TEST(TrayTooltip, MarkupShowsTheTextLiterally) {
    // Laying out rich text needs the font database of a GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so both must live as long as it does.
    int argc = 1;
    char name[] = "native_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication gui(argc, argv);
    // The texts hold tags, an entity that must show as "&amp;" and not as "&", a closing style
    // tag, two spaces in a row that HTML would merge, and a direction control character. The last
    // is plain and must pass the same checks.
    for (const QString& text : {QStringLiteral("<img src=x onerror=alert(1)>"), QStringLiteral("<b>本</b> &amp; co"),
                                QStringLiteral("</style><script>x()</script>"), QStringLiteral("a  b\u202Ec"), QStringLiteral("tovek")}) {
        const QString markup = host::trayTooltipMarkup(text);
        // If Qt took the result for plain text, the tooltip would show the escapes themselves, so
        // even "tovek" must be recognised as markup.
        EXPECT_TRUE(Qt::mightBeRichText(markup)) << markup.toStdString();
        QTextDocument shown;
        shown.setHtml(markup);
        // Laying the markup out and reading the text back must give the input unchanged, character
        // for character.
        EXPECT_EQ(shown.toPlainText(), text);
    }
    // An empty text stays empty and gets no markup around it.
    EXPECT_EQ(host::trayTooltipMarkup(QString()), QString());
}

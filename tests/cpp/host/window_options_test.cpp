/*
 * Checks how JSON text becomes window options, what the app's own configuration holds, and how
 * strict the JSON reader underneath is. The window tests pass their text to readWindowOptionsJson,
 * whose result holds either the options or an error text; read() unwraps the first and refusal()
 * the second. The login window test takes its options from the built-in configuration instead, and
 * the last test calls the strict reader directly. No state is shared, so the tests can run in any
 * order.
 */
#include "host/window_options.h"

#include <gtest/gtest.h>

#include "host/json_reader.h"
#include "main/config.h"

namespace {

// ADD_FAILURE marks the test as failed without stopping it, so a refused text yields default
// options and the expectations that follow still run.
host::WindowOptions read(const char* json) {
    auto r = host::readWindowOptionsJson(QByteArray(json));
    if (auto* error = std::get_if<QString>(&r))
        ADD_FAILURE() << json << ": " << error->toStdString();
    return std::get_if<host::WindowOptions>(&r) ? std::get<host::WindowOptions>(r)
                                                : host::WindowOptions{};
}

// An accepted text gives an empty string, so a refusal counts as one only when its message is not
// empty.
QString refusal(const char* json) {
    auto r = host::readWindowOptionsJson(QByteArray(json));
    return std::get_if<QString>(&r) ? std::get<QString>(r) : QString();
}

TEST(WindowOptions, LabelOnlyTakesEveryDefault) {
    const host::WindowOptions o = read(R"({"label":"x"})");
    EXPECT_EQ(o.label, "x");
    EXPECT_EQ(o.url, "index.html");
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);
    EXPECT_TRUE(o.decorations);
    EXPECT_TRUE(o.resizable);
    EXPECT_TRUE(o.visible);
    EXPECT_TRUE(o.focus);
    EXPECT_TRUE(o.shadow);
    EXPECT_TRUE(o.dragDropEnabled);
    EXPECT_FALSE(o.transparent);
    EXPECT_FALSE(o.center);
    EXPECT_FALSE(o.x.has_value());
    EXPECT_FALSE(o.y.has_value());
    EXPECT_FALSE(o.skipTaskbar);
    EXPECT_FALSE(o.alwaysOnTop);
}

TEST(WindowOptions, NoLabelMeansMain) { EXPECT_EQ(read("{}").label, "main"); }

TEST(WindowOptions, AlternativeKeysMeanTheSame) {
    struct Case {
        const char* a;
        const char* b;
        // A pointer to member lets one loop read a different bool for each row.
        bool host::WindowOptions::*field;
    };
    const Case cases[] = {
        {R"({"skipTaskbar":true})", R"({"skip-taskbar":true})", &host::WindowOptions::skipTaskbar},
        {R"({"alwaysOnTop":true})", R"({"always-on-top":true})", &host::WindowOptions::alwaysOnTop},
        {R"({"dragDropEnabled":false})", R"({"drag-drop-enabled":false})",
         &host::WindowOptions::dragDropEnabled},
        {R"({"contentProtected":true})", R"({"content-protected":true})",
         &host::WindowOptions::contentProtected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b);
        EXPECT_EQ(read(c.a).*c.field, read(c.b).*c.field);
        // Equality alone would also hold if both spellings were ignored, so the value must differ
        // from the default too. That is why dragDropEnabled, true by default, is tested with
        // false.
        EXPECT_NE(read(c.b).*c.field, host::WindowOptions{}.*c.field);
    }
    // minWidth is an optional number and does not fit the table of bools.
    EXPECT_EQ(read(R"({"min-width":120})").minWidth, 120);
}

TEST(WindowOptions, StrictReadingRefusesTheWholeRecord) {
    const char* refused[] = {
        R"({"SkipTaskbar":true})",                      // differs only in case
        R"({"label":"a","label":"b"})",                 // a key twice in the text
        R"({"skipTaskbar":true,"skip-taskbar":true})",  // the same key under both spellings
        R"({"width":"800"})",                           // wrong type
        R"({"width":null})",                            // null where the key allows none
        R"({"resizable":0})",
        R"({"center":null})",
        R"({"title":5})",
        R"({"theme":"purple"})",
        R"({"windowEffects":[]})",
        R"({"unknownKey":1})",
        R"([1,2])",
        R"({"label":"x",})",
    };
    for (const char* json : refused) {
        SCOPED_TRACE(json);
        EXPECT_FALSE(refusal(json).isEmpty());
    }
}

TEST(WindowOptions, NullOnANullableKeyIsTheDefault) {
    // read() fails the test on a refusal, so the keys without an expectation of their own, such as
    // theme and windowEffects, are still shown to accept null.
    const host::WindowOptions o = read(
        R"({"x":null,"y":null,"minWidth":null,"userAgent":null,"parent":null,"theme":null,"windowEffects":null})");
    EXPECT_FALSE(o.x.has_value());
    EXPECT_FALSE(o.minWidth.has_value());
    EXPECT_FALSE(o.userAgent.has_value());
    EXPECT_FALSE(o.parent.has_value());
    // The same keys with real values, to show that the empty results above do not come from keys
    // being ignored.
    const host::WindowOptions p = read(R"({"x":10,"y":20.5,"title":"t","theme":"dark"})");
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20.5);
    EXPECT_EQ(p.title, QStringLiteral("t"));
}

TEST(WindowOptions, TheLoginWindow) {
    const host::AppConfig config = tovek::appConfig();
    // Must stop the test here: with an empty list the index below would be out of bounds.
    ASSERT_EQ(config.windows.size(), 1u);
    const host::WindowOptions& login = config.windows[0];
    EXPECT_EQ(login.label, "login");
    EXPECT_EQ(login.url, "index.html");
    EXPECT_EQ(login.title, QStringLiteral("托维"));
    EXPECT_EQ(login.width, 360);
    EXPECT_EQ(login.height, 510);
    EXPECT_TRUE(login.center);
    EXPECT_FALSE(login.resizable);
    EXPECT_TRUE(login.transparent);
    EXPECT_FALSE(login.decorations);
    EXPECT_FALSE(login.shadow);
    EXPECT_TRUE(login.visible);
    EXPECT_TRUE(login.focus);
    EXPECT_EQ(config.appId, "com.velumo");
}

TEST(JsonReader, SeesDuplicatesAtAnyDepthAndRejectsBadText) {
    EXPECT_FALSE(host::readJsonStrict(R"({"a":{"b":1,"b":2}})").ok());
    EXPECT_FALSE(host::readJsonStrict(R"([{"k":1,"k":1}])").ok());
    // A complete value followed by more text.
    EXPECT_FALSE(host::readJsonStrict(R"({"a":1} x)").ok());
    // The byte 0xFF never occurs in valid UTF-8.
    EXPECT_FALSE(host::readJsonStrict("\"\xff\"").ok());
    // JSON allows no leading zero in a number.
    EXPECT_FALSE(host::readJsonStrict("01").ok());
    // The brackets balance, so nesting depth is the only ground for refusing this text.
    EXPECT_FALSE(host::readJsonStrict(QByteArray(300, '[') + QByteArray(300, ']')).ok());
    // The escapes cover a plain code point and a surrogate pair that must join into one emoji;
    // -1.5e2 must come out as -150.
    const auto ok = host::readJsonStrict(
        R"({"s":"\u00e9\ud83d\ude00\n","n":-1.5e2,"t":true,"z":null,"l":[1,{}]})");
    ASSERT_TRUE(ok.ok()) << ok.error.toStdString();
    EXPECT_EQ(ok.value["s"].toString(), QString::fromUtf8("é😀\n"));
    EXPECT_EQ(ok.value["n"].toDouble(), -150);
    EXPECT_TRUE(ok.value["z"].isNull());
    EXPECT_EQ(ok.value["l"].toArray().size(), 2);
}

}  // namespace

// The command dispatcher, argument reading and the session record.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <thread>

#include "fake_host.h"
#include "user_cmd/user_cmd.h"
#include "user_cmd/user_info.h"

using namespace fake;

namespace {

// Keeps apart whether the dispatcher claimed the name and whether the call was answered: a
// declined call has both false, a rejected one is taken and answered with ok false.
struct Dispatched {
    bool taken;
    Result answer;
};

// The web view id says which window is calling; it matters for commands that keep resources per
// caller.
Dispatched dispatch(Host& app, const QString& name, const QJsonValue& args,
                    host::WebViewId webview = 1) {
    AnswerPtr answer;
    auto call = makeCall(name, args, &answer, webview);
    const bool taken = user_cmd::dispatch_command({call, app});
    return {taken, now(answer)};
}

// Argument, command and reason. The three are filled by a single arg() call, which replaces them
// in one pass, so a percent sign inside an inserted text is not expanded again.
const QString kInvalid = "invalid args `%1` for command `%2`: %3";

TEST(Dispatch, NamesMatchWholeAndCaseSensitive) {
    Host app;
    // Near misses: other case, spaces at either end, a letter short, a character too many, a
    // trailing newline, the empty name.
    for (const char* name : {"Get_user_info", "get_user_info ", " get_user_info", "get_user_inf",
                             "GET_USER_INFO", "window|show", "audio2", "", "save_user_info\n"}) {
        const auto d = dispatch(app, name, QJsonObject());
        EXPECT_FALSE(d.taken) << name;
        EXPECT_FALSE(d.answer.answered) << name << ": a declined call is left for the host";
    }
    for (const char* name : {"get_user_info", "default_window_icon"}) {
        const auto d = dispatch(app, name, QJsonObject());
        EXPECT_TRUE(d.taken) << name;
        EXPECT_TRUE(d.answer.answered && d.answer.ok) << name;
    }
}

// Each row: the save_user_info arguments and the rejection it must give.
TEST(Dispatch, SaveUserInfoArgumentRejections) {
    const QString cmd = "save_user_info";
    const QString missing = "command save_user_info missing required key %1";
    // The first row sends "user_id", the spelling get_user_info answers with; the command reads
    // only "userid", so the argument counts as missing.
    struct Row {
        const char* args;
        QString text;
    } rows[] = {
        {R"({"user_id":"1","username":"a","token":"t","portrait":"p"})",
         kInvalid.arg("userid", cmd, missing.arg("userid"))},
        // Only the first faulty argument in reading order is named.
        {R"({"username":"a","token":5,"portrait":"p"})", kInvalid.arg("userid", cmd, missing.arg("userid"))},
        {R"({"userid":5,"username":"a","token":"t","portrait":"p"})",
         kInvalid.arg("userid", cmd, "invalid type: whole number `5`, expected a string")},
        {R"({"userid":"1","username":2.5,"token":"t","portrait":"p"})",
         kInvalid.arg("username", cmd, "invalid type: fractional number `2.5`, expected a string")},
        {R"({"userid":"1","username":"a","token":true,"portrait":"p"})",
         kInvalid.arg("token", cmd, "invalid type: boolean `true`, expected a string")},
        {R"({"userid":"1","username":"a","token":"t","portrait":null})",
         kInvalid.arg("portrait", cmd, "invalid type: null, expected a string")},
        {R"({"userid":"1","username":"a","token":"t","portrait":["p"]})",
         kInvalid.arg("portrait", cmd, "invalid type: array, expected a string")},
        {R"({"userid":{"v":"1"},"username":"a","token":"t","portrait":"p"})",
         kInvalid.arg("userid", cmd, "invalid type: object, expected a string")},
        {R"({"userid":-7,"username":"a","token":"t","portrait":"p"})",
         kInvalid.arg("userid", cmd, "invalid type: whole number `-7`, expected a string")},
        // An array or a text has no members.
        {R"(["1","a","t","p"])", kInvalid.arg("userid", cmd, missing.arg("userid"))},
        {R"("1")", kInvalid.arg("userid", cmd, missing.arg("userid"))},
    };
    Host app;
    // A known record is stored first, so each rejection below can be shown to leave it as it was.
    user_cmd::save_user_info("keep-id", "keep-name", "keep-token", "keep-portrait");
    for (const Row& row : rows) {
        const auto d = dispatch(app, cmd, json(row.args));
        EXPECT_TRUE(d.taken) << row.args;
        EXPECT_TRUE(d.answer.answered) << row.args;
        EXPECT_FALSE(d.answer.ok) << row.args;
        // The whole text is compared, so any change to the wording, the order of checking or the
        // way numbers are written shows up here.
        EXPECT_EQ(d.answer.value.toString(), row.text) << row.args;
        EXPECT_EQ(user_cmd::get_user_info().token, "keep-token") << row.args << ": nothing changes";
    }
}

TEST(Dispatch, SaveUserInfoRefusesOversizeFields) {
    Host app;
    user_cmd::save_user_info("keep-id", "keep-name", "keep-token", "keep-portrait");
    const QString longest(8192, 'x');
    for (const char* key : {"userid", "username", "token", "portrait"}) {
        // Each round starts from four valid arguments and spoils one, so the error can name only
        // that key.
        QJsonObject args{{"userid", "1"}, {"username", "a"}, {"token", "t"}, {"portrait", "p"}};
        // About ten million characters, far above the limit of 8192.
        args[key] = QString(10 * 1024 * 1024, 'x');
        const auto d = dispatch(app, "save_user_info", args);
        EXPECT_FALSE(d.answer.ok) << key;
        EXPECT_EQ(d.answer.value.toString(),
                  kInvalid.arg(key, "save_user_info", "longer than 8192 characters"));
        EXPECT_EQ(user_cmd::get_user_info().token, "keep-token") << key << ": nothing changes";
    }
    // Exactly 8192 characters still pass, in two fields at once: the limit is inclusive and
    // applies to each field, not to their sum.
    const auto d = dispatch(app, "save_user_info",
                            QJsonObject{{"userid", "1"}, {"username", "a"}, {"token", longest},
                                        {"portrait", longest}});
    EXPECT_TRUE(d.answer.ok);
    EXPECT_EQ(user_cmd::get_user_info().token, longest);
}

TEST(Dispatch, RawBytePayloadIsRejectedForTextArguments) {
    Host app;
    // The reply callback writes into this variable by reference, so it has to outlive the call.
    Result answer;
    // A command that expects named text arguments has nowhere to find them in raw bytes, so even a
    // correct command name ends in a rejection that names the key.
    auto call = host::Call::withRawBody("audio", QByteArray("abc"), {}, {1, "home", "home", {}},
                                        [&](bool ok, const QJsonValue& v) {
                                            answer = {true, ok, v};
                                        });
    EXPECT_TRUE(user_cmd::dispatch_command({call, app}));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value.toString(),
              kInvalid.arg("filename", "audio",
                           "command audio expected a value for key filename but the IPC call used a "
                           "bytes payload"));
}

TEST(SessionRecord, SaveThenReadFromAnotherWindowAndAnyArguments) {
    Host app;
    auto saved = dispatch(app, "save_user_info",
                          json(R"({"userid":"u1","username":"李雷","token":"tok","portrait":"http://p/1.png","extra":1})"),
                          /*webview*/ 1);
    ASSERT_TRUE(saved.answer.ok) << saved.answer.value.toString().toStdString();
    // The answer to a save is the number zero, not null; the next line checks the type as well.
    EXPECT_EQ(saved.answer.value, QJsonValue(0));
    EXPECT_TRUE(saved.answer.value.isDouble());

    // Reading takes no arguments, so an array or null is no error either. Web view 7 reads what
    // web view 1 saved: the record belongs to the process, not to a window.
    for (const char* args : {"{}", R"({"unrelated":[1,2]})", "[1]", "null"}) {
        const auto read = dispatch(app, "get_user_info", json(args), /*webview*/ 7);
        ASSERT_TRUE(read.answer.ok) << args;
        const QJsonObject o = read.answer.value.toObject();
        // QJsonObject returns its keys sorted, hence this order. The id is saved as "userid" but
        // read back as "user_id", and the extra key from the save is not kept.
        EXPECT_EQ(o.keys(), (QStringList{"portrait", "token", "user_id", "username"})) << args;
        EXPECT_EQ(o["user_id"].toString(), "u1");
        EXPECT_EQ(o["username"].toString(), "李雷");
        EXPECT_EQ(o["token"].toString(), "tok");
        EXPECT_EQ(o["portrait"].toString(), "http://p/1.png");
    }

    // A second save replaces all four texts, empty ones included.
    ASSERT_TRUE(dispatch(app, "save_user_info", json(R"({"userid":"","username":"","token":"","portrait":""})"))
                    .answer.ok);
    const QJsonObject o = dispatch(app, "get_user_info", QJsonObject()).answer.value.toObject();
    for (const char* key : {"user_id", "username", "token", "portrait"}) {
        // toString() also gives an empty text for a missing or null member, so the type has to be
        // checked separately.
        EXPECT_TRUE(o[key].isString()) << key;
        EXPECT_EQ(o[key].toString(), "") << key;
    }
}

// Readers on other threads never see a record half written.
TEST(SessionRecord, ReadersSeeWholeRecords) {
    // Atomic because the readers poll it from other threads while this one writes.
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                // The fields are compared on a local copy, so a later save cannot change them
                // between the comparisons.
                const auto info = user_cmd::get_user_info();
                if (info.user_id != info.username || info.user_id != info.token || info.user_id != info.portrait)
                    ++torn;
            }
        });
    // Each save puts the same number into all four fields, so a mix of two saves, such as 41
    // beside 42, shows up as unequal fields.
    for (int i = 0; i < 20000; ++i) {
        const QString v = QString::number(i);
        user_cmd::save_user_info(v, v, v, v);
    }
    // The readers loop until this is set, so it must come before the joins; destroying a thread
    // that was not joined would end the program.
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

TEST(DefaultWindowIcon, NewResourceForEveryCallInTheCallersTable) {
    Host app;
    // Four bytes per pixel, so 32 by 32 needs 4096 bytes.
    host::Image icon{32, 32, QByteArray(32 * 32 * 4, '\x7f')};
    app.icon = icon;
    const auto first = dispatch(app, "default_window_icon", QJsonObject(), 3);
    const auto second = dispatch(app, "default_window_icon", QJsonObject(), 3);
    ASSERT_TRUE(first.answer.ok && second.answer.ok);
    const auto a = host::ResourceId(first.answer.value.toInteger());
    const auto b = host::ResourceId(second.answer.value.toInteger());
    // Every call adds its own entry, even for the same icon and caller, so one page releasing its
    // id cannot take away another's.
    EXPECT_NE(a, b);
    for (auto id : {a, b}) {
        const auto image = app.image(3, id);
        ASSERT_TRUE(image) << id;
        EXPECT_EQ(image->width, 32u);
        EXPECT_EQ(image->height, 32u);
        EXPECT_EQ(image->rgba, icon.rgba);
        EXPECT_NE(image.get(), app.defaultWindowIcon()) << "a copy, never the icon itself";
        EXPECT_FALSE(app.image(4, id)) << "only in the calling web view's table";
    }

    // Having no icon is not an error: the call succeeds with null.
    app.icon.reset();
    const auto none = dispatch(app, "default_window_icon", QJsonObject(), 3);
    ASSERT_TRUE(none.answer.ok);
    EXPECT_TRUE(none.answer.value.isNull());
}

}  // namespace

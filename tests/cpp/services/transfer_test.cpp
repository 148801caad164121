/*
 * Runs the transfer service group against HTTP servers inside the test process and checks what it
 * sent, what it answered and what it left on disk. A test writes or names a file, grants its path
 * on the fake host's allow list, calls upload or download with the object built by args, and then
 * looks at the requests the server recorded, the progress messages on the channel and the file
 * itself. The path of the URL picks the server's behaviour in respond: a plain reply, an error, a
 * redirect, or one that breaks off, stalls or goes on without end.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <tuple>

#include "fake_host.h"
#include "flood.h"
#include "host/services/internal.h"
#include "host/services/services.h"
#include "http_server.h"

namespace {

using fake::invoke;

QByteArray randomBytes(qsizetype n) {
    QByteArray out(n, 0);
    for (qsizetype i = 0; i < n; ++i) out[i] = char(QRandomGenerator::global()->bounded(256));
    return out;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces earlier content. The bytes are flushed at the latest when the QFile is destroyed at the
// end of this function, and a failed assertion ends this helper but not the calling test.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        group = host::services::makeTransfer();
        ASSERT_FALSE(group->initialise(app).has_value());
        dir = app.root() + "/files";
        QDir().mkpath(dir);
    }

    // The same object serves both operations: filePath is the source of an upload and the target
    // of a download. Tests add idleTimeout or maxBytes, or replace headers, on the returned copy.
    QJsonObject args(const QString& url, const QString& path, quint32 channel) {
        return {{"id", 7},
                {"url", url},
                {"filePath", path},
                {"headers", QJsonObject{{"msgId", "m-1"}, {"x-token", "secret"}}},
                {"onProgress", fake::channelArg(channel)}};
    }

    // Answers for both servers. A field left alone keeps the default of HttpResponse, and a target
    // without a branch, such as /missing, gets the 404 at the end.
    fake::HttpResponse respond(const fake::HttpRequest& req) {
        fake::HttpResponse res;
        if (req.target == "/upload") {
            res.body = R"({"code":0,"msg":"","data":"stored )" +
                       QByteArray::number(req.body.size()) + "\"}";
        } else if (req.target == "/too-big") {
            res.status = 413;
            res.reason = "Payload Too Large";
            res.body = "too big";
        } else if (req.target == "/file") {
            res.body = payload;
        } else if (req.target == "/upload-cut") {
            res.body = R"({"code":0,"msg":"","data":")" + payload.toHex() + R"("})";
            // The payload in hex takes 204,834 characters, so a cut at 20 falls inside the JSON
            // text.
            res.dropAfter = 20;
        } else if (req.target == "/upload-stall") {
            res.body = R"({"code":0,"msg":"","data":null})";
            res.stallAfter = 5;
        } else if (req.target == "/upload-endless" || req.target == "/endless-file") {
            res.body = req.target == "/upload-endless" ? R"({"code":0,"msg":"","data":")" : "";
            res.endless = true;
        } else if (req.target == "/upload-trickle") {
            res.body = R"({"code":0,"msg":"","data":")";
            res.endless = true;
            // A piece every 50 ms keeps well inside the 1000 ms idle timeout that the deadline
            // test sets.
            res.trickleMs = 50;
        } else if (req.target == "/moved-here") {
            res.status = 302;
            res.reason = "Found";
            // A path without a host keeps the redirect on the same server and port, and so within
            // the origin.
            res.headers = {{"Location", "/file"}};
        } else if (req.target.startsWith("/moved-away")) {
            // A 307 asks the client to repeat the method and body, while after a 302 a POST
            // commonly becomes a GET, so both kinds are offered.
            res.status = req.target.endsWith("307") ? 307 : 302;
            res.reason = "Moved";
            res.headers = {{"Location", elsewhere.url(req.target).toUtf8()}};
        } else if (req.target == "/cut") {
            res.body = payload;
            res.dropAfter = payload.size() / 2;
        } else {
            res.status = 404;
            res.reason = "Not Found";
            res.body = "<html>no such file</html>";
        }
        return res;
    }

    fake::Host app;
    // 102,417 bytes: twelve chunks of 8192 and a rest of 4113, so the size is no multiple of the
    // chunk limit.
    QByteArray payload = randomBytes(100 * 1024 + 17);
    // Another origin (another port), that a redirect may point at.
    fake::HttpServer elsewhere{[this](const fake::HttpRequest& r) { return respond(r); }};
    // Declared after payload and elsewhere, which respond reads, and before the group: members go
    // in reverse order, so the group is destroyed while its servers still stand.
    fake::HttpServer server{[this](const fake::HttpRequest& r) { return respond(r); }};
    std::unique_ptr<host::ServiceGroup> group;
    QString dir;
};

TEST_F(TransferTest, UploadSendsTheFileAsRawBodyWithProgress) {
    const QString path = dir + "/photo 1.png";
    writeAll(path, payload);
    app.fsAllowList().addDropped(path);

    auto r = invoke(*group, "upload|upload", args(server.url("/upload"), path, 11));
    ASSERT_TRUE(r.ok) << r.error().toStdString();
    EXPECT_EQ(r.value.toString(),
              R"({"code":0,"msg":"","data":"stored )" + QString::number(payload.size()) + "\"}");

    ASSERT_EQ(server.requests().size(), 1u);
    const fake::HttpRequest& req = server.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, payload);
    // The server keeps header names in lower case, so msgId is looked up as msgid.
    EXPECT_EQ(req.headers.at("msgid"), "m-1");
    EXPECT_EQ(req.headers.at("x-token"), "secret");
    EXPECT_EQ(req.headers.at("content-length"), QByteArray::number(payload.size()));

    // Chunks of at most 8 KiB, in order, whose running totals add up to the file.
    qint64 sum = 0;
    const auto messages = app.messages(11);
    ASSERT_FALSE(messages.empty());
    for (const QJsonValue& m : messages) {
        const qint64 chunk = m["progress"].toInteger();
        EXPECT_GT(chunk, 0);
        EXPECT_LE(chunk, 8192);
        sum += chunk;
        // For an upload, total is the sum so far, not the file size: full chunks would give 8192,
        // 16384 and so on.
        EXPECT_EQ(m["total"].toInteger(), sum);
    }
    EXPECT_EQ(sum, payload.size());
}

TEST_F(TransferTest, UploadRefusesPathsOffTheAllowList) {
    const QString picked = dir + "/picked.txt";
    const QString other = dir + "/other.txt";
    writeAll(picked, "picked");
    writeAll(other, "not picked");
    QDir().mkpath(dir + "/sub");
    // One grant covers a single file, the other the contents of a folder. The paths below try a
    // neighbour of the granted file, a way out of the folder through "..", a link inside it, an
    // absolute path and a relative one.
    app.fsAllowList().add(picked, host::FsAllowList::Depth::File);
    app.fsAllowList().add(dir + "/sub", host::FsAllowList::Depth::Children);
    QFile::link(other, dir + "/sub/link.txt");  // inside a granted folder, leading out of it

    for (const QString& path : {other, dir + "/sub/../other.txt", dir + "/sub/link.txt",
                                QString("/etc/passwd"), QString("relative.txt")}) {
        SCOPED_TRACE(path.toStdString());
        auto r = invoke(*group, "upload|upload", args(server.url("/upload"), path, 12));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), "forbidden path: " + path);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TransferTest, HeadersThatWouldSplitTheRequestAreRefused) {
    const QString picked = dir + "/picked.txt";
    writeAll(picked, "picked");
    app.fsAllowList().add(picked, host::FsAllowList::Depth::File);
    // Among these are line breaks in a value or a name, with or without the carriage return, a
    // space in a name, and a value that is not a string. The path is granted and the URL works, so
    // the header is the one reason left to refuse.
    const std::pair<QString, QJsonValue> bad[] = {
        {"msgId", "m-1\r\nX-Injected: 1"}, {"msgId", "m-1\nX-Injected: 1"},
        {"X-A\r\nX-Injected", "1"},        {"X A", "1"},
        {"", "1"},                          {"msgId", 5},
    };
    for (const char* op : {"upload|upload", "upload|download"}) {
        for (const auto& [name, value] : bad) {
            QJsonObject a = args(server.url("/upload"), picked, 14);
            a["headers"] = QJsonObject{{name, value}};
            auto r = invoke(*group, op, a);
            EXPECT_FALSE(r.ok) << op << " " << name.toStdString();
            EXPECT_EQ(r.error(), "invalid header: " + name);
        }
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TransferTest, UploadRejectsAnErrorStatusWithTheReplyBody) {
    const QString path = dir + "/a.bin";
    writeAll(path, "abc");
    app.fsAllowList().addDropped(path);
    auto r = invoke(*group, "upload|upload", args(server.url("/too-big"), path, 13));
    EXPECT_FALSE(r.ok);
    // The page decides on the kind and the status; the text stays for people.
    EXPECT_EQ(r.value, QJsonObject({{"message", "request failed with status code 413: too big"},
                                    {"kind", "status"},
                                    {"status", 413}}));
}

TEST_F(TransferTest, UploadWhoseReplyIsCutOrStallsFails) {
    const QString path = dir + "/a.bin";
    writeAll(path, payload);
    app.fsAllowList().addDropped(path);

    // The server had begun a reply when the connection broke; a truncated reply must count as a
    // failure, not resolve with the part received.
    auto cut = invoke(*group, "upload|upload", args(server.url("/upload-cut"), path, 13));
    ASSERT_TRUE(cut.answered);
    EXPECT_FALSE(cut.ok) << "resolved with " << cut.value.toString().toStdString();
    EXPECT_EQ(cut.error(), "error reading response body for url (" + server.url("/upload-cut") + ")");

    // Without a byte moving for the idle timeout, the transfer is given up.
    QJsonObject a = args(server.url("/upload-stall"), path, 14);
    a["idleTimeout"] = 300;
    QElapsedTimer clock;
    clock.start();
    auto stalled = invoke(*group, "upload|upload", a);
    ASSERT_TRUE(stalled.answered);
    EXPECT_FALSE(stalled.ok);
    EXPECT_EQ(stalled.error(), "request timed out for url (" + server.url("/upload-stall") + ")");
    EXPECT_LT(clock.elapsed(), 3000);

    // A string is refused outright rather than replaced by a default.
    a["idleTimeout"] = "soon";
    auto refused = invoke(*group, "upload|upload", a);
    EXPECT_EQ(refused.error(), "invalid args `idleTimeout`: expected milliseconds");
}

TEST_F(TransferTest, DownloadWritesTheBytesToTheSavedPath) {
    const QString path = dir + "/下载 file.bin";  // chosen in a save dialog: does not exist yet
    app.fsAllowList().add(path, host::FsAllowList::Depth::File);

    auto r = invoke(*group, "upload|download", args(server.url("/file"), path, 14));
    ASSERT_TRUE(r.ok) << r.error().toStdString();
    EXPECT_EQ(readAll(path), payload);
    EXPECT_EQ(server.requests().at(0).headers.at("msgid"), "m-1");

    qint64 sum = 0;
    for (const QJsonValue& m : app.messages(14)) {
        sum += m["progress"].toInteger();
        // For a download, total is the full size in every message, unlike the running total of an
        // upload.
        EXPECT_EQ(m["total"].toInteger(), payload.size());
    }
    EXPECT_EQ(sum, payload.size());
}

TEST_F(TransferTest, FailedDownloadsLeaveNoFileAndKeepAnOldOne) {
    struct Case {
        const char* url;
        bool existing;
        QString error;
    } cases[] = {
        {"/missing", false, "request failed with status code 404: <html>no such file</html>"},
        {"/missing", true, "request failed with status code 404: <html>no such file</html>"},
        {"/cut", false, ""},
        {"/cut", true, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + (c.existing ? " over a file" : ""));
        // Once the name is built, n counts the cases run so far, the current one included. The
        // last check counts the cases among them that began with a file, so it expects 0, 1, 1 and
        // 2 files over the four rounds.
        const QString path = dir + QStringLiteral("/target%1.bin").arg(n++);
        // The old content must survive the failure, which rules out truncating the target before
        // the download is complete.
        if (c.existing) writeAll(path, "old content");
        app.fsAllowList().add(path, host::FsAllowList::Depth::File);
        auto r = invoke(*group, "upload|download", args(server.url(c.url), path, 15));
        EXPECT_FALSE(r.ok);
        if (!c.error.isEmpty()) {
            EXPECT_EQ(r.error(), c.error);
            EXPECT_EQ(r.value["kind"], "status");
            EXPECT_EQ(r.value["status"], 404);
        } else {
            // A cut reply is no answer of the server: no status to decide on.
            EXPECT_FALSE(r.value.isObject()) << r.value.toObject().keys().join(',').toStdString();
        }
        fake::waitFor([] { return false; }, 100);  // let the file worker finish
        if (c.existing)
            EXPECT_EQ(readAll(path), "old content");
        else
            EXPECT_FALSE(QFile::exists(path));
        // Nothing half-written is left beside it either.
        EXPECT_EQ(QDir(dir).entryList(QDir::Files).filter("target").size(),
                  size_t(std::count_if(std::begin(cases), std::begin(cases) + n,
                                       [](const Case& k) { return k.existing; })));
    }
}

// The headers (the session token among them) go with every hop of a redirect: a transfer follows
// one only within its origin.
TEST_F(TransferTest, RedirectsAreFollowedOnlyWithinTheOrigin) {
    const QString source = dir + "/voice.webm";
    writeAll(source, payload);
    app.fsAllowList().addDropped(source);
    const QString target = dir + "/saved.bin";
    app.fsAllowList().add(target, host::FsAllowList::Depth::File);

    auto here = invoke(*group, "upload|download", args(server.url("/moved-here"), target, 17));
    ASSERT_TRUE(here.ok) << here.error().toStdString();
    EXPECT_EQ(readAll(target), payload);
    // The last request is the one to /file, after the redirect; the headers went along with it.
    EXPECT_EQ(server.requests().back().headers.at("x-token"), "secret");
    // Removed so that the check at the end can tell whether a refused redirect wrote the file.
    QFile::remove(target);

    const std::pair<const char*, QString> away[] = {
        {"upload|upload", source}, {"upload|download", target}};
    for (const auto& [op, path] : away) {
        for (const char* moved : {"/moved-away-302", "/moved-away-307"}) {
            SCOPED_TRACE(std::string(op) + " " + moved);
            const QString url = server.url(moved);
            auto r = invoke(*group, op, args(url, path, 18));
            EXPECT_FALSE(r.ok);
            // The error names the URL that was asked for, not the one in Location.
            EXPECT_EQ(r.error(), "redirect to another origin refused for url (" + url + ")");
        }
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    fake::waitFor([] { return false; }, 100);  // let the file worker finish
    EXPECT_FALSE(QFile::exists(target));
}

// A link at the picked name would take the bytes elsewhere (a dangling one would even create its
// target): the download is refused before anything is fetched.
TEST_F(TransferTest, DownloadNeverFollowsALinkAtThePickedName) {
    for (const char* name : {"dangling.txt", "live.txt"}) {
        SCOPED_TRACE(name);
        const QString link = dir + "/" + name;
        const QString target = app.root() + "/elsewhere-" + name;
        if (QString(name) == "live.txt") writeAll(target, "keep");
        ASSERT_TRUE(QFile::link(target, link));
        app.fsAllowList().add(link, host::FsAllowList::Depth::File);
        auto r = invoke(*group, "upload|download", args(server.url("/file"), link, 17));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), "failed to write " + link +
                                 ": it is a symbolic link, and a save does not follow links");
        fake::waitFor([] { return false; }, 100);  // let the file worker finish
        // The dangling link's target must not come into being, and the live one keeps its content.
        EXPECT_EQ(QFile::exists(target), QString(name) == "live.txt");
        if (QFile::exists(target)) EXPECT_EQ(readAll(target), "keep");
        // The link itself must also survive: replacing it with a regular file would be a write at
        // that name.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TransferTest, DownloadRefusesPathsOffTheAllowList) {
    const QString inData = app.dirs().data + "/x.bin";
    // With the folder in place, a missing directory cannot be the cause of the failure.
    QDir().mkpath(app.dirs().data);
    auto r = invoke(*group, "upload|download", args(server.url("/file"), inData, 16));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error(), "forbidden path: " + inData);
    EXPECT_FALSE(QFile::exists(inData));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace

// An upload's reply is bounded as an API reply is, and the whole upload has a deadline that grows
// with its file: a reply that trickles in meets no idle timeout, yet ends.
TEST_F(TransferTest, UploadRepliesAreBoundedInSizeAndTime) {
    const QString path = dir + "/a.bin";
    writeAll(path, payload);
    app.fsAllowList().addDropped(path);
    const QString endless = server.url("/upload-endless");
    // The limit of 16777216 bytes is 16 MiB (16 * 1024 * 1024). The server's reply has no end of
    // its own, so it has to run into that limit.
    auto big = invoke(*group, "upload|upload", args(endless, path, 21));
    ASSERT_TRUE(big.answered);
    EXPECT_EQ(big.error(), "reply too large for url (" + endless + "): more than 16777216 bytes");
    // Its connection is closed, not read on in the background.
    EXPECT_TRUE(fake::waitFor([&] { return server.openConnections() == 0; }, 3000));

    // From a server faster than the test's, in chunks or to the connection's end, the reply is
    // still read only as far as its limit: the network thread does not run ahead of the check.
    for (const bool chunked : {true, false}) {
        SCOPED_TRACE(chunked ? "chunked" : "to the connection's end");
        fake::Flood flood(chunked);
        // Memory is measured as growth: the resident size is taken now, then the peak is reset so
        // that the later VmHWM reading covers this round and not an earlier one.
        const qint64 before = fake::statusKiB("VmRSS");
        ASSERT_GT(before, 0);
        ASSERT_TRUE(fake::resetPeakMemory());
        auto flooded = invoke(*group, "upload|upload", args(flood.url(), path, 22));
        ASSERT_TRUE(flooded.answered);
        EXPECT_EQ(flooded.error(),
                  "reply too large for url (" + flood.url() + "): more than 16777216 bytes");
        EXPECT_TRUE(fake::waitFor([&] { return flood.peerGone(); }, 5000));
        // A further second lets data still being read in the background show up in the peak.
        fake::waitFor([] { return false; }, 1000);
        const qint64 grown = fake::statusKiB("VmHWM") - before;
        // 200 * 1024 KiB is 200 MiB: well above the 16 MiB the limit lets in, but soon passed if
        // the reply were read without a check.
        EXPECT_LT(grown, 200 * 1024) << "grew by " << grown << " KiB";
    }

    // Half a second, and a second more for each KiB (a timer of seconds may fire 5 % early).
    auto timed = host::services::makeTransferWithDeadline(500, 1024);
    ASSERT_FALSE(timed->initialise(app).has_value());
    const QString trickle = server.url("/upload-trickle");
    // File size, then shortest and longest time in ms. For 3 KiB the deadline is 500 + 3 * 1000 =
    // 3500 ms, and 5 % early is 3325, just above the 3300 allowed; for 100 bytes it is at least
    // 500 ms, or 475 when early, above 450.
    for (const auto& [size, least, most] : {std::tuple{100, 450, 3000}, std::tuple{3 * 1024, 3300, 8000}}) {
        SCOPED_TRACE(size);
        const QString file = dir + QStringLiteral("/%1.bin").arg(size);
        writeAll(file, QByteArray(size, 'u'));
        app.fsAllowList().addDropped(file);
        QJsonObject a = args(trickle, file, 22);
        // Bytes arrive far more often than once a second, so this timeout is not what ends the
        // upload: the deadline is.
        a["idleTimeout"] = 1000;
        QElapsedTimer clock;
        clock.start();
        fake::AnswerPtr answer;
        // Calls the group directly and waits up to 10 s for the answer, longer than the 8 s the
        // slower case may take.
        timed->handle(fake::makeCall("upload|upload", a, &answer));
        const auto r = fake::wait(answer, 10000);
        ASSERT_TRUE(r.answered);
        EXPECT_EQ(r.error(), "request timed out for url (" + trickle + ")");
        EXPECT_GE(clock.elapsed(), least);
        EXPECT_LT(clock.elapsed(), most);
    }
}

// A download stops once it passes the size the page was told, or once its Content-Length says
// more than that, and leaves no file; one of exactly that size is written.
TEST_F(TransferTest, DownloadsPastTheirAnnouncedSizeFailAndLeaveNoFile) {
    // The first three pass their limit: two bodies without end, limited to 21 bytes and to 5 MiB,
    // and the 102,417-byte file against a limit of 21. The last is allowed its exact size, which
    // shows that the limit is inclusive.
    struct Case {
        const char* url;
        qint64 maxBytes;
        bool ok;
    } cases[] = {
        {"/endless-file", 21, false},
        {"/endless-file", 5 * 1024 * 1024, false},
        {"/file", 21, false},
        {"/file", payload.size(), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString url = server.url(c.url);
        SCOPED_TRACE(url.toStdString() + " " + std::to_string(c.maxBytes));
        const QString path = dir + QStringLiteral("/sized%1.bin").arg(n++);
        app.fsAllowList().add(path, host::FsAllowList::Depth::File);
        QJsonObject a = args(url, path, 23);
        a["maxBytes"] = double(c.maxBytes);
        auto r = invoke(*group, "upload|download", a);
        ASSERT_TRUE(r.answered);
        // The file worker may still be taking what was queued before the stop.
        const auto left = [&] { return QDir(dir).entryList(QDir::Files).filter("sized").size(); };
        fake::waitFor([&] { return left() == (c.ok ? 1 : 0); }, 3000);
        if (c.ok) {
            EXPECT_TRUE(r.ok) << r.error().toStdString();
            EXPECT_EQ(readAll(path), payload);
        } else {
            EXPECT_EQ(r.error(), QStringLiteral("reply too large for url (%1): more than %2 bytes")
                                     .arg(url)
                                     .arg(c.maxBytes));
            EXPECT_FALSE(QFile::exists(path));
            // The endless target would go on sending, so giving up has to close the connection
            // too.
            EXPECT_TRUE(fake::waitFor([&] { return server.openConnections() == 0; }, 3000));
        }
        // Nothing half-written is left beside it.
        EXPECT_EQ(left(), c.ok ? 1 : 0);
        if (c.ok) QFile::remove(path);
    }
    QJsonObject a = args(server.url("/file"), dir + "/sized0.bin", 23);
    // A number in a string is not converted. The upper bound is 2^53, up to which a double holds
    // whole numbers exactly.
    a["maxBytes"] = "21";
    EXPECT_EQ(invoke(*group, "upload|download", a).error(),
              "invalid args `maxBytes`: expected a whole number of bytes from 1 to 9007199254740992");
}

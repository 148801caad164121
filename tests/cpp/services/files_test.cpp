// fs and dialog: what the user picks becomes reachable, and nothing else does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>

#include "fake_host.h"
#include "host/fs_allow_list.h"
#include "host/services/services.h"

namespace {

using fake::invoke;

// Runs the fs and dialog groups against one fake host, with real files below its temporary
// directory. The two groups meet in the host's allow-list: a path picked in a dialog is granted
// there, and a later fs call passes because of that grant or because of the scope sent with the
// call. So a test first drops, picks or adds a path, or passes a scope, and then reads or writes.
// A refused path comes back as "forbidden path: " followed by the path as it was asked for.
void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A fatal check in a helper leaves just the helper, so the calling test goes on after a
    // failure here.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened reads as empty, so this does not tell a missing file from an empty
// one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every entry below root as it stands on disk, links not followed: what a write changed.
std::map<QString, QString> snapshot(const QString& root) {
    std::map<QString, QString> out;
    // The System filter is needed to list links whose target does not exist. Without the flag to
    // follow links, the contents of a linked folder are not listed under the link's name.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString key = QDir(root).relativeFilePath(info.filePath());
        // Links are tested first because isDir looks through a link and would report a linked
        // folder as a plain one.
        if (info.isSymLink())
            out[key] = "link to " + info.symLinkTarget();
        else if (info.isDir())
            out[key] = "folder";
        else
            out[key] = "file " + QString::fromLatin1(readAll(info.filePath()).toHex());
    }
    // File contents are part of the value, so comparing two snapshots shows new and missing
    // entries as well as changed bytes.
    return out;
}

host::Scope appDirScope() {
    QJsonArray allow;
    // Each directory gets two entries, one for the folder itself and one for everything below it.
    for (const char* v : {"$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG"}) {
        allow.append(QJsonObject{{"path", v}});
        allow.append(QJsonObject{{"path", QString(v) + "/**"}});
    }
    return {allow, {}};
}

// Both groups are initialised with the same host, which is what lets a pick in one open a path in
// the other.
class FilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs = host::services::makeFs();
        dialog = host::services::makeDialog();
        ASSERT_FALSE(fs->initialise(app).has_value());
        ASSERT_FALSE(dialog->initialise(app).has_value());
        // Lies beside the app directories, not in them, so the app directory scope does not cover
        // it and a file here needs a grant.
        outside = app.root() + "/outside";
        QDir().mkpath(outside);
    }

    // Sends no scope, so a path can pass through the allow-list alone.
    fake::Result stat(const QString& path) {
        return invoke(*fs, "fs|stat", QJsonObject{{"path", path}});
    }

    fake::Result write(const QString& path, const QByteArray& bytes) {
        fake::AnswerPtr answer;
        host::CallOrigin origin{1, "main", "main", QUrl("tovek://localhost/")};
        // The bytes travel as the raw body and the path beside them, percent-encoded so that names
        // such as 保存 survive as plain ASCII.
        auto call = host::Call::withRawBody(
            "fs|write_file", bytes, QJsonObject{{"path", QString(QUrl::toPercentEncoding(path))}},
            origin, [&answer](bool ok, const QJsonValue& v) {
                std::lock_guard lock(answer->mutex);
                answer->done = true;
                answer->ok = ok;
                answer->value = v;
            });
        // The callback refers to this pointer, so it must be filled before the group handles the
        // call.
        answer = std::make_shared<fake::Answer>();
        fs->handle(call);
        return fake::wait(answer);
    }

    // Opens a dialog through the group and lets fill() act on it as the user would.
    fake::Result pick(const QString& op, const QJsonObject& options,
                      const std::function<void(QFileDialog*)>& fill) {
        fake::AnswerPtr answer;
        // The call is sent without waiting, because the dialog answers only after fill has acted
        // on it.
        dialog->handle(fake::makeCall(op, QJsonObject{{"options", options}}, &answer));
        QFileDialog* shown = nullptr;
        // Polls until a file dialog is visible among the top-level widgets; the group gives no
        // direct handle to it.
        EXPECT_TRUE(fake::waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) shown = d;
            return shown != nullptr;
        }));
        // With no dialog there is nothing to act on, so an unanswered, failed Result goes back
        // instead of a wait that could not end well.
        if (!shown) return {};
        // fill has to accept or reject the dialog, or the wait below runs into its time limit.
        fill(shown);
        return fake::wait(answer);
    }

    // Declared before the groups, so it is destroyed after them.
    fake::Host app;
    std::unique_ptr<host::ServiceGroup> fs;
    std::unique_ptr<host::ServiceGroup> dialog;
    QString outside;
};

TEST_F(FilesTest, StatAnswersForDroppedPathsOnly) {
    const QString dropped = outside + "/报告 1.pdf";
    const QString other = outside + "/other.pdf";
    writeAll(dropped, QByteArray(1234, 'x'));
    writeAll(other, "x");
    // Just one of the two files is dropped; its neighbour in the same folder must stay out of
    // reach.
    app.fsAllowList().addDropped(dropped);

    auto ok = stat(dropped);
    ASSERT_TRUE(ok.ok) << ok.error().toStdString();
    const QJsonObject info = ok.value.toObject();
    EXPECT_EQ(info["size"].toInteger(), 1234);
    EXPECT_TRUE(info["isFile"].toBool());
    EXPECT_FALSE(info["isDirectory"].toBool());
    EXPECT_FALSE(info["isSymlink"].toBool());
    EXPECT_GT(info["mtime"].toDouble(), 0);

    // Tries the neighbour directly and by way of "..", a system file, and a file in the app's own
    // config folder, which is not open either when the call has no scope.
    for (const QString& path : {other, outside + "/../outside/other.pdf", QString("/etc/hostname"),
                                app.dirs().config + "/settings.json"}) {
        SCOPED_TRACE(path.toStdString());
        auto r = stat(path);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), "forbidden path: " + path);
    }
}

TEST_F(FilesTest, WriteGoesOnlyToTheSaveDialogsPath) {
    auto saved = pick(
        "dialog|save",
        QJsonObject{{"title", "托维"},
                    {"defaultPath", "img.png"},
                    {"filters",
                     QJsonArray{QJsonObject{{"name", "图片"}, {"extensions", QJsonArray{"png"}}}}}},
        [&](QFileDialog* d) {
            EXPECT_EQ(d->windowTitle(), "托维");
            d->setDirectory(outside);
            d->selectFile("保存 img.png");
            // accept is protected in QFileDialog but public in QDialog, hence the cast.
            static_cast<QDialog*>(d)->accept();
        });
    ASSERT_TRUE(saved.ok);
    const QString path = saved.value.toString();
    EXPECT_EQ(path, outside + "/保存 img.png");

    // The length is spelled out because the ninth of the eleven bytes is zero.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\1\2", 11);
    auto w = write(path, bytes);
    ASSERT_TRUE(w.ok) << w.error().toStdString();
    EXPECT_EQ(readAll(path), bytes);

    // The data folder is created first, so that a missing folder cannot be what stops the write
    // there.
    QDir().mkpath(app.dirs().data);
    for (const QString& p :
         {outside + "/other.png", app.dirs().data + "/x.png", outside + "/sub/../other.png"}) {
        SCOPED_TRACE(p.toStdString());
        auto r = write(p, "data");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), "forbidden path: " + p);
        EXPECT_FALSE(QFile::exists(p));
    }
}

TEST_F(FilesTest, OpenDialogAnswersAndGrantsThePickedFiles) {
    writeAll(outside + "/a.txt", "a");
    writeAll(outside + "/b b.txt", "bb");
    auto picked = pick("dialog|open", QJsonObject{{"multiple", true}}, [&](QFileDialog* d) {
        d->setDirectory(outside);
        // Several names are typed as the dialog itself writes them, each in quotes, which also
        // keeps the space in "b b.txt" inside one name.
        d->findChild<QLineEdit*>("fileNameEdit")->setText("\"a.txt\" \"b b.txt\"");
        static_cast<QDialog*>(d)->accept();
    });
    ASSERT_TRUE(picked.ok);
    const QJsonArray list = picked.value.toArray();
    ASSERT_EQ(list.size(), 2);
    QStringList paths;
    for (const QJsonValue& v : list) paths << v["path"].toString();
    // Sorted so that the test does not depend on the order in which the dialog returns the files.
    paths.sort();
    EXPECT_EQ(paths, QStringList({outside + "/a.txt", outside + "/b b.txt"}));
    // Shows that picking a file also granted it: the call has no scope, yet it sees the two bytes
    // of "bb".
    EXPECT_EQ(stat(outside + "/b b.txt").value["size"].toInteger(), 2);

    auto cancelled =
        pick("dialog|open", QJsonObject{{"multiple", true}}, [](QFileDialog* d) { d->reject(); });
    // An unanswered call has a null value too, so answered is checked before the null is taken to
    // mean a cancelled dialog. Cancelling is a success without a value, not an error.
    ASSERT_TRUE(cancelled.answered);
    EXPECT_TRUE(cancelled.ok);
    EXPECT_TRUE(cancelled.value.isNull());
}

TEST_F(FilesTest, PickedFolderGrantsItsContentsToTheRequestedDepth) {
    writeAll(outside + "/dir/top.txt", "t");
    writeAll(outside + "/dir/deep/inner.txt", "i");
    for (bool recursive : {false, true}) {
        SCOPED_TRACE(recursive ? "recursive" : "direct contents");
        // Each round gets a new host and so an empty allow-list; otherwise grants from one round
        // could decide the next.
        fake::Host fresh;
        auto freshFs = host::services::makeFs();
        auto freshDialog = host::services::makeDialog();
        freshFs->initialise(fresh);
        freshDialog->initialise(fresh);
        // pick and the calls below use the members, so the fresh groups take their place for this
        // round.
        std::swap(dialog, freshDialog);
        std::swap(fs, freshFs);
        auto picked =
            pick("dialog|open", QJsonObject{{"directory", true}, {"recursive", recursive}},
                 [&](QFileDialog* d) {
                     d->setDirectory(outside);
                     d->selectFile(outside + "/dir");
                     static_cast<QDialog*>(d)->accept();
                 });
        ASSERT_TRUE(picked.ok);
        EXPECT_EQ(picked.value["path"].toString(), outside + "/dir");
        EXPECT_TRUE(invoke(*fs, "fs|stat", QJsonObject{{"path", outside + "/dir/top.txt"}}).ok);
        // The file one folder further down is reachable only if the pick asked for recursion,
        // while top.txt above is reachable in both rounds.
        EXPECT_EQ(invoke(*fs, "fs|stat", QJsonObject{{"path", outside + "/dir/deep/inner.txt"}}).ok,
                  recursive);
        // Swapped back so that the fresh groups are destroyed at the end of the round before the
        // host they were initialised with.
        std::swap(dialog, freshDialog);
        std::swap(fs, freshFs);
    }
}

TEST_F(FilesTest, ScopedReadsReachTheAppDirectoriesOnly) {
    writeAll(app.dirs().config + "/sets/user.json", R"({"a":1})");
    writeAll(outside + "/secret.txt", "secret");
    const host::Scope scope = appDirScope();

    auto text = invoke(*fs, "fs|read_text_file",
                       QJsonObject{{"path", app.dirs().config + "/sets/user.json"}}, 1, scope);
    ASSERT_TRUE(text.ok) << text.error().toStdString();
    EXPECT_EQ(text.value.toString(), R"({"a":1})");
    auto bytes = invoke(*fs, "fs|read_file",
                        QJsonObject{{"path", app.dirs().config + "/sets/user.json"}}, 1, scope);
    // read_file answers with the bytes in base64, since JSON strings cannot carry raw bytes.
    EXPECT_EQ(QByteArray::fromBase64(bytes.value.toString().toLatin1()), R"({"a":1})");
    auto exists =
        invoke(*fs, "fs|exists", QJsonObject{{"path", app.dirs().cache + "/none"}}, 1, scope);
    // A missing file inside the scope is a successful answer of false, distinct from a refusal.
    EXPECT_TRUE(exists.ok);
    EXPECT_FALSE(exists.value.toBool());

    // The link's own path matches the scope, but it points outside, so the read has to be judged
    // by where the link leads.
    QFile::link(outside + "/secret.txt", app.dirs().config + "/link.txt");
    for (const QString& p : {outside + "/secret.txt", app.dirs().config + "/../outside/secret.txt",
                             app.dirs().config + "/link.txt"}) {
        SCOPED_TRACE(p.toStdString());
        auto r = invoke(*fs, "fs|read_text_file", QJsonObject{{"path", p}}, 1, scope);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), "forbidden path: " + p);
    }
    // Without the scope the same read is refused.
    auto unscoped = invoke(*fs, "fs|read_text_file",
                           QJsonObject{{"path", app.dirs().config + "/sets/user.json"}});
    EXPECT_EQ(unscoped.error(), "forbidden path: " + app.dirs().config + "/sets/user.json");
}

// The save dialog shows a name a page proposes (often a peer's file name) as its last segment
// only, and opens in a folder of the program's choosing: no page can aim it at a folder.
TEST_F(FilesTest, SaveDialogOpensInItsOwnFolderWithOnlyTheLastSegmentOfTheName) {
    const QString downloads = app.root() + "/下载", pictures = app.root() + "/图片";
    QDir().mkpath(downloads);
    QDir().mkpath(pictures);
    // The user's folders as the desktop names them.
    const QString xdg = app.root() + "/xdg";
    // The desktop's folder names are read from this file below XDG_CONFIG_HOME, which is pointed
    // here further down.
    writeAll(xdg + "/user-dirs.dirs",
             QStringLiteral("XDG_DOWNLOAD_DIR=\"%1\"\nXDG_PICTURES_DIR=\"%2\"\n")
                 .arg(downloads, pictures)
                 .toUtf8());
    // Takes the old value before it is replaced and puts it back however the test ends. The flag
    // keeps a variable that was unset apart from one that was empty.
    struct Env {
        QByteArray old = qgetenv("XDG_CONFIG_HOME");
        bool had = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        ~Env() { had ? qputenv("XDG_CONFIG_HOME", old) : qunsetenv("XDG_CONFIG_HOME"); }
    } restore;
    qputenv("XDG_CONFIG_HOME", xdg.toUtf8());

    const auto options = [](const QString& name, const QString& extension) {
        QJsonObject o{{"title", "托维"}, {"defaultPath", name}};
        // Without an extension no filter is sent at all, as for names such as authorized_keys.
        if (!extension.isEmpty())
            o["filters"] = QJsonArray{
                QJsonObject{{"name", "文件"}, {"extensions", QJsonArray{extension}}}};
        return o;
    };
    // Opens the dialog with a proposed name and returns the folder and name it shows. It then
    // rejects, so that looking saves nothing.
    const auto shown = [&](const QString& proposed, const QString& extension) {
        std::pair<QString, QString> seen;
        pick("dialog|save", options(proposed, extension), [&](QFileDialog* d) {
            seen = {d->directory().absolutePath(),
                    d->findChild<QLineEdit*>("fileNameEdit")->text()};
            d->reject();
        });
        return seen;
    };
    // The limit counts UTF-8 bytes. 95 characters of 3 bytes plus ".pdf" make 289; 255 less 4
    // leaves 251, which holds 83 whole characters. Without an extension 255 / 3 gives 85. For the
    // emoji name, "a" and ".txt" take 5 bytes and the other 250 hold 62 characters of 4 bytes. In
    // the last case the 40 characters after the dot are not kept as an extension, so the name is
    // simply cut at 255.
    const struct {
        QString proposed;
        QString extension;
        QString name;
        QString folder;
    } cases[] = {
        {"~/.config/autostart/x.desktop", "desktop", "x.desktop", downloads},
        {"../../x.sh", "sh", "x.sh", downloads},
        {".ssh/authorized_keys", "", "authorized_keys", downloads},
        {"/etc/cron.d/job", "", "job", downloads},
        {"..\\..\\Startup\\evil.bat", "bat", "evil.bat", downloads},
        {".bashrc", "bashrc", "bashrc", downloads},
        {QStringLiteral(" . .\u200e.hidden.png"), "png", "hidden.png", pictures},
        {QStringLiteral("\u202egnp.sh"), "sh", "gnp.sh", downloads},
        {QStringLiteral("a\tb\x01\n.txt"), "txt", "ab.txt", downloads},
        {"报告 1.pdf", "pdf", "报告 1.pdf", downloads},
        {"photos/../", "", "", downloads},
        {"..", "", "", downloads},
        // Past the 255 bytes a file name may have: cut between characters, the extension kept.
        {QString(95, QChar(0x6587)) + ".pdf", "pdf", QString(83, QChar(0x6587)) + ".pdf", downloads},
        {QString(95, QChar(0x6587)), "", QString(85, QChar(0x6587)), downloads},
        {"a" + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(64) + ".txt", "txt",
         "a" + QString::fromUtf8("\xF0\x9F\x98\x80").repeated(62) + ".txt", downloads},
        {QString(300, 'x') + "." + QString(40, 'y'), "", QString(255, 'x'), downloads},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.proposed.toStdString());
        // Images open in the pictures folder and the rest in downloads. Both slashes and
        // backslashes separate segments, and leading dots, spaces, control characters and text
        // direction marks are dropped from what remains. A name that ends in nothing usable shows
        // as empty.
        const auto [folder, name] = shown(c.proposed, c.extension);
        EXPECT_EQ(folder, c.folder);
        EXPECT_EQ(name, c.name);
    }

    // Enter on a name that lost its leading dot keeps it as it is shown.
    auto dotless = pick("dialog|save", options(".bashrc", "bashrc"),
                        [](QFileDialog* d) { static_cast<QDialog*>(d)->accept(); });
    EXPECT_EQ(dotless.value.toString(), downloads + "/bashrc");

    // Where the user saved last is where the next dialog opens.
    pick("dialog|save", options("img.png", "png"), [&](QFileDialog* d) {
        d->setDirectory(outside);
        static_cast<QDialog*>(d)->accept();
    });
    // The remembered folder replaces the downloads default for a script, while the folders in the
    // proposed name still count for nothing.
    EXPECT_EQ(shown("../../x.sh", "sh"), std::make_pair(outside, QString("x.sh")));
}

// A write lands on exactly the file the user picked, never through a symbolic link at its name:
// a link to a file, to nothing, to another link or to a folder is refused and nothing on disk
// changes. A link among the folders above the name is where the user went, and is followed.
TEST_F(FilesTest, WritesNeverFollowALinkAtThePickedName) {
    writeAll(outside + "/target.txt", "target");
    QDir().mkpath(outside + "/dir");
    QDir().mkpath(outside + "/autostart");
    // Each pair is the link's name and its target. Relative targets are resolved from the folder
    // holding the link, so chain.txt leads over live.txt to target.txt, and notthere.txt does not
    // exist.
    const std::pair<const char*, QString> links[] = {
        {"live.txt", "target.txt"},
        {"dangling.txt", "notthere.txt"},
        {"chain.txt", "live.txt"},
        {"dangling-chain.txt", "dangling.txt"},
        {"folder-link", "dir"},
        {"planted.desktop", outside + "/autostart/planted.desktop"},
    };
    for (const auto& [name, to] : links) ASSERT_TRUE(QFile::link(to, outside + "/" + name));

    const QString refused = "failed to write file at path: %1 with error: it is a symbolic "
                            "link, and a save does not follow links";
    for (const auto& [name, to] : links) {
        SCOPED_TRACE(name);
        const QString path = outside + "/" + name;
        const auto before = snapshot(outside);
        // The link's path is granted first, so that the refusal comes from the check for links and
        // not from the allow-list.
        app.fsAllowList().add(path, host::FsAllowList::Depth::File);
        auto r = write(path, "a peer's bytes");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error(), refused.arg(path));
        // Catches a changed target as well as a file newly created where a dangling link points.
        EXPECT_EQ(snapshot(outside), before);
    }

    // The second path passes through a linked folder, so its file is expected under the real one:
    // folder-link/new.txt lands as dir/new.txt.
    const std::pair<QString, QString> written[] = {
        {outside + "/plain.txt", "plain.txt"},
        {outside + "/folder-link/new.txt", "dir/new.txt"},
    };
    for (const auto& [path, lands] : written) {
        SCOPED_TRACE(path.toStdString());
        // The expected state is the present one plus a single entry, so a stray temporary file
        // left by the write would fail the comparison.
        auto expected = snapshot(outside);
        expected[lands] = "file " + QString::fromLatin1(QByteArray("bytes").toHex());
        app.fsAllowList().add(path, host::FsAllowList::Depth::File);
        auto r = write(path, "bytes");
        ASSERT_TRUE(r.ok) << r.error().toStdString();
        EXPECT_EQ(snapshot(outside), expected);
    }
}

TEST_F(FilesTest, UnbuiltOperationsSayso) {
    // An operation the group does not offer must still answer, with an error that names the
    // command, so that the caller is not left waiting.
    auto r = invoke(*fs, "fs|remove", QJsonObject{{"path", outside}});
    EXPECT_EQ(r.error(), "Command fs|remove is not supported");
}

}  // namespace

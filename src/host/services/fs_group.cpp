// "fs": file access confined to the paths the user picked or dropped and, where the call's
// scope allows, the application's own directories. Writes and reads of contents run on a
// worker thread.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSaveFile>

#include "host/fs_allow_list.h"
#include "host/save_path.h"
#include "host/services/internal.h"

namespace host::services {
namespace {

// Gives JSON null for a time the file system does not record, often the birth time. A double holds
// present-day milliseconds exactly.
QJsonValue millis(const QDateTime& t) {
    return t.isValid() ? QJsonValue(static_cast<double>(t.toMSecsSinceEpoch())) : QJsonValue();
}

// Path checks and metadata are handled on the calling thread; file contents go to the worker. A
// posted job holds copies of all it needs, the call included, and does not touch the group.
class FsGroup final : public Answering<FsGroup> {
  public:
    FsGroup() : Answering(QStringLiteral("fs")) {}

    std::optional<QString> initialise(HostApp& app) override {
        ServiceGroup::initialise(app);
        // The thread starts here and not in the constructor, so read_file and write_file must not
        // be called before initialise().
        worker_ = std::make_unique<FileWorker>();
        return std::nullopt;
    }

    static const Operations<FsGroup>& operations() {
        static const Operations<FsGroup> table = {
            {"write_file", [](FsGroup& g, const CallPtr& call) { g.writeFile(call); }},
            {"stat", [](FsGroup& g, const CallPtr& call) { g.stat(call, false); }},
            {"lstat", [](FsGroup& g, const CallPtr& call) { g.stat(call, true); }},
            {"exists", [](FsGroup& g, const CallPtr& call) { g.exists(call); }},
            {"read_file", [](FsGroup& g, const CallPtr& call) { g.readFile(call, false); }},
            {"read_text_file", [](FsGroup& g, const CallPtr& call) { g.readFile(call, true); }},
            {"read_dir", [](FsGroup& g, const CallPtr& call) { g.readDir(call); }},
        };
        return table;
    }

  private:
    // The checked path, or nullopt after rejecting the call.
    std::optional<QString> allowedPath(const CallPtr& call, const QString& path) {
        if (!pathAllowed(*app(), path, call->scope())) {
            call->reject(QStringLiteral("forbidden path: %1").arg(path));
            return std::nullopt;
        }
        return path;
    }

    // Reads and checks the "path" argument in one step. On nullopt the call is already rejected,
    // so the operations just return.
    std::optional<QString> pathArg(const CallPtr& call) {
        const auto path = stringArg(call, call->object(), "path");
        if (!path) return std::nullopt;
        return allowedPath(call, *path);
    }

    void writeFile(const CallPtr& call) {
        if (!call->rawBody()) {
            call->reject(QStringLiteral("unexpected invoke body: the bytes go as a raw body"));
            return;
        }
        // The body is taken up by the bytes, so the path travels in a header, percent-encoded to
        // keep it plain ASCII: caf%C3%A9.txt stands for café.txt.
        const QJsonValue header = call->headers().value("path");
        if (!header.isString() || header.toString().isEmpty()) {
            call->reject(QStringLiteral("missing file path in the request headers"));
            return;
        }
        const QString path = QUrl::fromPercentEncoding(header.toString().toUtf8());
        if (!allowedPath(call, path)) return;
        // Exactly the picked file: its name is not followed if it is a link.
        const QString target = FsAllowList::exact(path);
        // Takes path by value because the worker uses this after writeFile() has returned.
        const auto failed = [path](const QString& why) {
            return QStringLiteral("failed to write file at path: %1 with error: %2").arg(path, why);
        };
        // A non-empty text is the reason not to write to this target, and it reaches the page
        // inside the usual failure message.
        if (const QString refusal = writeRefusal(target); !refusal.isEmpty()) {
            call->reject(failed(refusal));
            return;
        }
        // Caught before anything is queued, since a folder cannot be replaced by a file.
        if (target.isEmpty() || QFileInfo(target).isDir()) {
            call->reject(QStringLiteral("failed to open file at path: %1").arg(path));
            return;
        }
        worker_->post([call, target, failed, bytes = *call->rawBody()] {
            // Written beside the target and moved over it when complete: a failed write never
            // leaves half a file where the old one was.
            QSaveFile file(target);
            QString error = openForWrite(file);
            // A short write counts as a failure. commit() is reached only after a full write, and
            // without it QSaveFile throws the temporary file away.
            if (error.isEmpty() && (file.write(bytes) != bytes.size() || !file.commit()))
                error = file.errorString();
            if (!error.isEmpty()) {
                call->reject(failed(error));
                return;
            }
            call->resolve();
        });
    }

    void stat(const CallPtr& call, bool noFollow) {
        const auto path = pathArg(call);
        if (!path) return;
        const QFileInfo link(*path);
        QFileInfo info(*path);
        // stat describes what a link leads to, while lstat keeps the path as given.
        if (!noFollow) info = QFileInfo(link.canonicalFilePath());
        // exists() follows links and is false for one whose target is gone, so isSymLink() is
        // asked as well to let lstat describe such a link.
        if (!link.exists() && !link.isSymLink()) {
            call->reject(
                QStringLiteral("failed to get metadata of path: %1: No such file or directory")
                    .arg(*path));
            return;
        }
        // Set only for lstat on a link, which is then neither file nor directory and has size 0.
        // The isSymlink field comes from the path itself, so stat reports it as well.
        const bool symlink = noFollow && link.isSymLink();
        call->resolve(QJsonObject{
            {"size", static_cast<double>(symlink ? 0 : info.size())},
            {"isFile", !symlink && info.isFile()},
            {"isDirectory", !symlink && info.isDir()},
            {"isSymlink", link.isSymLink()},
            {"mtime", millis(info.lastModified())},
            {"atime", millis(info.lastRead())},
            {"birthtime", millis(info.birthTime())},
            {"readonly", !info.isWritable()},
        });
    }

    // A path outside the scope is rejected and not answered with false, so the page can tell "not
    // allowed" from "not there".
    void exists(const CallPtr& call) {
        const auto path = pathArg(call);
        if (!path) return;
        call->resolve(QFileInfo::exists(*path));
    }

    void readFile(const CallPtr& call, bool text) {
        const auto path = pathArg(call);
        if (!path) return;
        // Resolved before the job is queued. The path as the page gave it is kept only for the
        // error message.
        const QString target = canonicalTarget(*path);
        worker_->post([call, target, path = *path, text] {
            QFile file(target);
            if (target.isEmpty() || !file.open(QIODevice::ReadOnly)) {
                call->reject(QStringLiteral("failed to open file at path: %1 with error: %2")
                                 .arg(path, file.errorString()));
                return;
            }
            const QByteArray bytes = file.readAll();
            // Text is decoded as UTF-8, with invalid bytes turned into replacement characters.
            // Other content goes as base64, since a JSON string cannot carry arbitrary bytes: the
            // two bytes "hi" arrive as aGk=.
            if (text)
                call->resolve(QString::fromUtf8(bytes));
            else
                call->resolve(QString::fromLatin1(bytes.toBase64()));
        });
    }

    // Lists one level only, sorted by name, and runs on the calling thread.
    void readDir(const CallPtr& call) {
        const auto path = pathArg(call);
        if (!path) return;
        const QDir dir(*path);
        if (!dir.exists()) {
            call->reject(QStringLiteral("failed to read directory at path: %1").arg(*path));
            return;
        }
        QJsonArray entries;
        // Hidden adds dot files, and System adds broken links and special files such as sockets,
        // which QDir leaves out otherwise.
        const auto list = dir.entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& e : list) {
            // isDir() and isFile() follow links, so the link test keeps a link to a folder from
            // being reported as a folder. A socket has all three flags false.
            entries.append(QJsonObject{{"name", e.fileName()},
                                       {"isDirectory", e.isDir() && !e.isSymLink()},
                                       {"isFile", e.isFile() && !e.isSymLink()},
                                       {"isSymlink", e.isSymLink()}});
        }
        call->resolve(entries);
    }

    // Null until initialise(). Destroying the group waits here for the reads and writes still
    // queued, so their calls are answered first.
    std::unique_ptr<FileWorker> worker_;
};

}  // namespace

std::unique_ptr<ServiceGroup> makeFs() { return std::make_unique<FsGroup>(); }

}  // namespace host::services

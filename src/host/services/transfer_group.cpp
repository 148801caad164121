// "upload": a file on disk sent as the raw body of a POST, or a GET reply written to a file,
// each with progress messages on a channel. Both ends are confined to paths the user picked
// or dropped, and a download that the server does not answer with 2xx leaves no file.
// Outside input stays within bounds: an upload's reply is held to the same limit as an API
// reply and the upload has a deadline for the whole of it, grown with the file's size; a
// download is read from the network only as fast as the disk takes it, and stops (leaving no
// file) once it passes the size the page announced or its Content-Length.
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <map>

#include "host/save_path.h"
#include "host/services/internal.h"
#include "host/services/transfer_request.h"

namespace host::services {
namespace {

constexpr qint64 kChunk = 8192;
constexpr qsizetype kErrorBodyLimit = 4096;
// An upload may take this long, plus a second for every kUploadSlowestRate bytes of its file.
constexpr qint64 kUploadDeadlineBaseMs = 60 * 1000;
constexpr qint64 kUploadSlowestRate = 32 * 1024;
// A download's bytes on their way to the disk: what the network stack holds for the reply, and
// what waits for the file worker. Past them, the network is not read until the disk catches up.
constexpr qint64 kDownloadReadBuffer = 1024 * 1024;
constexpr qint64 kDownloadQueued = 4 * 1024 * 1024;

Failure statusError(int status, const QByteArray& body) {
    return {QStringLiteral("request failed with status code %1: %2")
                .arg(status)
                .arg(QString::fromUtf8(body.left(kErrorBodyLimit))),
            Failure::kStatus, status};
}

// Only the idle timeout aborts a transfer whose signals are still connected.
bool timedOut(const QNetworkReply* reply) {
    return reply->error() == QNetworkReply::OperationCanceledError ||
           reply->error() == QNetworkReply::TimeoutError;
}

QString noAnswer(const QNetworkReply* reply, const QString& url) {
    return timedOut(reply) ? QStringLiteral("request timed out for url (%1)").arg(url)
                           : sendError(url);
}

QJsonObject progress(qint64 bytes, qint64 total) {
    return {{"progress", static_cast<double>(bytes)}, {"total", static_cast<double>(total)}};
}

class TransferGroup final : public Answering<TransferGroup> {
  public:
    TransferGroup(qint64 deadlineBaseMs, qint64 slowestRate)
        : Answering(QStringLiteral("upload")),
          deadlineBaseMs_(deadlineBaseMs),
          slowestRate_(slowestRate) {}
    ~TransferGroup() override { dropAll(); }

    std::optional<QString> initialise(HostApp& app) override {
        ServiceGroup::initialise(app);
        nam_ = std::make_unique<QNetworkAccessManager>();
        nam_->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
        worker_ = std::make_unique<FileWorker>();
        return std::nullopt;
    }

    static const Operations<TransferGroup>& operations() {
        static const Operations<TransferGroup> table = {
            {"upload", [](TransferGroup& g, const CallPtr& call) { g.upload(call); }},
            {"download", [](TransferGroup& g, const CallPtr& call) { g.download(call); }},
        };
        return table;
    }

    void webviewDestroyed(WebViewId webview) override {
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            if (it->second.owner == webview) {
                stop(it->second, QStringLiteral("transfer canceled"));
                it = transfers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void exiting() override { dropAll(); }

  private:
    // The download's file, touched only on the worker thread.
    struct Sink {
        std::unique_ptr<QSaveFile> file;
        QString error;
        std::atomic<qint64> queued{0};  // posted to the worker, not yet written
    };

    struct Transfer {
        WebViewId owner = 0;
        CallPtr call;
        QString url;
        QPointer<QNetworkReply> reply;
        std::optional<Channel> channel;
        qint64 reported = 0;  // upload: bytes reported so far
        int status = 0;       // download: reply status once known
        qint64 total = 0;     // download: Content-Length, 0 when unknown
        qint64 limit = 0;     // download: the most it may hold, 0 for no limit
        qint64 received = 0;  // download: body bytes read
        QByteArray body;       // upload: the reply so far
        QByteArray errorBody;
        QString path;  // download: the canonical target
        std::shared_ptr<Sink> sink;
    };

    void upload(const CallPtr& call) {
        auto c = readTransferRequest(*app(), call, false);
        if (!c) return;
        auto* file = new QFile(c->path);
        if (!QFileInfo(c->path).isFile() || !file->open(QIODevice::ReadOnly)) {
            call->reject(QStringLiteral("failed to open %1: %2").arg(c->path, file->errorString()));
            delete file;
            return;
        }
        if (!c->request.hasRawHeader("Content-Type"))
            c->request.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        c->request.setHeader(QNetworkRequest::ContentLengthHeader, file->size());
        const qint64 size = file->size();
        QNetworkReply* reply = nam_->post(c->request, file);
        file->setParent(reply);
        // The reply is taken as it comes, a little at a time, so that the network thread reads
        // no further ahead of the limit's check than this.
        limitReadAhead(reply, kReplyReadAhead);
        const quint64 id = track(call, *c, reply);
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [this, id](qint64 sent, qint64) { uploadProgress(id, sent); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, id] { takeReply(id); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, id] {
            if (takeReply(id)) uploadDone(id);
        });
        // A reply that trickles in never meets the idle timeout: the whole has a deadline.
        const qint64 deadline =
            std::min<qint64>(deadlineBaseMs_ + size / slowestRate_ * 1000, 24LL * 3600 * 1000);
        QTimer::singleShot(std::chrono::milliseconds(deadline), reply, [this, id] {
            auto it = transfers_.find(id);
            if (it == transfers_.end()) return;
            stop(it->second, QStringLiteral("request timed out for url (%1)").arg(it->second.url));
            transfers_.erase(it);
        });
    }

    // Keeps a started transfer until its reply finishes or its page goes.
    quint64 track(const CallPtr& call, const TransferRequest& c, QNetworkReply* reply) {
        const quint64 id = nextId_++;
        Transfer& t = transfers_[id];
        t.owner = call->origin().webview;
        t.call = call;
        t.url = c.urlText;
        t.reply = reply;
        t.channel = c.channel;
        followRedirectsWithinOrigin(reply, c.urlText, [this, id](const QString& error) {
            auto it = transfers_.find(id);
            if (it == transfers_.end()) return;
            stop(it->second, error);
            transfers_.erase(it);
        });
        return id;
    }

    // Qt reports what went out in its own steps; the page is told in chunks of at most 8 KiB,
    // each with the running total.
    void uploadProgress(quint64 id, qint64 sent) {
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return;
        Transfer& t = it->second;
        while (t.reported < sent) {
            const qint64 chunk = std::min(kChunk, sent - t.reported);
            t.reported += chunk;
            if (t.channel) t.channel->post(progress(chunk, t.reported));
        }
    }

    // Adds what has come of an upload's reply to its body; false once the reply (as announced or
    // as read) passes the limit, which fails the upload.
    bool takeReply(quint64 id) {
        auto it = transfers_.find(id);
        if (it == transfers_.end() || !it->second.reply) return false;
        Transfer& t = it->second;
        QNetworkReply* reply = t.reply;
        if (isRedirect(reply)) return true;
        if (takeWithin(reply, t.body, kMaxReplyBytes)) return true;
        stop(t, replyTooLarge(t.url, kMaxReplyBytes));
        transfers_.erase(it);
        return false;
    }

    void uploadDone(quint64 id) {
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return;
        Transfer t = std::move(it->second);
        transfers_.erase(it);
        QNetworkReply* reply = t.reply;
        if (!reply) return;
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            t.call->reject(noAnswer(reply, t.url));
            return;
        }
        // The reply cut off or stalled after its headers.
        if (transportFailed(reply) || bodyCutShort(reply, t.body.size())) {
            t.call->reject(timedOut(reply) ? noAnswer(reply, t.url) : bodyError(t.url));
            return;
        }
        if (undecodable(reply)) {
            t.call->reject(decodeError(t.url));
            return;
        }
        const QByteArray& body = t.body;
        if (status.toInt() < 200 || status.toInt() > 299) {
            t.call->reject(statusError(status.toInt(), body));
            return;
        }
        t.call->resolve(QString::fromUtf8(body));
    }

    void download(const CallPtr& call) {
        auto c = readTransferRequest(*app(), call, true);
        if (!c) return;
        QNetworkReply* reply = nam_->get(c->request);
        limitReadAhead(reply, kDownloadReadBuffer);
        const quint64 id = track(call, *c, reply);
        transfers_[id].path = c->path;
        transfers_[id].limit = c->maxBytes;
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                         [this, id] { downloadHead(id); });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, id] { downloadData(id); });
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, id] { downloadDone(id); });
    }

    void downloadHead(quint64 id) {
        auto it = transfers_.find(id);
        if (it == transfers_.end() || it->second.status != 0 || !it->second.reply) return;
        Transfer& t = it->second;
        QNetworkReply* reply = t.reply;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) return;
        const int code = status.toInt();
        if (code >= 300 && code < 400 && reply->hasRawHeader("Location") && !reply->isFinished())
            return;  // being followed
        t.status = code;
        t.total = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (code < 200 || code > 299) return;
        if (t.limit > 0 && t.total > t.limit) {
            fail(it, replyTooLarge(t.url, t.limit));
            return;
        }
        // The file is written next to its final place and only replaces it once complete.
        auto sink = std::make_shared<Sink>();
        t.sink = sink;
        worker_->post([sink, path = t.path] {
            sink->file = std::make_unique<QSaveFile>(path);
            sink->error = openForWrite(*sink->file);
        });
    }

    // Moves what the reply holds towards the disk while the worker has room for it; the worker
    // calls again once it has caught up. At the end (all), the rest is taken whatever the queue.
    void downloadData(quint64 id, bool all = false) {
        downloadHead(id);
        auto it = transfers_.find(id);
        if (it == transfers_.end() || !it->second.reply) return;
        Transfer& t = it->second;
        if (!t.sink) {
            const QByteArray data = t.reply->readAll();
            if (t.errorBody.size() < kErrorBodyLimit) t.errorBody += data.left(kErrorBodyLimit);
            return;
        }
        while (t.reply->bytesAvailable() > 0 && (all || t.sink->queued < kDownloadQueued)) {
            const QByteArray data = t.reply->read(kDownloadReadBuffer);
            t.received += data.size();
            // Content-Length bounds a reply already; a limit the page gave bounds one without.
            if (t.limit > 0 && t.received > t.limit) {
                fail(it, replyTooLarge(t.url, t.limit));
                return;
            }
            t.sink->queued += data.size();
            worker_->post([this, id, sink = t.sink, data] {
                if (sink->error.isEmpty() && sink->file->write(data) != data.size())
                    sink->error = sink->file->errorString();
                const qint64 before = sink->queued.fetch_sub(data.size());
                if (before >= kDownloadQueued && before - data.size() < kDownloadQueued)
                    QMetaObject::invokeMethod(
                        &resume_, [this, id] { downloadData(id); }, Qt::QueuedConnection);
            });
            if (t.channel) t.channel->post(progress(data.size(), t.total));
        }
    }

    // Ends a download that went wrong on the way: no file is left.
    void fail(std::map<quint64, Transfer>::iterator it, const QString& why) {
        stop(it->second, why);
        transfers_.erase(it);
    }

    void downloadDone(quint64 id) {
        auto it = transfers_.find(id);
        if (it == transfers_.end()) return;
        if (it->second.reply) downloadData(id, true);
        it = transfers_.find(id);
        if (it == transfers_.end()) return;
        Transfer t = std::move(it->second);
        transfers_.erase(it);
        QNetworkReply* reply = t.reply;
        if (!reply) return;
        reply->deleteLater();
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            if (t.sink) discard(t.sink);
            t.call->reject(noAnswer(reply, t.url));
            return;
        }
        if (!t.sink) {
            t.call->reject(statusError(t.status, t.errorBody));
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {  // cut off in the middle of the body
            discard(t.sink);
            t.call->reject(bodyError(t.url));
            return;
        }
        worker_->post([sink = t.sink, call = t.call] {
            if (sink->error.isEmpty() && !sink->file->commit())
                sink->error = sink->file->errorString();
            if (!sink->error.isEmpty()) {
                sink->file->cancelWriting();
                call->reject(writeError(sink->file->fileName(), sink->error));
            } else {
                call->resolve();
            }
        });
    }

    void discard(const std::shared_ptr<Sink>& sink) {
        worker_->post([sink] {
            if (sink->file && sink->file->isOpen()) sink->file->cancelWriting();
        });
    }

    void stop(Transfer& t, const QString& why) {
        if (t.reply) {
            QNetworkReply* reply = t.reply;
            // Only our own handlers (their context is the reply): a plain disconnect() also cuts
            // the reply's link to the network thread, which then never hears of the abort and
            // goes on reading the connection.
            reply->disconnect(reply);
            reply->abort();
            reply->deleteLater();
        }
        if (t.sink) discard(t.sink);
        if (t.call) t.call->reject(why);
    }

    void dropAll() {
        for (auto& [id, t] : transfers_) stop(t, QStringLiteral("transfer canceled"));
        transfers_.clear();
    }

    const qint64 deadlineBaseMs_;
    const qint64 slowestRate_;
    std::unique_ptr<QNetworkAccessManager> nam_;
    // Where the worker's word that a download may read on arrives: on this thread, and gone
    // (with what it still holds) only after the worker has stopped.
    QObject resume_;
    std::unique_ptr<FileWorker> worker_;
    std::map<quint64, Transfer> transfers_;
    quint64 nextId_ = 1;
};

}  // namespace

std::unique_ptr<ServiceGroup> makeTransfer() {
    return std::make_unique<TransferGroup>(kUploadDeadlineBaseMs, kUploadSlowestRate);
}

std::unique_ptr<ServiceGroup> makeTransferWithDeadline(qint64 baseMs, qint64 bytesPerSecond) {
    return std::make_unique<TransferGroup>(baseMs, bytesPerSecond);
}

}  // namespace host::services

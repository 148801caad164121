/*
 * Common helpers for the service groups: they read typed arguments from a call, decide whether a
 * URL or path lies within a scope, run file jobs on one thread and judge HTTP replies. The
 * argument readers reject the call themselves before returning nullopt, so a caller only has to
 * return. Both scope checks turn patterns into anchored regular expressions, and a matching deny
 * entry beats an allow entry. The reply helpers tell failures of the connection, of the body and
 * of its size apart, and leave the answer to the caller.
 */
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <cmath>

#include "host/fs_allow_list.h"
#include "host/services/internal.h"

namespace host::services {

// On nullopt the call has already been answered, so the caller must return without answering
// again. A missing key takes the same path as a value of the wrong type.
std::optional<QString> stringArg(const CallPtr& call, const QJsonObject& args, const QString& key) {
    const QJsonValue v = args.value(key);
    if (!v.isString()) {
        call->reject(QStringLiteral("invalid args `%1` for command `%2`: expected a string")
                         .arg(key, call->operation()));
        return std::nullopt;
    }
    return v.toString();
}

std::optional<double> numberArg(const CallPtr& call, const QJsonObject& args, const QString& key) {
    const QJsonValue v = args.value(key);
    if (!v.isDouble()) {
        call->reject(QStringLiteral("invalid args `%1` for command `%2`: expected a number")
                         .arg(key, call->operation()));
        return std::nullopt;
    }
    return v.toDouble();
}

namespace {

// "*" and "**" both match any run; everything else literally.
QRegularExpression urlPatternRegex(const QString& pattern) {
    // The pattern is translated character by character, so a "?" or "." of a URL is escaped and
    // matches only itself. A run of stars collapses into a single ".*".
    QString rx;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '*') {
            while (i + 1 < pattern.size() && pattern[i + 1] == '*') ++i;
            rx += QStringLiteral(".*");
        } else {
            rx += QRegularExpression::escape(QString(pattern[i]));
        }
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx));
}

// "**" crosses folders, "*" and "?" stay inside one.
QRegularExpression pathPatternRegex(const QString& literalPrefix, const QString& pattern) {
    // The prefix is escaped whole, so a "*" in the name of a real folder is not taken for a
    // wildcard.
    QString rx = QRegularExpression::escape(literalPrefix);
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == '*' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
            ++i;
            rx += QStringLiteral(".*");
        } else if (c == '*') {
            rx += QStringLiteral("[^/]*");
        } else if (c == '?') {
            rx += QStringLiteral("[^/]");
        } else {
            rx += QRegularExpression::escape(QString(c));
        }
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(rx));
}

// An entry without a "url" string gives an empty pattern and is skipped, so it neither allows nor
// denies anything.
bool anyUrlEntry(const QJsonArray& entries, const QString& url) {
    for (const QJsonValue& e : entries) {
        const QString pattern = e.toObject().value("url").toString();
        if (!pattern.isEmpty() && urlPatternRegex(pattern).match(url).hasMatch()) return true;
    }
    return false;
}

// Canonical form of the nearest existing ancestor followed by the rest, so a path below a
// folder that does not exist yet is still judged without "..", "." or links in what exists.
QString looseCanonical(const QString& path) {
    // A relative path has no fixed meaning here and yields an empty string, which pathAllowed()
    // takes as a refusal.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return {};
    QString existing = QDir::cleanPath(path);
    QStringList rest;
    // Moves one trailing part at a time into rest until canonicalFilePath() finds something that
    // exists. For /home/u/new/a.txt with only /home/u present, rest grows to new, a.txt and the
    // canonical /home/u goes in front.
    while (true) {
        const QString canon = QFileInfo(existing).canonicalFilePath();
        if (!canon.isEmpty()) {
            rest.prepend(canon);
            return QDir::cleanPath(rest.join('/'));
        }
        const qsizetype slash = existing.lastIndexOf('/');
        // Only the root is left above this part, so there is nothing more to resolve and the
        // cleaned path is the result.
        if (slash <= 0) return QDir::cleanPath(path);
        rest.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
}

// The folder a leading variable stands for (taken literally) and the rest of the pattern.
std::pair<QString, QString> expandVariables(HostApp& app, const QString& pattern) {
    const AppDirs& d = app.dirs();
    // Longest names first, so $APPLOCALDATA is not read as $APPLOG... or a prefix of another.
    const std::pair<const char*, QString> vars[] = {
        {"$APPLOCALDATA", d.localData}, {"$APPCONFIG", d.config}, {"$APPCACHE", d.cache},
        {"$APPDATA", d.data},           {"$APPLOG", d.log},
    };
    for (const auto& [name, dir] : vars) {
        if (!pattern.startsWith(QLatin1String(name))) continue;
        const QString tail = pattern.mid(qstrlen(name));
        // The variable must be a whole path part: $APPDATA and $APPDATA/x qualify, but $APPDATAX
        // does not.
        if (!tail.isEmpty() && !tail.startsWith('/')) continue;
        // Without a known folder both halves are empty, and anyPathEntry() skips the entry.
        if (dir.isEmpty()) return {};
        return {looseCanonical(dir), tail};
    }
    return {QString(), pattern};
}

bool anyPathEntry(HostApp& app, const QJsonArray& entries, const QString& canon) {
    for (const QJsonValue& e : entries) {
        const QString raw = e.toObject().value("path").toString();
        if (raw.isEmpty()) continue;
        const auto [folder, tail] = expandVariables(app, raw);
        // Drops patterns that do not start at the root, among them those with an unknown variable,
        // since the path to compare is absolute.
        if (!(folder + tail).startsWith('/')) continue;
        if (pathPatternRegex(folder, tail).match(canon).hasMatch()) return true;
    }
    return false;
}

}  // namespace

// Compares the fully encoded text of the URL, so patterns have to be written in encoded form too.
// With no allow entry nothing is allowed.
bool httpUrlAllowed(const QUrl& url, const Scope& scope) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != "http" && scheme != "https") return false;
    const QString text = url.toString(QUrl::FullyEncoded);
    return anyUrlEntry(scope.allow, text) && !anyUrlEntry(scope.deny, text);
}

QString canonicalTarget(const QString& path) { return FsAllowList::canonical(path); }

bool pathAllowed(HostApp& app, const QString& path, const Scope& scope) {
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) return false;
    const QString canon = looseCanonical(path);
    if (canon.isEmpty()) return false;
    // Deny entries come first, so they also hold for a path the user has picked.
    if (anyPathEntry(app, scope.deny, canon)) return false;
    return app.fsAllowList().allows(path) || anyPathEntry(app, scope.allow, canon);
}

// The context object lives on the worker thread, and that is what makes posted jobs run there. It
// is deleted through the thread's finished signal, not by the destructor.
FileWorker::FileWorker() : context_(new QObject) {
    thread_.setObjectName(QStringLiteral("tovek-files"));
    context_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, context_, &QObject::deleteLater);
    thread_.start();
}

// Blocks until the jobs already queued are done, so destroying the owner can take as long as its
// slowest writes.
FileWorker::~FileWorker() {
    // Quit from inside the queue, so every job posted before still runs.
    QThread* thread = &thread_;
    post([thread] { thread->quit(); });
    thread_.wait();
}

// Jobs run one at a time in the order posted. The queued connection keeps that true even for a job
// posted from the worker thread itself, which would otherwise run at once.
void FileWorker::post(std::function<void()> job) {
    QMetaObject::invokeMethod(context_, std::move(job), Qt::QueuedConnection);
}

QString sendError(const QString& url) {
    return QStringLiteral("error sending request for url (%1)").arg(url);
}

QString bodyError(const QString& url) {
    return QStringLiteral("error reading response body for url (%1)").arg(url);
}

QString replyTooLarge(const QString& url, qint64 limit) {
    return QStringLiteral("reply too large for url (%1): more than %2 bytes").arg(url).arg(limit);
}

std::optional<qint64> limitArg(const CallPtr& call, const QJsonObject& args, const QString& key,
                               qint64 fallback, qint64 max) {
    const QJsonValue v = args.value(key);
    // Only a missing or null value selects the fallback, which is returned without a range check.
    if (v.isUndefined() || v.isNull()) return fallback;
    const double n = v.toDouble(-1);
    // Also turns down fractions: 1.5 differs from its floor of 1. After these checks the cast
    // below loses nothing.
    if (!v.isDouble() || n < 1 || n > double(max) || n != std::floor(n)) {
        call->reject(QStringLiteral("invalid args `%1`: expected a whole number of bytes from 1 to %2")
                         .arg(key)
                         .arg(max));
        return std::nullopt;
    }
    return static_cast<qint64>(n);
}

// Needs a request whose redirect policy waits for redirectAllowed(); a refused redirect is simply
// never confirmed. The reply is the connection's context, so the handler goes away with it.
void followRedirectsWithinOrigin(QNetworkReply* reply, const QString& url,
                                 std::function<void(const QString& error)> refuse) {
    const QUrl origin = reply->request().url();
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, url, origin, refuse = std::move(refuse)](const QUrl& target) {
                         // The target may be relative, and it is resolved against the current URL,
                         // which changes along a chain, while the comparison stays with the first
                         // one.
                         const QUrl next = reply->url().resolved(target);
                         const auto port = [](const QUrl& u) {
                             return u.port(u.scheme() == QLatin1String("https") ? 443 : 80);
                         };
                         if (next.scheme() == origin.scheme() && next.host() == origin.host() &&
                             port(next) == port(origin)) {
                             emit reply->redirectAllowed();
                             return;
                         }
                         refuse(QStringLiteral("redirect to another origin refused for url (%1)")
                                    .arg(url));
                     });
}

// Qt numbers connection and proxy errors below ContentAccessDenied and HTTP status errors from
// there on. A refused connection is therefore a transport failure, and a 404 is not.
bool transportFailed(const QNetworkReply* reply) {
    const int error = reply->error();
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// With a 2xx status the server reported success, so an error in this range comes from handling the
// body and not from the status.
bool undecodable(const QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299 && reply->error() >= QNetworkReply::ContentAccessDenied;
}

QString decodeError(const QString& url) {
    return QStringLiteral("error decoding response body for url (%1)").arg(url);
}

bool bodyCutShort(const QNetworkReply* reply, qint64 received) {
    // Qt may unpack a compressed body, and then the bytes received cannot be compared with the
    // announced length.
    if (reply->hasRawHeader("Content-Encoding")) return false;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && received < length.toLongLong();
}

// A 3xx reply that has finished or has no Location, such as a 304, is a final answer and not a
// step on the way.
bool isRedirect(const QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status < 400 && reply->hasRawHeader("Location") &&
           reply->error() == QNetworkReply::NoError && !reply->isFinished();
}

// An announced length above the limit fails on the first call, before the body has arrived. The
// data read is appended before the test, so body can end up larger than limit when this returns
// false.
bool takeWithin(QNetworkReply* reply, QByteArray& body, qint64 limit) {
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    body += reply->readAll();
    return body.size() <= limit && (!announced.isValid() || announced.toLongLong() <= limit);
}

void limitReadAhead(QNetworkReply* reply, qint64 bytes) {
    reply->setReadBufferSize(bytes);
    // Queued behind the reply's own start, which Qt also queues.
    QMetaObject::invokeMethod(
        reply, [reply, bytes] { reply->setReadBufferSize(bytes); }, Qt::QueuedConnection);
}

bool validHttpToken(const QByteArray& token) {
    for (char c : token) {
        // Bytes from 128 up are refused whether char is signed or not: they are negative and
        // caught by the first test, or caught by the second. An empty token passes, so
        // validHttpHeader() tests for that itself.
        if (c <= 32 || c >= 127 || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c)) return false;
    }
    return true;
}

bool validHttpHeader(const QByteArray& name, const QByteArray& value) {
    if (name.isEmpty() || !validHttpToken(name)) return false;
    for (char c : value) {
        // A line break in a value would end the header and let the rest be read as another one. An
        // empty value is accepted.
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace host::services

// Pieces shared by the service groups, and the seams the unit tests use.
#pragma once

#include <QObject>
#include <QThread>
#include <QUrl>
#include <functional>
#include <optional>

#include "host/call_args.h"
#include "host/operations.h"
#include "host/service.h"
#include "host/services/services.h"

class QNetworkReply;

namespace host::services {

// Argument readers: nullopt after rejecting the call with a message that names the argument.
std::optional<QString> stringArg(const CallPtr& call, const QJsonObject& args, const QString& key);
std::optional<double> numberArg(const CallPtr& call, const QJsonObject& args, const QString& key);

// An HTTP token (a method or a header name): visible ASCII without separators.
bool validHttpToken(const QByteArray& token);
// A header that cannot split the request it goes into: a token for a name, and no CR, LF or NUL
// in the value.
bool validHttpHeader(const QByteArray& name, const QByteArray& value);

// The texts of a request that got no answer, and of an answer whose body did not arrive whole.
QString sendError(const QString& url);
QString bodyError(const QString& url);

// The most a reply held in memory may hold (an API reply, an upload's reply): far above any real
// one, it keeps a reply that never ends from taking the memory. A page may ask for less.
inline constexpr qint64 kMaxReplyBytes = 16 * 1024 * 1024;
// The text of a reply that went past its limit (the request is aborted).
QString replyTooLarge(const QString& url, qint64 limit);
// A page's limit in args[key]: absent gives fallback; else a whole number from 1 to max, or
// nullopt after rejecting the call.
std::optional<qint64> limitArg(const CallPtr& call, const QJsonObject& args, const QString& key,
                               qint64 fallback, qint64 max);

// The connection failed (refused, cut short, timed out) rather than the server answering with an
// HTTP status: after the headers, this means a body cut short.
bool transportFailed(const QNetworkReply* reply);
// A success whose body Qt could not decode (a compressed body past Qt's decompression safety
// check, or a corrupt one): what came of it is no answer. Its text is decodeError's.
bool undecodable(const QNetworkReply* reply);
QString decodeError(const QString& url);
// A body that ended before the length its headers announced: a connection cut mid-body that the
// network stack can also report as a normal end. Encoded bodies are counted after decoding, so
// they are not compared.
bool bodyCutShort(const QNetworkReply* reply, qint64 received);
// Bounds how far the network thread reads a reply's body ahead of the host. Qt 6.4 loses a bound
// set right after the request is made (its network thread has not taken the request yet), and a
// chunked body from a fast server then grows the network thread without end, deaf to an abort
// for as long as the data keeps coming: the bound is set again once the request has started.
void limitReadAhead(QNetworkReply* reply, qint64 bytes);
// Adds what has come of a reply to body; false once the body or the length the reply announced
// passes limit.
bool takeWithin(QNetworkReply* reply, QByteArray& body, qint64 limit);
// How far ahead of the check of its size a reply held in memory is read.
inline constexpr qint64 kReplyReadAhead = 256 * 1024;
// A redirect the reply is waiting to follow (its body is not the answer).
bool isRedirect(const QNetworkReply* reply);

// Every header the page set (the session token among them) goes with each hop of a redirect, so
// a reply is let follow one only within the origin of its request; for a redirect elsewhere,
// `refuse` is called with the error text for the page's url (it should abort the reply). The
// reply's manager must have the user-verified redirect policy.
void followRedirectsWithinOrigin(QNetworkReply* reply, const QString& url,
                                 std::function<void(const QString& error)> refuse);

// True when url is an http or https address that an allow entry of the scope admits and no
// deny entry does. Entries are {"url": pattern}, where "*" and "**" match any run of characters.
bool httpUrlAllowed(const QUrl& url, const Scope& scope);

// True when path may be touched: on the picked/dropped allow-list, or admitted by the scope's
// {"path": pattern} entries ($APPCONFIG, $APPDATA, $APPLOCALDATA, $APPCACHE, $APPLOG; "*" stays
// inside one folder, "**" reaches below), and no deny entry. Compares canonical paths.
bool pathAllowed(HostApp& app, const QString& path, const Scope& scope);

// The canonical form of an allowed path, which is where the work is done, so that a symbolic
// link swapped in after the check cannot redirect it. Empty when the path cannot be resolved.
QString canonicalTarget(const QString& path);

// One background thread for file work, so the event-loop thread never waits on a disk.
// Jobs run one after another in the order they were posted.
class FileWorker {
  public:
    FileWorker();
    ~FileWorker();
    void post(std::function<void()> job);

  private:
    QThread thread_;
    QObject* context_;
};

// Seams for tests: what the shell hands an address to, and where the start-up entry points.
using UrlOpener = std::function<bool(const QUrl&)>;
std::unique_ptr<ServiceGroup> makeShellWithOpener(UrlOpener opener);
// The transfer group with its upload deadline from other figures: baseMs plus a second for every
// bytesPerSecond of the file.
std::unique_ptr<ServiceGroup> makeTransferWithDeadline(qint64 baseMs, qint64 bytesPerSecond);
std::unique_ptr<ServiceGroup> makeAutostartFor(QStringList extraArgs, QString executable,
                                               QString autostartDir);

}  // namespace host::services

namespace host::services {
// Desktop Entry quoting, exposed for its tests.
QString desktopExecArgument(const QString& arg);
QString desktopStringValue(const QString& value);
}  // namespace host::services

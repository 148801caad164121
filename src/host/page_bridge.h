// The page's end of the bridge and the thread-safe link through which answers reach a page.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <deque>
#include <memory>
#include <mutex>

namespace host {

class HostWindow;
class WindowHost;

// The page end of the bridge: one per web view, registered as "tovek" on its WebChannel.
class PageBridge : public QObject {
    Q_OBJECT
  public:
    PageBridge(WindowHost& host, HostWindow& window);

    Q_INVOKABLE void invoke(double id, const QString& cmd, const QString& body,
                            const QString& headers, bool raw);
    Q_INVOKABLE QString hello();

  signals:
    // A JSON array of messages for the page, oldest first.
    void message(const QString& batch);

  private:
    WindowHost& host_;
    HostWindow& window_;
};

// Thread-safe handle through which answers and channel messages reach one page. Messages reach
// it in order, those posted close together as one batch: each crossing of the web channel costs
// the host far more than the message itself, and a flood of pushes would otherwise hold every
// window's answers up behind it.
class PageLink : public std::enable_shared_from_this<PageLink> {
  public:
    explicit PageLink(PageBridge* bridge) : bridge_(bridge) {}
    bool post(const QJsonObject& message);
    // The same for a message already written as JSON text (one event for many pages is written
    // once).
    bool postJson(QByteArray message);
    void close();
    bool alive() const;

  private:
    void scheduleFlush();  // with the lock held
    void flush();

    mutable std::mutex mutex_;
    PageBridge* bridge_;
    std::deque<QByteArray> pending_;  // messages not yet sent, as JSON text
    bool scheduled_ = false;          // a flush is on its way to the bridge's thread
};

}  // namespace host

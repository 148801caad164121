// The page's end of the bridge and the thread-safe link through which answers reach a page.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <mutex>

namespace host {

class Application;
class HostWindow;

// The page end of the bridge: one per web view, registered as "tovek" on its WebChannel.
class PageBridge : public QObject {
    Q_OBJECT
  public:
    PageBridge(Application& app, HostWindow& window);

    Q_INVOKABLE void invoke(double id, const QString& cmd, const QString& body,
                            const QString& headers, bool raw);
    Q_INVOKABLE QString hello();

  signals:
    void message(const QString& json);

  private:
    Application& app_;
    HostWindow& window_;
};

// Thread-safe handle through which answers and channel messages reach one page.
class PageLink {
  public:
    explicit PageLink(PageBridge* bridge) : bridge_(bridge) {}
    bool post(const QJsonObject& message);
    void close();
    bool alive() const;

  private:
    mutable std::mutex mutex_;
    PageBridge* bridge_;
};

}  // namespace host

// One running program per data folder: the web profile, the global shortcuts and the tray icon
// are the user's once. A second start for the same folder asks the running program to come
// forward and ends; another folder (another HOME) is another user and runs beside it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QLocalServer;

namespace host {

class SingleInstance final : public QObject {
    Q_OBJECT
  public:
    enum class Role {
        First,      // this process holds the folder
        Forwarded,  // another one holds it and was asked to come forward: end now
        Unanswered  // another one holds it but did not answer: end now, saying so
    };

    // Takes the folder's lock, or asks its holder to come forward. Blocks for at most a few
    // seconds; needs no event loop.
    explicit SingleInstance(const QString& dataDir);
    ~SingleInstance() override;

    Role role() const { return role_; }
    // The first process: from now on a later start calls onActivate on the event-loop thread.
    void listen(std::function<void()> onActivate);

    // Where the holder of dataDir listens (a path of a local socket).
    static QString socketPath(const QString& dataDir);

  private:
    Role role_ = Role::First;
    int lockFd_ = -1;
    QString socketPath_;
    QLocalServer* server_ = nullptr;
    std::function<void()> onActivate_;
};

}  // namespace host

// Ending the event loop cleanly when the session, a service manager or a terminal asks the
// process to end (SIGTERM, SIGINT, SIGHUP): the web engine writes what the pages stored only
// while it shuts down in order, so dying on the signal would lose it.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace host {

class QuitSignals final : public QObject {
    Q_OBJECT
  public:
    // Calls onQuit on the event-loop thread at the first of these signals; a second one ends the
    // process at once, as if nothing handled it. One instance per process.
    explicit QuitSignals(std::function<void(int signal)> onQuit, QObject* parent = nullptr);
    ~QuitSignals() override;

  private:
    std::function<void(int)> onQuit_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace host

// Follows the owner of an X11 manager selection (a system tray's, a compositing manager's) for
// the whole run: such managers start, stop and restart while the program runs.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

namespace host {

class SelectionWatch final : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    // prefix + the X screen's number names the selection ("_NET_WM_CM_S" → "_NET_WM_CM_S0").
    // Off X11 (or without the XFIXES extension) nothing is watched and the owner is none.
    explicit SelectionWatch(const QByteArray& prefix, int screen = 0, QObject* parent = nullptr);
    ~SelectionWatch() override;

    // The selection owner's window; 0 while nobody owns it.
    quint32 owner() const { return owner_; }

  signals:
    // A new owner (0: none any more), reported on the event loop after the X event.
    void ownerChanged(quint32 owner);

  protected:
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;

  private:
    quint32 selection_ = 0;
    quint32 owner_ = 0;
    quint8 notifyEvent_ = 0;  // XFIXES' selection-notify event code; 0 when not watching
};

}  // namespace host

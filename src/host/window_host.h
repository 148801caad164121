// What a window and its page need from the application that owns them. What happens to a window
// the window tells by its signals; this is only what it asks.
#pragma once

#include <QStringList>
#include <QUrl>

#include "service.h"

namespace host {

class HostWindow;

class WindowHost {
  public:
    virtual ~WindowHost() = default;

    // The bridge: a page's call, and its greeting (answered with the state it starts from, as
    // JSON text).
    virtual void handleInvoke(HostWindow& window, double id, const QString& cmd,
                              const QString& body, const QString& headers, bool raw) = 0;
    virtual QString helloFrom(HostWindow& window) = 0;

    // Whether an address is the program's own; whether pages of other origins may show.
    virtual bool isAppUrl(const QUrl& url) const = 0;
    virtual bool allowForeignPages() const = 0;

    virtual QStringList windowLabels() const = 0;
    // Scripts added to every page after the bridge, in this order.
    virtual const QStringList& pageScripts() const = 0;
    virtual const Image* defaultWindowIcon() const = 0;
};

}  // namespace host

/*
 * Keeps the current owner of one X11 selection by asking the X server for XFIXES notices over Qt's
 * own connection. The constructor names the selection, installs the event filter, subscribes and
 * reads the present owner. From then on each matching event passes through the filter, which
 * queues the update of the stored owner and the signal. If the constructor returns early,
 * notifyEvent_ stays 0 and the destructor has no filter to remove.
 */
#include "host/selection_watch.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <QGuiApplication>

namespace host {

namespace {

xcb_connection_t* connection() {
    if (!qApp || QGuiApplication::platformName() != u"xcb") return nullptr;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

SelectionWatch::SelectionWatch(const QByteArray& prefix, int screen, QObject* parent) : QObject(parent) {
    xcb_connection_t* c = connection();
    if (!c) return;
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return;
    // The extension answers only clients that said which version they speak.
    free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));

    xcb_screen_t* root = nullptr;
    int n = 0;
    // A screen number past the last one leaves root null, and nothing is watched.
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++n)
        if (n == screen) root = it.data;
    if (!root) return;
    const QByteArray name = prefix + QByteArray::number(screen);
    // The 0 (only_if_exists) makes the server create the atom, so a selection can be watched
    // before any manager has used its name.
    xcb_intern_atom_reply_t* a =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(name.size()), name.constData()), nullptr);
    if (!a) return;
    selection_ = a->atom;
    free(a);

    // Select first, then ask: an owner that comes in between is reported, not missed.
    qApp->installNativeEventFilter(this);
    // The server assigns an extension's event codes at run time, so the code is its base plus the
    // offset.
    notifyEvent_ = quint8(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
    xcb_xfixes_select_selection_input(c, root->root, selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr);
    // Set without a signal: the first owner is read through owner().
    owner_ = owner ? owner->owner : 0;
    free(owner);
}

SelectionWatch::~SelectionWatch() {
    if (notifyEvent_ && qApp) qApp->removeNativeEventFilter(this);
}

bool SelectionWatch::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client, so it is masked off before
    // comparing.
    if ((event->response_type & ~0x80) != notifyEvent_) return false;
    auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
    if (notify->selection != selection_) return false;
    const quint32 owner = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER ? notify->owner : 0;
    // Others (Qt itself) may watch the same selection: the event is theirs too.
    QMetaObject::invokeMethod(
        this,
        [this, owner] {
            // An owner that arrived between subscribing and asking is in both the reply and an
            // event; this drops the repeat.
            if (owner == owner_) return;
            owner_ = owner;
            emit ownerChanged(owner);
        },
        Qt::QueuedConnection);
    return false;
}

}  // namespace host

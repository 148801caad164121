/*
 * Talks to the X server over Qt's own xcb connection, to change window states and to recognise two
 * kinds of event. State changes go to the window manager through changeState, except that
 * setSkipTaskbar rewrites the property itself on a hidden window. Functions that send requests
 * fetch the connection first and do nothing when there is none; the two event tests only read the
 * event they are given.
 */
#include "x11_support.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <vector>

namespace host::x11 {
namespace {

xcb_connection_t* connection() {
    // The interface is null when Qt runs on another platform, such as Wayland, and qApp is null
    // before the application object exists.
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 0 asks the server to create the atom if it does not exist yet. Each call waits for a
    // reply, which the caller has to free.
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    if (!r) return XCB_ATOM_NONE;
    const xcb_atom_t a = r->atom;
    free(r);
    return a;
}

// Asks the window manager to add (1) or remove (0) up to two _NET_WM_STATE atoms of a mapped
// top-level window, as an application.
void changeState(xcb_connection_t* c, xcb_window_t window, uint32_t action, xcb_atom_t first,
                 xcb_atom_t second = XCB_ATOM_NONE) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = atom(c, "_NET_WM_STATE");
    ev.data.data32[0] = action;
    ev.data.data32[1] = first;
    ev.data.data32[2] = second;
    ev.data.data32[3] = 1;  // from an application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The message goes to the root window with these two masks because that is where a window
    // manager listens; sent to the window itself, it would not reach it.
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

}  // namespace

void setSkipTaskbar(QWidget* window, bool skip) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t taskbar = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pager = atom(c, "_NET_WM_STATE_SKIP_PAGER");
    if (window->isVisible()) {
        // A mapped window asks the window manager.
        changeState(c, id, skip ? 1 : 0, taskbar, pager);  // _NET_WM_STATE_ADD / _REMOVE
        return;
    }
    // An unmapped window carries the state itself; Qt keeps atoms it does not manage.
    std::vector<xcb_atom_t> atoms;
    // The length of 1024 counts 32-bit units, so up to 1024 atoms are read. They are needed
    // because the write below replaces the whole property.
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, id, state, XCB_ATOM_ATOM, 0, 1024), nullptr);
    if (r) {
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r));
        atoms.assign(data, data + xcb_get_property_value_length(r) / sizeof(xcb_atom_t));
        free(r);
    }
    // Both atoms are taken out first, so setting the state twice leaves no duplicates, and
    // clearing it needs nothing more.
    std::erase_if(atoms, [&](xcb_atom_t a) { return a == taskbar || a == pager; });
    if (skip) {
        atoms.push_back(taskbar);
        atoms.push_back(pager);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(atoms.size()), atoms.data());
    xcb_flush(c);
}

void requestFullScreen(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    changeState(c, static_cast<xcb_window_t>(window->winId()), 1, atom(c, "_NET_WM_STATE_FULLSCREEN"));
}

void requestAttention(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window || !window->isVisible()) return;
    changeState(c, static_cast<xcb_window_t>(window->winId()), 1,
                atom(c, "_NET_WM_STATE_DEMANDS_ATTENTION"));
}

bool isFocusIn(const void* xcbEvent, quintptr window) {
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    // The top bit marks an event sent by another client; masking it off lets such events match
    // too.
    if (!event || (event->response_type & ~0x80) != XCB_FOCUS_IN) return false;
    const auto* focus = static_cast<const xcb_focus_in_event_t*>(xcbEvent);
    return focus->event == window && focus->detail != XCB_NOTIFY_DETAIL_POINTER;
}

bool isMapNotify(const void* xcbEvent, quintptr window) {
    const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
    if (!event || (event->response_type & ~0x80) != XCB_MAP_NOTIFY) return false;
    return static_cast<const xcb_map_notify_event_t*>(xcbEvent)->window == window;
}

void sync() {
    xcb_connection_t* c = connection();
    if (!c) return;
    // The server handles a connection's requests in order, so this reply proves the earlier ones
    // are done. Its content is of no interest and is freed at once.
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace host::x11

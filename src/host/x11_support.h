// The few X11 window states and events Qt has no API for.
#pragma once

#include <QtGlobal>

class QWidget;

namespace host::x11 {

// Sets or clears _NET_WM_STATE_SKIP_TASKBAR (and _SKIP_PAGER) on a top-level window, mapped or not.
void setSkipTaskbar(QWidget* window, bool skip);

// Asks the window manager to make a mapped top-level window full-screen.
void requestFullScreen(QWidget* window);

// Asks the window manager to mark a mapped (or minimised) top-level window as wanting the user's
// attention; it clears the mark when the window gets the focus. Unlike Qt's alert, also for a
// minimised window that Qt still takes for the active one.
void requestAttention(QWidget* window);

// Whether an xcb event is a keyboard focus gain of the window (not one sent only because the
// pointer is in it while the focus is elsewhere).
bool isFocusIn(const void* xcbEvent, quintptr window);

// Whether an xcb event tells that the window has been mapped.
bool isMapNotify(const void* xcbEvent, quintptr window);

// Waits until the X server has carried out every request sent so far (one round trip).
void sync();

}  // namespace host::x11

// The few X11 window states Qt has no API for.
#pragma once

class QWidget;

namespace host::x11 {

// Sets or clears _NET_WM_STATE_SKIP_TASKBAR (and _SKIP_PAGER) on a top-level window, mapped or not.
void setSkipTaskbar(QWidget* window, bool skip);

}  // namespace host::x11

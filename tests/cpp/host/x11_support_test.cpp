/*
 * Checks which X11 events count as the given window gaining focus, by building raw focus events
 * and passing them to isFocusIn. The table varies type, window and detail, while the mode stays
 * normal.
 */
#include "host/x11_support.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

xcb_focus_in_event_t focusEvent(uint8_t type, xcb_window_t window, uint8_t detail) {
    xcb_focus_in_event_t e{};
    // Events of other types are given this same layout, so the type byte is what has to tell them
    // apart.
    e.response_type = type;
    e.event = window;
    e.detail = detail;
    e.mode = XCB_NOTIFY_MODE_NORMAL;
    return e;
}

TEST(X11Support, FocusInOfTheWindowOnly) {
    constexpr xcb_window_t kWindow = 0x600018;
    struct Case {
        const char* what;
        xcb_focus_in_event_t event;
        bool expected;
    };
    // XCB sets the top bit, 0x80, of the type for events sent by another client, so it has to be
    // masked off before comparing. The pointer detail means the window merely contains the pointer
    // while focus is elsewhere.
    const Case cases[] = {
        {"focus given by the window manager",
         focusEvent(XCB_FOCUS_IN, kWindow, XCB_NOTIFY_DETAIL_NONLINEAR), true},
        {"focus back from a child", focusEvent(XCB_FOCUS_IN, kWindow, XCB_NOTIFY_DETAIL_INFERIOR),
         true},
        {"sent by another client",
         focusEvent(XCB_FOCUS_IN | 0x80, kWindow, XCB_NOTIFY_DETAIL_NONLINEAR), true},
        {"pointer in the window, focus elsewhere",
         focusEvent(XCB_FOCUS_IN, kWindow, XCB_NOTIFY_DETAIL_POINTER), false},
        {"another window", focusEvent(XCB_FOCUS_IN, kWindow + 1, XCB_NOTIFY_DETAIL_NONLINEAR),
         false},
        {"focus lost", focusEvent(XCB_FOCUS_OUT, kWindow, XCB_NOTIFY_DETAIL_NONLINEAR), false},
        {"not a focus event", focusEvent(XCB_ENTER_NOTIFY, kWindow, XCB_NOTIFY_DETAIL_NONLINEAR),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::x11::isFocusIn(&c.event, kWindow), c.expected) << c.what;
    // A null event is answered with false, not dereferenced.
    EXPECT_FALSE(host::x11::isFocusIn(nullptr, kWindow));
}

}  // namespace

/*
 * Lays eight invisible child widgets over a window's border and turns a drag on one into a system
 * resize. ResizeEdges creates them and watches the window's events; place then sets their
 * geometry, visibility and stacking again. Each Handle follows its own press and passes its edges
 * to the window's native handle.
 */
#include "resize_edges.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

namespace host {
namespace {

Qt::CursorShape cursorFor(Qt::Edges edges) {
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    // The corners were settled above, so what remains is a single side.
    if (edges & (Qt::LeftEdge | Qt::RightEdge)) return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

// One strip or corner. The resize starts when the pointer moves with the left button held, not
// on the press: a window manager handed a resize whose button is already up keeps the pointer.
class Handle final : public QWidget {
  public:
    Handle(QWidget* window, Qt::Edges edges) : QWidget(window), edges_(edges) {
        setCursor(cursorFor(edges));
        setAttribute(Qt::WA_NoSystemBackground);
    }
  protected:
    void mousePressEvent(QMouseEvent* e) override {
        pressed_ = e->button() == Qt::LeftButton;
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Without mouse tracking, moves arrive only while a button is held; this also rules out a
        // press by another button.
        if (!pressed_ || !(e->buttons() & Qt::LeftButton)) return;
        // Cleared before the hand-over, so one press starts at most one resize.
        pressed_ = false;
        if (QWindow* w = window()->windowHandle()) w->startSystemResize(edges_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { pressed_ = false; }

  private:
    Qt::Edges edges_;
    bool pressed_ = false;
};

// Clockwise from the top left. The rectangles in place() follow the same order, and the index ties
// a handle's edges to its position.
constexpr Qt::Edges kEdges[8] = {
    Qt::TopEdge | Qt::LeftEdge,     Qt::TopEdge,    Qt::TopEdge | Qt::RightEdge, Qt::RightEdge,
    Qt::BottomEdge | Qt::RightEdge, Qt::BottomEdge, Qt::BottomEdge | Qt::LeftEdge, Qt::LeftEdge};

}  // namespace

ResizeEdges::ResizeEdges(QWidget* window, int thickness, int corner)
    : QObject(window), window_(window), thickness_(thickness), corner_(corner) {
    // The handles must all exist before the filter goes in: each one added raises ChildAdded on
    // the window, and place() uses all eight pointers. The window owns them as their parent.
    for (size_t i = 0; i < handles_.size(); ++i) handles_[i] = new Handle(window, kEdges[i]);
    window->installEventFilter(this);
    place();
}

bool ResizeEdges::eventFilter(QObject* watched, QEvent* event) {
    // ChildAdded matters because a new child is stacked on top of its siblings and would cover the
    // handles.
    if (watched == window_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange ||
         event->type() == QEvent::Show || event->type() == QEvent::ChildAdded))
        place();
    return QObject::eventFilter(watched, event);
}

void ResizeEdges::place() {
    const int w = window_->width();
    const int h = window_->height();
    const int t = thickness_;
    const int c = corner_;
    const bool shown = !(window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    // For an 800 by 600 window with the default sizes, the top strip is 776 by 5 at (12, 0) and
    // the right one 5 by 576 at (795, 12), so strips and corners meet without overlapping.
    const QRect rects[8] = {QRect(0, 0, c, c),         QRect(c, 0, w - 2 * c, t),
                            QRect(w - c, 0, c, c),     QRect(w - t, c, t, h - 2 * c),
                            QRect(w - c, h - c, c, c), QRect(c, h - t, w - 2 * c, t),
                            QRect(0, h - c, c, c),     QRect(0, c, t, h - 2 * c)};
    for (size_t i = 0; i < handles_.size(); ++i) {
        handles_[i]->setGeometry(rects[i]);
        handles_[i]->setVisible(shown);
        // Above the page, which is added after the handles.
        handles_[i]->raise();
    }
}

}  // namespace host

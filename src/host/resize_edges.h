// The edges and corners by which a window without a system frame is resized: thin strips a few
// pixels inside the window, with the resize cursors, that hand the resize to the window manager
// (which keeps the window's minimum and maximum sizes). Hidden while the window is maximised or
// full screen.
#pragma once

#include <QObject>
#include <QWidget>
#include <array>

namespace host {

class ResizeEdges final : public QObject {
    Q_OBJECT
  public:
    // Strips `thickness` pixels wide along the sides; squares of `corner` pixels at the corners.
    explicit ResizeEdges(QWidget* window, int thickness = 5, int corner = 12);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();

    QWidget* window_;
    int thickness_;
    int corner_;
    std::array<QWidget*, 8> handles_{};
};

}  // namespace host

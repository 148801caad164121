// The resize strips and corners of a window without a system frame.
#include <gtest/gtest.h>

#include <QApplication>

#include "host/resize_edges.h"

namespace {

TEST(ResizeEdges, StripsAndCornersInsideTheWindowAboveThePageNotWhileMaximised) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "host_tests";
    char* argv[] = {name, nullptr};
    QApplication gui(argc, argv);

    QWidget window;
    window.resize(400, 300);
    new host::ResizeEdges(&window);
    // The page comes after the edges, filling the window, as the web view does.
    auto* page = new QWidget(&window);
    page->setGeometry(window.rect());
    window.show();

    struct Row {
        QPoint at;
        std::optional<Qt::CursorShape> cursor;  // none: the page's own
    } rows[] = {
        {{2, 150}, Qt::SizeHorCursor},    {{397, 150}, Qt::SizeHorCursor},
        {{200, 1}, Qt::SizeVerCursor},    {{200, 298}, Qt::SizeVerCursor},
        {{1, 1}, Qt::SizeFDiagCursor},    {{398, 298}, Qt::SizeFDiagCursor},
        {{398, 2}, Qt::SizeBDiagCursor},  {{3, 296}, Qt::SizeBDiagCursor},
        {{10, 150}, std::nullopt},        {{200, 150}, std::nullopt},
    };
    const auto check = [&](const char* when) {
        for (const Row& row : rows) {
            QWidget* under = window.childAt(row.at);
            ASSERT_TRUE(under) << when;
            if (row.cursor) {
                EXPECT_NE(under, page) << when << " at " << row.at.x() << "," << row.at.y();
                EXPECT_EQ(under->cursor().shape(), *row.cursor) << when << " at " << row.at.x() << "," << row.at.y();
            } else {
                EXPECT_EQ(under, page) << when << " at " << row.at.x() << "," << row.at.y();
            }
        }
    };
    check("at first");

    // The strips follow the window's size.
    window.resize(600, 500);
    page->setGeometry(window.rect());
    for (Row& row : rows) {
        if (row.at.x() > 300) row.at.rx() += 200;
        if (row.at.y() > 250) row.at.ry() += 200;
    }
    check("after a resize");

    // Maximised or full screen: nothing to resize from, the page has every pixel.
    for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
        window.setWindowState(state);
        for (const Row& row : rows) EXPECT_EQ(window.childAt(row.at), page) << row.at.x() << "," << row.at.y();
        window.setWindowState(Qt::WindowNoState);
    }
    check("restored");
}

}  // namespace

// Capturing a rectangle of the screen as a Base64 PNG.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>
#include <variant>

#include "user_cmd/png_encode.h"  // what the capture answers is made there

struct xcb_connection_t;

namespace user_cmd {

// A display in physical pixels, placed on the virtual desktop.
struct Display {
    qint64 left = 0;
    qint64 top = 0;
    qint64 width = 0;
    qint64 height = 0;
};

// A clipped area, as offsets from the display's top-left corner.
struct Area {
    qint64 x = 0;
    qint64 y = 0;
    qint64 width = 0;
    qint64 height = 0;
};

// Strict decimal texts: an optional sign, then one or more digits and nothing else.
// "-" only when negative values are allowed; the value must fit the type.
std::optional<qint32> parseInt32(const QString& text);
std::optional<quint32> parseUint32(const QString& text);

// The requested rectangle clipped to the display; nullopt when nothing is left of it.
std::optional<Area> clipArea(const Display& display, qint32 x, qint32 y, quint32 width,
                             quint32 height);

// What the command needs of the screens; swapped out in tests.
struct ScreenSource {
    // The display that holds the virtual-desktop point (100, 100), in physical pixels.
    std::function<std::optional<Display>()> locate;
    // The pixels of an area of that display; a null image when the capture failed.
    std::function<QImage(const Display&, const Area&)> capture;
};
ScreenSource qtScreens();

// How an X11 grab moves the pixels: through the connection, through a shared memory segment
// (MIT-SHM, for large areas of a local server), or the better of the two for the area.
enum class X11Transfer { Automatic, Socket, SharedMemory };

// The pixels of a rectangle of the root window of the connection's only X screen, in root
// coordinates, as QImage::Format_RGB32; a null image when the rectangle is not inside the root
// window, the server's pixel layout is not 32-bit xRGB, or the server refuses. Only the area
// itself crosses from the server.
QImage grabX11Root(xcb_connection_t* connection, qint64 x, qint64 y, qint64 width, qint64 height,
                   X11Transfer transfer = X11Transfer::Automatic);

// The four texts as a page sends them, read and clipped to the display → the area, or the error
// text ("Area size is invalid" when nothing is left of it).
std::variant<Area, QString> readArea(const Display& display, const QString& x, const QString& y,
                                     const QString& width, const QString& height);

// The texts as the page sent them → the Base64 PNG, or the error text.
std::variant<QString, QString> screenshot(const ScreenSource& screens, const QString& x,
                                          const QString& y, const QString& width,
                                          const QString& height);

}  // namespace user_cmd

// "screen": the screenshot window's picture of the screen. The picture is taken before the window
// shows, so the window can show it as its backdrop (a window cannot show what lies under it where
// no compositing manager runs), and the selection is cut from that same picture: no second
// capture, and the window is never in it.
//   freeze  takes the picture of the display that holds (100, 100) and serves it to the pages as
//           an uncompressed picture (BMP): {url, width, height}, in physical pixels
//   cut     {x, y, width, height} (decimal texts, physical pixels, clipped as the `screenshot`
//           command clips): that area of the picture, on the clipboard and served as PNG:
//           {url, width, height, size}; the PNG is made on a worker thread
//   release drops the picture and its address
// Pictures cross to the pages by address, not as Base64 text on the bridge: a busy 4K screen's PNG
// is larger than any message the bridge takes.
#pragma once

#include <QByteArray>
#include <QImage>
#include <memory>

#include "host/service.h"
#include "user_cmd/screenshot.h"

namespace user_cmd {

// An uncompressed, top-down, 32-bit BMP of the image (any format; stored as RGB32).
QByteArray bmpOf(const QImage& image);

std::unique_ptr<host::ServiceGroup> makeScreenGroup(ScreenSource screens = qtScreens());

}  // namespace user_cmd

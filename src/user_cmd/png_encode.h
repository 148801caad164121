// A captured picture as the page gets it: PNG, then Base64.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace user_cmd {

// PNG (8-bit RGBA, every pixel opaque) of the image, then Base64 without "=" padding.
// The PNG is made for speed: every row "Up"-filtered, deflated at level 1 with run-length matching
// only, a large image in row bands on several threads (one zlib stream, joined at flush points).
QByteArray encodePng(const QImage& image);
QString base64NoPad(const QByteArray& bytes);

}  // namespace user_cmd

// An Image of a resource table as a QImage, for the places that hand one to Qt.
#pragma once

#include <QImage>

#include "host/service.h"

namespace host {

// A copy of the picture; a null QImage when the image is empty or has fewer bytes than its
// width and height need.
inline QImage toQImage(const Image& image) {
    const qsizetype stride = qsizetype(image.width) * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() < stride * image.height)
        return QImage();
    return QImage(reinterpret_cast<const uchar*>(image.rgba.constData()), int(image.width),
                  int(image.height), int(stride), QImage::Format_RGBA8888)
        .copy();
}

}  // namespace host

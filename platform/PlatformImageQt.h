#pragma once

// The Qt side of the platform image, for the user-interface code that draws with Qt.

#include "PlatformImage.h"

#include <QImage>

struct PlatformImage::Data
{
    QImage image;
};

// The image's pixels as a QImage (shares them; a null QImage for a null image).
inline QImage ToQImage(const PlatformImage& image)
{
    return image.GetData() ? image.GetData()->image : QImage();
}

// A platform image over a QImage (shares its pixels).
inline PlatformImage FromQImage(const QImage& image)
{
    if (image.isNull())
        return PlatformImage();
    auto data = std::make_shared<PlatformImage::Data>();
    data->image = image;
    return PlatformImage(std::move(data));
}

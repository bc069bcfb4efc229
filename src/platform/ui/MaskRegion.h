#pragma once
// The shape of a skinned control from its mask bitmap: every pixel that is
// not black belongs to the shape, black pixels are cut away.
#include <QImage>
#include <QRegion>

namespace platform::ui {

QRegion RegionFromMask(const QImage& mask);

}  // namespace platform::ui

// The About box's picture: a memory card whose pictures travel along an arrow
// into an archive folder, drawn rather than loaded so that it stays sharp at
// any scale and lets the panel behind it show through.
#pragma once

#include <QPixmap>
#include <QSize>

namespace ff {

// The picture's size in device-independent pixels.
inline constexpr QSize kAboutPictureSize(130, 75);

// The picture on a transparent background, rendered for a device pixel ratio
// (1 on a 96-dpi screen, 1.5 on a 144-dpi one); its device-independent size
// is always kAboutPictureSize.
QPixmap AboutPicture(qreal devicePixelRatio = 1.0);

}  // namespace ff

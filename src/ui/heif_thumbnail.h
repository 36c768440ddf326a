// The thumbnail a HEIF or AVIF picture holds as an item of its own.
#pragma once

#include <QImage>
#include <QSize>

#include "metadata/byte_source.h"

namespace ff {

// Decodes the largest thumbnail item of source's primary picture (a HEIC
// camera or phone writes one, coded as the picture is) scaled to fit box;
// a null image when it holds none or it cannot be decoded. Reads only the
// file's boxes and the thumbnail's own data, never the picture's. Safe on
// any thread.
QImage HeifThumbnail(ByteSource& source, const QSize& box);

}  // namespace ff

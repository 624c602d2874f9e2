#pragma once
// The compiled-in pictures, decoded here from their raw bytes. Qt's own image reading
// would load every image-format plugin (and libjpeg with them) into a program that
// stays hidden nearly all its life; these two small formats are all it needs:
// - an uncompressed, bottom-up BMP with 8-bit palette indices (the logo);
// - an ICO whose images are 4-bit palettised, each with its 1-bit AND mask (the icon).
// A file outside these formats, or cut short, is a toolkit error (FatalError).
#include <QByteArrayView>
#include <QIcon>
#include <QImage>

#include <string>
#include <vector>

namespace nm::qt {

// The BMP's own pixels and palette (Format_Indexed8).
QImage decode_bmp(QByteArrayView bytes, const std::string& name);

// Every image of the ICO, in file order (Format_ARGB32, masked pixels transparent).
std::vector<QImage> decode_ico(QByteArrayView bytes, const std::string& name);

// The picture asset `name` (resource ":/<name>.bmp") with silver (192,192,192) made
// transparent; a null image when there is no such asset.
QImage asset_picture(const std::string& name);

// The icon asset `name` (resource ":/<name>.ico") with all its sizes; a null icon when
// there is no such asset.
QIcon asset_icon(const std::string& name);

}  // namespace nm::qt

/*
 * Decodes the two compiled-in image formats from raw bytes. Bytes wraps the data with
 * bounds-checked little-endian reads and throws a FatalError naming the file on any short or
 * malformed input. decode_bmp and decode_ico check the headers they accept, then copy pixel rows,
 * turning the stored bottom-up order into top-down. asset_picture and asset_icon fetch the bytes
 * from Qt resources, give null results for a missing asset, and post-process the decoded images.
 */
#include "platform/qt/asset_images.h"

#include <QPixmap>
#include <QResource>

#include <cstdint>
#include <optional>

#include "platform/fatal.h"

namespace nm::qt {

namespace {

// Larger sides than any asset of ours: keeps every size computation small.
constexpr std::int64_t kMaxSide = 4096;

// Little-endian fields of a file held in memory; every read is bounds-checked.
class Bytes {
  public:
    // Holds a view and a reference to the name, so both data and name must outlive the object;
    // each decoder builds one on its own stack.
    Bytes(QByteArrayView bytes, const std::string& name) : bytes_(bytes), name_(name) {}

    [[noreturn]] void fail(const char* what) const {
        // The thrown message carries the file's name and the caller's reason, so every decoding
        // failure reports which asset broke.
        throw FatalError(FatalKind::Toolkit,
                         "Das Bild \"" + name_ + "\" ist fehlerhaft: " + std::string(what));
    }
    void need(std::int64_t offset, std::int64_t length) const {
        // Offsets and lengths come from 32-bit fields, so their int64 sum cannot overflow;
        // negatives fail too.
        if (offset < 0 || length < 0 || offset + length > bytes_.size()) fail("zu kurz");
    }
    std::uint8_t u8(std::int64_t offset) const {
        need(offset, 1);
        return static_cast<std::uint8_t>(bytes_[offset]);
    }
    std::uint16_t u16(std::int64_t offset) const {
        // Low byte first: the bytes 0x34 0x12 read as 0x1234.
        return static_cast<std::uint16_t>(u8(offset) | u8(offset + 1) << 8);
    }
    std::uint32_t u32(std::int64_t offset) const {
        const std::uint32_t low = u16(offset);
        const std::uint32_t high = u16(offset + 2);
        return low | high << 16;
    }
    // Reinterprets the bit pattern, so a field of 0xFFFFFFFF reads as -1 and fails the later size
    // checks.
    std::int32_t i32(std::int64_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    // A palette of `count` entries in the BMP order blue, green, red, unused.
    QList<QRgb> palette(std::int64_t offset, std::int64_t count) const {
        // Checks the whole table at once, so a short file fails before any entry is built.
        need(offset, 4 * count);
        QList<QRgb> table;
        table.reserve(count);
        for (std::int64_t i = 0; i < count; ++i) {
            const std::int64_t entry = offset + 4 * i;
            // qRgb takes red, green, blue, hence entry + 2 first; the fourth byte is ignored, so
            // every entry is opaque.
            table.push_back(qRgb(u8(entry + 2), u8(entry + 1), u8(entry)));
        }
        return table;
    }

  private:
    QByteArrayView bytes_;
    const std::string& name_;
};

constexpr std::int64_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER

// The bytes of a compiled-in file, none when there is no such file. Read straight from the
// program's data: no file engine, no image plugin.
std::optional<QByteArray> resource_bytes(const std::string& file) {
    const QResource resource(QStringLiteral(":/") + QString::fromStdString(file));
    if (!resource.isValid()) return std::nullopt;
    return resource.uncompressedData();
}

}  // namespace

QImage decode_bmp(QByteArrayView data, const std::string& name) {
    const Bytes bytes(data, name);
    if (bytes.u8(0) != 'B' || bytes.u8(1) != 'M') bytes.fail("keine BMP-Datei");
    // The file header's offset of the pixel data; the info header follows the 14-byte file header.
    const std::int64_t pixels_at = bytes.u32(10);
    const std::int64_t info = 14;
    const std::int64_t width = bytes.i32(info + 4);
    const std::int64_t height = bytes.i32(info + 8);  // positive: bottom row first
    // Accepts only a 40-byte header, one plane, 8 bits per pixel and compression 0 (uncompressed).
    if (bytes.u32(info) != kInfoHeaderSize || bytes.u16(info + 12) != 1 ||
        bytes.u16(info + 14) != 8 || bytes.u32(info + 16) != 0) {
        bytes.fail("kein unkomprimiertes 8-Bit-Bild");
    }
    // A negative height (top-down BMP) is refused here as well.
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
        bytes.fail("ung\u00fcltige Gr\u00f6\u00dfe");
    }
    // The colours-used field; 0 means the full 256 of an 8-bit image.
    const std::int64_t used = bytes.u32(info + 32);
    const std::int64_t colours = used == 0 ? 256 : used;
    if (colours > 256) bytes.fail("zu viele Farben");
    const std::int64_t palette_at = info + kInfoHeaderSize;
    // The palette must end before the pixels start, which also keeps pixels_at past the headers.
    if (palette_at + 4 * colours > pixels_at) {
        bytes.fail("Farbtabelle \u00fcberlappt die Bildpunkte");
    }

    // Rows are padded to 4 bytes: width 5 gives a stride of 8, width 8 stays 8.
    const std::int64_t stride = (width + 3) & ~std::int64_t{3};
    // All rows are checked before the image is allocated.
    bytes.need(pixels_at, stride * height);
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_Indexed8);
    image.setColorTable(bytes.palette(palette_at, colours));
    for (std::int64_t y = 0; y < height; ++y) {
        // Image row 0 comes from the last stored row.
        const std::int64_t row = pixels_at + (height - 1 - y) * stride;
        uchar* line = image.scanLine(static_cast<int>(y));
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint8_t index = bytes.u8(row + x);
            // An index past the palette has no colour in the Indexed8 table, so it is refused.
            if (index >= colours) bytes.fail("Farbe au\u00dferhalb der Farbtabelle");
            line[x] = index;
        }
    }
    return image;
}

std::vector<QImage> decode_ico(QByteArrayView data, const std::string& name) {
    const Bytes bytes(data, name);
    // The icon directory: reserved 0, type 1 (icon), then the image count.
    const int count = bytes.u16(4);
    if (bytes.u16(0) != 0 || bytes.u16(2) != 1 || count == 0) bytes.fail("keine ICO-Datei");

    std::vector<QImage> images;
    for (int i = 0; i < count; ++i) {
        // Each 16-byte directory entry follows the 6-byte header; a width byte of 0 stands for
        // 256.
        const std::int64_t entry = 6 + 16 * i;
        const std::int64_t side = bytes.u8(entry) == 0 ? 256 : bytes.u8(entry);
        const std::int64_t length = bytes.u32(entry + 8);
        const std::int64_t at = bytes.u32(entry + 12);
        // The entry's size and data offset must lie within the file.
        bytes.need(at, length);

        // The bitmap's height counts the colour rows and the mask rows.
        if (bytes.u32(at) != kInfoHeaderSize || bytes.i32(at + 4) != side ||
            bytes.i32(at + 8) != 2 * side || bytes.u16(at + 12) != 1 || bytes.u16(at + 14) != 4 ||
            bytes.u32(at + 16) != 0) {
            bytes.fail("kein 4-Bit-Symbol");
        }
        const std::int64_t used = bytes.u32(at + 32);
        // 0 colours used means all 16 of a 4-bit image.
        const std::int64_t colours = used == 0 ? 16 : used;
        if (colours > 16) bytes.fail("zu viele Farben");
        const QList<QRgb> palette = bytes.palette(at + kInfoHeaderSize, colours);

        const std::int64_t colour_at = at + kInfoHeaderSize + 4 * colours;
        // 4-bit rows padded to 32 bits: side 32 gives (128 + 31) / 32 * 4 = 16 bytes, side 16
        // gives 8.
        const std::int64_t colour_stride = (side * 4 + 31) / 32 * 4;
        const std::int64_t mask_at = colour_at + colour_stride * side;
        // 1-bit rows padded to 32 bits: sides 16 and 32 both give 4 bytes; the mask directly
        // follows the colour rows.
        const std::int64_t mask_stride = (side + 31) / 32 * 4;
        // The mask must end within this entry's own declared length, not just within the file.
        if (mask_at + mask_stride * side > at + length) bytes.fail("zu kurz");

        QImage image(static_cast<int>(side), static_cast<int>(side), QImage::Format_ARGB32);
        for (std::int64_t y = 0; y < side; ++y) {
            const std::int64_t colour_row = colour_at + (side - 1 - y) * colour_stride;
            const std::int64_t mask_row = mask_at + (side - 1 - y) * mask_stride;
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
            for (std::int64_t x = 0; x < side; ++x) {
                const std::uint8_t pair = bytes.u8(colour_row + x / 2);
                // The high nibble is the left pixel of each byte.
                const int index = x % 2 == 0 ? pair >> 4 : pair & 0x0f;
                if (index >= colours) bytes.fail("Farbe au\u00dferhalb der Farbtabelle");
                // Most significant bit first: x = 9 reads byte 1 with bit 0x40.
                const bool masked = (bytes.u8(mask_row + x / 8) & (0x80 >> (x % 8))) != 0;
                line[x] = masked ? qRgba(0, 0, 0, 0) : palette[index];
            }
        }
        images.push_back(std::move(image));
    }
    return images;
}

QImage asset_picture(const std::string& name) {
    const std::string file = name + ".bmp";
    const std::optional<QByteArray> bytes = resource_bytes(file);
    // A missing asset gives a null image; a malformed one throws.
    if (!bytes) return {};
    QImage image = decode_bmp(*bytes, file);
    // The silver background is transparent; every palette entry of that colour goes.
    QList<QRgb> table = image.colorTable();
    // Only the palette changes, so every pixel using that index turns transparent without touching
    // pixel data.
    for (QRgb& colour : table) {
        if (colour == qRgb(192, 192, 192)) colour = qRgba(0, 0, 0, 0);
    }
    image.setColorTable(table);
    return image;
}

QIcon asset_icon(const std::string& name) {
    const std::string file = name + ".ico";
    const std::optional<QByteArray> bytes = resource_bytes(file);
    if (!bytes) return {};
    QIcon icon;
    // Each decoded size becomes its own pixmap in the icon.
    for (const QImage& image : decode_ico(*bytes, file)) icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

}  // namespace nm::qt

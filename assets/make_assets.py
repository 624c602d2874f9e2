#!/usr/bin/python3
"""Draws the program's stopwatch icon and the Bravolin logo.

Writes, next to this script:
  stopwatch.ico             32x32 and 16x16, 4 bpp with AND mask (Windows resource, Qt)
  stopwatch-16/32/48.png    the same drawing as RGBA for the Linux icon theme
  logo.bmp                  413x177, 8-bit palettised, silver (192,192,192) = transparent

The output is deterministic: running the script twice gives the same bytes.
Needs Pillow (python3-pil) and the fonts-dejavu / fonts-liberation TrueType files.
"""

import io
import math
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------
# Stopwatch icon
# ---------------------------------------------------------------------------

# The standard 16-colour VGA palette in the Windows order.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, SILVER, GREY, RED, WHITE = 0, 1, 7, 8, 9, 15
TRANSPARENT = -1


def _rotate(x, y, angle):
    """Rotates (x, y) by angle (radians, clockwise on screen)."""
    c, s = math.cos(angle), math.sin(angle)
    return x * c - y * s, x * s + y * c


def _in_bar(px, py, cx, cy, angle, r0, r1, half_width):
    """True if (px, py) lies in a bar from radius r0 to r1 along angle.

    angle 0 points up (12 o'clock), growing clockwise.
    """
    dx, dy = _rotate(px - cx, py - cy, -angle)
    # In the bar's own frame the bar runs along -y.
    return r0 <= -dy <= r1 and abs(dx) <= half_width


def _stopwatch_layers(size):
    """The stopwatch as a list of (colour, min_coverage, inside(x, y)) layers,
    bottom first, in a coordinate system of `size` pixels (32 or more).

    Thin parts (marks, hands) need less coverage to show, so that they
    keep a steady width.
    """
    s = size / 32.0
    cx, cy = 16.0 * s, 18.5 * s
    r_outline = 13.2 * s
    r_rim = 12.0 * s
    r_dial = 10.2 * s
    deg = math.pi / 180.0

    def circle(r):
        return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    def bar(angle, r0, r1, hw):
        return lambda x, y: _in_bar(x, y, cx, cy, angle, r0 * s, r1 * s, hw * s)

    def highlight(x, y):
        d = math.hypot(x - cx, y - cy)
        a = math.atan2(x - cx, -(y - cy))
        return r_dial + 0.6 * s <= d <= r_rim - 0.5 * s and -80 * deg <= a <= -10 * deg

    layers = []
    # The two push buttons at 10 and 2 o'clock: black outline, silver cap.
    for a in (-42 * deg, 42 * deg):
        layers.append((BLACK, 0.5, bar(a, 11.0, 16.2, 2.3)))
        layers.append((SILVER, 0.5, bar(a, 11.0, 15.2, 1.3)))
    # The crown: stem and a wider knob on top.
    layers.append((BLACK, 0.5, bar(0, 11.0, 16.2, 2.0)))
    layers.append((SILVER, 0.5, bar(0, 11.0, 15.2, 1.0)))
    layers.append((BLACK, 0.5, lambda x, y: abs(x - cx) <= 4.2 * s and 0.0 <= y <= 3.4 * s))
    layers.append((SILVER, 0.5, lambda x, y: abs(x - cx) <= 3.2 * s and 1.0 * s <= y <= 2.4 * s))
    # Case: black outline, grey rim with a highlight on the upper left, a thin
    # black ring around the white dial.
    layers.append((BLACK, 0.5, circle(r_outline)))
    layers.append((GREY, 0.5, circle(r_rim)))
    layers.append((SILVER, 0.5, highlight))
    layers.append((BLACK, 0.5, circle(r_dial + 0.9 * s)))
    layers.append((WHITE, 0.5, circle(r_dial)))
    # Twelve red minute marks, longer at the quarters.
    for i in range(12):
        long_mark = i % 3 == 0
        r0 = 6.9 if long_mark else 8.0
        hw = 0.75 if long_mark else 0.55
        layers.append((RED, 0.35, bar(i * 30 * deg, r0, 9.9, hw)))
    # Black hands at ten past ten, the red sweep hand at about twenty-three past.
    layers.append((BLACK, 0.4, bar(-60 * deg, -1.0, 5.6, 0.9)))
    layers.append((BLACK, 0.4, bar(60 * deg, -1.0, 8.2, 0.75)))
    layers.append((RED, 0.3, bar(140 * deg, -2.8, 9.4, 0.45)))
    layers.append((BLACK, 0.4, circle(1.4 * s)))
    layers.append((RED, 0.4, circle(0.7 * s)))
    return layers


# At 16 pixels a drawn-by-rule picture loses the crown and the marks, so the
# small image is drawn by hand, pixel by pixel: K black, G grey, S silver,
# W white, R red, "." transparent.
STOPWATCH_16 = [
    "......KKKK......",
    "..KK..KSSK..KK..",
    ".KSSK.KKKK.KSSK.",
    "..KSKKGGGGKKSK..",
    "...KGWWRRWWGK...",
    "..KGWWWWWWKWGK..",
    ".KGWWKWWWKWWWGK.",
    ".KGWWWKWKWWWWGK.",
    ".KGRWWWKKWWWRGK.",
    ".KGRWWWKKWWWRGK.",
    ".KGWWWWWWRWWWGK.",
    ".KGWWWWWWWRWWGK.",
    "..KGWWWWWWWRGK..",
    "...KGWWRRWWGK...",
    "....KGGGGGGK....",
    ".....KKKKKK.....",
]
PIXEL_ART = {".": TRANSPARENT, "K": BLACK, "G": GREY, "S": SILVER, "W": WHITE, "R": RED}


def render_stopwatch(size, samples=8):
    """Renders the stopwatch as rows of palette indices, TRANSPARENT outside.

    Each pixel takes the topmost layer that covers enough of it; this keeps
    the 16-colour picture crisp without blended edge colours.
    """
    if size == 16:
        return [[PIXEL_ART[ch] for ch in line] for line in STOPWATCH_16]
    layers = _stopwatch_layers(size)
    step = 1.0 / samples
    offsets = [(i + 0.5) * step for i in range(samples)]
    total = samples * samples
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            pts = [(px + ox, py + oy) for oy in offsets for ox in offsets]
            colour = TRANSPARENT
            for index, need, inside in reversed(layers):
                hits = sum(1 for x, y in pts if inside(x, y))
                if hits >= need * total:
                    colour = index
                    break
            row.append(colour)
        rows.append(row)
    return rows


def ico_image(rows):
    """One icon image: BITMAPINFOHEADER, 16-colour palette, 4-bpp XOR bitmap
    and 1-bpp AND mask, both bottom-up with rows padded to 32 bits."""
    size = len(rows)
    xor_stride = ((size * 4 + 31) // 32) * 4
    and_stride = ((size + 31) // 32) * 4
    xor_bytes = bytearray()
    and_bytes = bytearray()
    for row in reversed(rows):
        line = bytearray(xor_stride)
        mask = bytearray(and_stride)
        for x, c in enumerate(row):
            index = 0 if c == TRANSPARENT else c
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if c == TRANSPARENT:
                mask[x // 8] |= 0x80 >> (x % 8)
        xor_bytes += line
        and_bytes += mask
    header = struct.pack(
        "<IiiHHIIiiII",
        40, size, size * 2, 1, 4, 0, len(xor_bytes) + len(and_bytes), 0, 0, 0, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in VGA)
    return header + palette + bytes(xor_bytes) + bytes(and_bytes)


def write_ico(path, images):
    """A Windows .ico holding the given rows-of-indices images."""
    blobs = [ico_image(rows) for rows in images]
    out = bytearray(struct.pack("<HHH", 0, 1, len(blobs)))
    offset = 6 + 16 * len(blobs)
    for rows, blob in zip(images, blobs):
        size = len(rows)
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 16, 0, 1, 4, len(blob), offset)
        offset += len(blob)
    for blob in blobs:
        out += blob
    _write(path, bytes(out))


def rows_to_rgba(rows):
    size = len(rows)
    img = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    px = img.load()
    for y, row in enumerate(rows):
        for x, c in enumerate(row):
            if c != TRANSPARENT:
                px[x, y] = VGA[c] + (255,)
    return img


# ---------------------------------------------------------------------------
# Logo
# ---------------------------------------------------------------------------

LOGO_W, LOGO_H = 413, 177
SILVER_KEY = (192, 192, 192)     # keyed out by the program
SHOWN_ON = (1, 0, 66)            # the window's dark blue behind the logo
SCALE = 4                        # supersampling for the artwork

FONT_DIR = "/usr/share/fonts/truetype"
FONT_BOLD = os.path.join(FONT_DIR, "dejavu", "DejaVuSans-Bold.ttf")
FONT_SUB = os.path.join(FONT_DIR, "liberation", "LiberationSans-Bold.ttf")


def _lerp(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def _vertical_gradient(w, h, top, bottom):
    grad = Image.new("RGB", (1, h))
    for y in range(h):
        grad.putpixel((0, y), _lerp(top, bottom, y / max(1, h - 1)))
    return grad.resize((w, h), Image.NEAREST)


def _fit_font(path, text, max_width, max_size):
    """The biggest size up to max_size at which text fits max_width (supersampled)."""
    size = max_size
    while size > 8:
        font = ImageFont.truetype(path, size)
        left, _, right, _ = font.getbbox(text)
        if right - left <= max_width:
            return font
        size -= 1
    return ImageFont.truetype(path, size)


def _paint(colour_img, cover_img, shape_mask, fill):
    """Paints fill (a colour or an RGB image) through shape_mask (mode L)."""
    if isinstance(fill, tuple):
        fill = Image.new("RGB", colour_img.size, fill)
    colour_img.paste(fill, (0, 0), shape_mask)
    cover_img.paste(255, (0, 0), shape_mask)


def render_logo():
    W, H = LOGO_W * SCALE, LOGO_H * SCALE
    colour = Image.new("RGB", (W, H), SHOWN_ON)   # artwork composited on dark blue
    cover = Image.new("L", (W, H), 0)             # where there is artwork at all

    def mask():
        return Image.new("L", (W, H), 0)

    S = SCALE
    # Emblem: a rounded tile with a cyan gradient, a bold white "B" and an
    # orange swoosh around it, reading "B" for Bravolin and "orbit" for service.
    ex0, ey0, ex1, ey1 = 14 * S, 26 * S, 138 * S, 150 * S
    tile = mask()
    ImageDraw.Draw(tile).rounded_rectangle((ex0, ey0, ex1, ey1), radius=26 * S, fill=255)
    _paint(colour, cover, tile,
           _vertical_gradient(W, H, (40, 220, 255), (0, 110, 225)))
    # A lighter gloss over the upper half of the tile.
    gloss = mask()
    ImageDraw.Draw(gloss).rounded_rectangle(
        (ex0 + 6 * S, ey0 + 6 * S, ex1 - 6 * S, ey0 + 58 * S), radius=20 * S, fill=255)
    gloss_fill = _vertical_gradient(W, H, (150, 240, 255), (150, 240, 255))
    colour.paste(Image.blend(colour, gloss_fill, 0.35), (0, 0), gloss)

    b_font = ImageFont.truetype(FONT_BOLD, 100 * S)
    b_mask = mask()
    d = ImageDraw.Draw(b_mask)
    bl, bt, br, bb = d.textbbox((0, 0), "B", font=b_font)
    bx = (ex0 + ex1) // 2 - (bl + br) // 2
    by = (ey0 + ey1) // 2 - (bt + bb) // 2
    # A dark drop shadow under the letter, then the letter itself.
    shadow = mask()
    ImageDraw.Draw(shadow).text((bx + 3 * S, by + 3 * S), "B", font=b_font, fill=255)
    colour.paste((0, 60, 150), (0, 0), Image.composite(shadow, mask(), tile))
    d.text((bx, by), "B", font=b_font, fill=255)
    _paint(colour, cover, b_mask, (255, 255, 255))

    # Orange swoosh: a crescent sweeping under the tile and up its right side.
    swoosh = mask()
    sd = ImageDraw.Draw(swoosh)
    sd.ellipse((0 * S, 34 * S, 152 * S, 172 * S), fill=255)
    sd.ellipse((-6 * S, 22 * S, 146 * S, 162 * S), fill=0)
    # Keep the part below the diagonal from the lower left to the upper right,
    # so the crescent tapers to points at both ends.
    cut = mask()
    ImageDraw.Draw(cut).polygon(
        [(0, 150 * S), (0, 177 * S), (176 * S, 177 * S), (176 * S, 20 * S)], fill=255)
    swoosh = Image.composite(swoosh, mask(), cut)
    _paint(colour, cover, swoosh, _vertical_gradient(W, H, (255, 210, 40), (255, 120, 0)))

    # The name, in a bold face with a white-to-ice gradient.
    text_x0, text_x1 = 156 * S, 405 * S
    name_font = _fit_font(FONT_BOLD, "Bravolin", text_x1 - text_x0, 66 * S)
    name = mask()
    nd = ImageDraw.Draw(name)
    nl, nt, nr, nb = nd.textbbox((0, 0), "Bravolin", font=name_font)
    name_y = 40 * S - nt
    nd.text((text_x0 - nl, name_y), "Bravolin", font=name_font, fill=255)
    _paint(colour, cover, name, _vertical_gradient(W, H, (255, 255, 255), (175, 220, 255)))
    name_bottom = name_y + nb

    # An orange rule under the name.
    rule_y = name_bottom + 9 * S
    rule = mask()
    ImageDraw.Draw(rule).rounded_rectangle(
        (text_x0 + 2 * S, rule_y, text_x0 + (nr - nl), rule_y + 5 * S), radius=2 * S, fill=255)
    _paint(colour, cover, rule, _vertical_gradient(W, H, (255, 210, 40), (255, 120, 0)))

    # The trade, smaller, spread to the width of the name.
    sub_text = "EDV-Dienstleistungen"
    sub_font = _fit_font(FONT_SUB, sub_text, nr - nl - 2 * S, 26 * S)
    sub = mask()
    sdw = ImageDraw.Draw(sub)
    sl, st, sr, sb = sdw.textbbox((0, 0), sub_text, font=sub_font)
    sub_y = rule_y + 13 * S - st
    sdw.text((text_x0 + 2 * S - sl, sub_y), sub_text, font=sub_font, fill=255)
    _paint(colour, cover, sub, (255, 230, 120))

    # Down to the real size: colours are averaged over the dark blue they
    # will be shown on; a pixel is artwork only where at least half of it is
    # covered, everything else is exactly silver, so keying out silver
    # leaves no grey fringe.
    small_colour = colour.resize((LOGO_W, LOGO_H), Image.BOX)
    small_cover = cover.resize((LOGO_W, LOGO_H), Image.BOX)
    return small_colour, small_cover


def logo_to_indexed(colour, cover):
    """Palette index 0 is silver; the artwork gets up to 255 other colours."""
    art = colour.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    art_palette = art.getpalette()[: 255 * 3]
    palette = [SILVER_KEY]
    for i in range(255):
        rgb = tuple(art_palette[3 * i:3 * i + 3]) if 3 * i + 2 < len(art_palette) else (0, 0, 0)
        if rgb == SILVER_KEY:
            rgb = (192, 192, 200)   # never let artwork turn transparent
        palette.append(rgb)
    art_px = art.load()
    cover_px = cover.load()
    pixels = [[0] * LOGO_W for _ in range(LOGO_H)]
    for y in range(LOGO_H):
        for x in range(LOGO_W):
            if cover_px[x, y] >= 128:
                pixels[y][x] = art_px[x, y] + 1
    return palette, pixels


def write_bmp8(path, palette, pixels):
    """An uncompressed (BI_RGB), bottom-up, 8-bit BMP with a 256-entry palette."""
    h = len(pixels)
    w = len(pixels[0])
    stride = (w + 3) & ~3
    data = bytearray()
    for row in reversed(pixels):
        data += bytes(row) + bytes(stride - w)
    colours = len(palette)
    assert colours == 256
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(data), 3780, 3780, colours, 0)
    _write(path, file_header + info + pal + bytes(data))


# ---------------------------------------------------------------------------

def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def _save_png(img, path):
    buf = io.BytesIO()
    img.save(buf, format="PNG", optimize=False, compress_level=9)
    _write(path, buf.getvalue())


def main(out_dir=HERE):
    icons = {size: render_stopwatch(size) for size in (16, 32, 48)}
    write_ico(os.path.join(out_dir, "stopwatch.ico"), [icons[32], icons[16]])
    for size, rows in icons.items():
        _save_png(rows_to_rgba(rows), os.path.join(out_dir, "stopwatch-%d.png" % size))

    colour, cover = render_logo()
    palette, pixels = logo_to_indexed(colour, cover)
    write_bmp8(os.path.join(out_dir, "logo.bmp"), palette, pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else HERE)

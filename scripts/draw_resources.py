#!/usr/bin/env python3
"""Draws Tollivan's two image resources and writes them into dialog/resources/.

    dialog/resources/background.bmp  bitmap 114, the dialog's background picture
    dialog/resources/tollivan.ico    icon 111, the application icon

Run it by hand from anywhere (python3 scripts/draw_resources.py) after
changing the dialog layout or the look, and commit the two files it writes.
The build only compiles the committed files and never runs this script.

Needs python3 (standard library only) and ImageMagick's `convert` with the
DejaVu fonts (Debian: imagemagick, fonts-dejavu-core). `convert` only
rasterises the text; the panels are drawn here, and the BMP and ICO bytes
are written here as well, so their exact layout does not depend on which
ImageMagick version is installed.
"""

import math
import os
import shutil
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RES = os.path.join(ROOT, "dialog", "resources")

# ---------------------------------------------------------------------------
# Background bitmap
# ---------------------------------------------------------------------------

# The dialog's client area at 96 DPI. With the dialog font, one dialog unit
# is 1.5 px across and 1.625 px down.
WIDTH, HEIGHT = 378, 486
DU_X, DU_Y = 1.5, 1.625

# Behind the radio buttons. The dialog paints them on a solid brush of this
# colour with a transparent text background, so every panel (the Operations
# panel above all) has to be filled with exactly this colour.
PANEL = (148, 183, 234)
PANEL_LIGHT = (214, 229, 250)   # top and left edge of a raised panel
PANEL_SHADOW = (72, 104, 160)   # bottom and right edge
PANEL_SHADOW_SOFT = (104, 138, 196)
# The page behind the panels, a little darker than them, top to bottom.
PAGE_TOP = (124, 162, 222)
PAGE_BOTTOM = (100, 138, 202)

CAPTION_COLOUR = "#0a2a8c"
LABEL_COLOUR = "#000000"
FONT = "DejaVu-Sans-Condensed"
FONT_BOLD = "DejaVu-Sans-Condensed-Bold"
FONT_PX = 12          # close to 8 pt MS Sans Serif at 96 DPI
LABEL_PX = 11         # labels stop short of the fields to their right
ASCENT_PX = 11        # top of a static control's text to its baseline
CAP_HALF_PX = 4       # half the height of a capital, to centre a line
CAPTION_PX = 11
CAPTION_CAP_PX = 8
CAPTION_BELOW_EDGE = 5  # caption baseline below the panel's top
TAB_PAD = 1

# The group boxes of the dialog template: caption and x, y, w, h in dialog units.
PANELS = [
    ("In", 7, 7, 117, 53),
    ("Out", 130, 7, 115, 53),
    ("Operations", 7, 65, 238, 68),
    ("Index list", 7, 140, 238, 56),
    ("User index", 7, 211, 238, 73),
]

# Static labels: text and top-left corner in dialog units.
LABELS = [
    ("Address", 13, 21),
    ("Instruction", 13, 40),
    ("Address", 136, 21),
    ("Select index", 13, 154),
    ("Index name", 13, 226),
    ("User index", 13, 245),
]

# The radio buttons are only their 8x8 circles; their texts are part of the
# picture, left-aligned at RADIO_TEXT_X and centred on each circle.
RADIO_TEXT_X = 70
RADIO_CIRCLE = 8
RADIOS = [
    ("Get PSX-EXE address from RAM", 77),
    ("Get RAM address from PSX-EXE", 89),
    ("Get RAM address from load/store instruction", 100),
    ("Get LBA from CD image address", 113),
]


def px_x(du):
    return int(round(du * DU_X))


def px_y(du):
    return int(round(du * DU_Y))


def panel_box(x, y, w, h):
    """Pixel box [x0, x1) x [y0, y1) a group box covers; the far edges are
    rounded outwards so the whole group box is inside."""
    x0 = math.floor(x * DU_X)
    y0 = math.floor(y * DU_Y)
    x1 = math.ceil((x + w) * DU_X)
    y1 = math.ceil((y + h) * DU_Y)
    return x0, y0, x1, y1


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def text_width(text, font):
    """Width in pixels of a line of text, as `convert` lays it out."""
    out = subprocess.run(["convert", "-font", font, "-pointsize", str(CAPTION_PX),
                          "label:" + text, "-trim", "-format", "%w", "info:"],
                         stdout=subprocess.PIPE, check=True).stdout
    return int(out)


def draw_panels():
    """Returns the page with its raised panels as rows of RGB tuples."""
    rows = []
    for y in range(HEIGHT):
        colour = lerp(PAGE_TOP, PAGE_BOTTOM, y / (HEIGHT - 1))
        rows.append([colour] * WIDTH)

    def fill(x0, y0, x1, y1, colour):
        for yy in range(max(y0, 0), min(y1, HEIGHT)):
            row = rows[yy]
            for xx in range(max(x0, 0), min(x1, WIDTH)):
                row[xx] = colour

    for caption, x, y, w, h in PANELS:
        x0, y0, x1, y1 = panel_box(x, y, w, h)
        # The face covers the group box. The light edge lies on its first
        # two rows and columns; the shadow lies just past its last ones, so
        # the face reaches the group box's right edge, which is where the
        # radio buttons' area ends.
        fill(x0, y0, x1, y1, PANEL)
        fill(x0, y1, x1 + 2, y1 + 2, PANEL_SHADOW)
        fill(x1, y0, x1 + 2, y1 + 2, PANEL_SHADOW)
        fill(x0 + 1, y1 + 1, x1 + 2, y1 + 2, PANEL_SHADOW_SOFT)
        fill(x1 + 1, y0 + 1, x1 + 2, y1 + 2, PANEL_SHADOW_SOFT)
        fill(x0, y0, x1, y0 + 2, PANEL_LIGHT)
        fill(x0, y0, x0 + 2, y1, PANEL_LIGHT)
        # Round off the corners where light meets shadow.
        fill(x1, y0, x1 + 1, y0 + 1, PANEL_SHADOW_SOFT)
        fill(x0, y1, x0 + 1, y1 + 1, PANEL_SHADOW_SOFT)
        # The caption sits on a tab of the panel's face that stands up from
        # its top edge; there is too little room between the In and Out
        # panels and the Operations panel for a caption wholly above it.
        cx = caption_x(x)
        cw = text_width(caption, FONT_BOLD)
        tx0, tx1 = cx - 3, cx + cw + 3
        ty0 = caption_baseline(y0) - CAPTION_CAP_PX - TAB_PAD
        fill(tx0, ty0, tx1, y0 + 2, PANEL)
        fill(tx0, ty0, tx1, ty0 + 1, PANEL_LIGHT)
        fill(tx0, ty0, tx0 + 1, y0, PANEL_LIGHT)
        fill(tx1, ty0 + 1, tx1 + 1, y0, PANEL_SHADOW)
    return rows


def caption_x(x):
    return px_x(x + 2) + 2


def caption_baseline(y0):
    return y0 + CAPTION_BELOW_EDGE


def text_args():
    """The `convert` arguments that draw every text onto the page."""
    args = ["-pointsize", str(CAPTION_PX), "-font", FONT_BOLD, "-fill", CAPTION_COLOUR]
    for caption, x, y, _, _ in PANELS:
        # On the tab at the panel's top-left corner: the capitals stand above
        # the panel's top edge, the descenders reach just inside it.
        _, y0, _, _ = panel_box(x, y, 0, 0)
        args += ["-annotate", "+%d+%d" % (caption_x(x), caption_baseline(y0)), caption]

    args += ["-pointsize", str(LABEL_PX), "-font", FONT, "-fill", LABEL_COLOUR]
    for label, x, y in LABELS:
        args += ["-annotate", "+%d+%d" % (px_x(x), px_y(y) + ASCENT_PX), label]
    args += ["-pointsize", str(FONT_PX)]
    for text, y in RADIOS:
        centre = (y + RADIO_CIRCLE / 2) * DU_Y
        baseline = int(round(centre)) + CAP_HALF_PX
        args += ["-annotate", "+%d+%d" % (px_x(RADIO_TEXT_X), baseline), text]
    return args


def ppm(rows):
    data = bytearray(b"P6 %d %d 255\n" % (len(rows[0]), len(rows)))
    for row in rows:
        for r, g, b in row:
            data += bytes((r, g, b))
    return bytes(data)


def run_convert(args, stdin, size):
    """Runs `convert` and returns the raw pixels it writes to stdout."""
    out = subprocess.run(["convert"] + args, input=stdin,
                         stdout=subprocess.PIPE, check=True).stdout
    if len(out) != size:
        sys.exit("draw_resources: convert returned %d bytes, expected %d"
                 % (len(out), size))
    return out


def write_bmp(path, rgb, width, height):
    """24-bit uncompressed BMP with a BITMAPINFOHEADER, rows bottom-up."""
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height - 1, -1, -1):
        row = rgb[y * width * 3:(y + 1) * width * 3]
        for x in range(width):
            r, g, b = row[x * 3:x * 3 + 3]
            pixels += bytes((b, g, r))
        pixels += b"\0" * (stride - width * 3)
    offset = 14 + 40
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    # 3780 pixels per metre is 96 DPI.
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0,
                       len(pixels), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


def draw_background():
    page = ppm(draw_panels())
    args = ["ppm:-", "+set", "date:create"] + text_args()
    args += ["-depth", "8", "rgb:-"]
    rgb = run_convert(args, page, WIDTH * HEIGHT * 3)
    path = os.path.join(RES, "background.bmp")
    write_bmp(path, rgb, WIDTH, HEIGHT)
    return path


# ---------------------------------------------------------------------------
# Icon
# ---------------------------------------------------------------------------

ICON_PX = 32
ICON_FILL_TOP = "#4f8fe6"
ICON_FILL_BOTTOM = "#1c4fae"
ICON_EDGE = "#0e2f74"


def draw_icon_rgba():
    """A blue rounded square with a white "0x" on it, as raw RGBA bytes."""
    s = ICON_PX
    args = [
        "-size", "%dx%d" % (s, s), "xc:none",
        # The square, shaded top to bottom: a gradient clipped to its shape.
        "(", "-size", "%dx%d" % (s, s), "gradient:%s-%s" % (ICON_FILL_TOP, ICON_FILL_BOTTOM),
        "(", "-size", "%dx%d" % (s, s), "xc:black", "-fill", "white",
        "-draw", "roundrectangle 1,1 30,30 6,6", ")",
        "-alpha", "off", "-compose", "copy_opacity", "-composite", ")",
        "-compose", "over", "-composite",
        "-fill", "none", "-stroke", ICON_EDGE, "-strokewidth", "1",
        "-draw", "roundrectangle 1,1 30,30 6,6",
        "-stroke", "none", "-fill", "white", "-font", "DejaVu-Sans-Bold",
        "-pointsize", "17", "-gravity", "center", "-annotate", "+0+0", "0x",
        "-depth", "8", "rgba:-",
    ]
    return run_convert(args, None, s * s * 4)


def write_ico(path, rgba, size):
    """An ICO with one 32-bit DIB image (BGRA plus the AND mask), no PNG."""
    xor = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for y in range(size - 1, -1, -1):
        row_mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            if a == 0:
                r = g = b = 0
                row_mask[x // 8] |= 0x80 >> (x % 8)
            xor += bytes((b, g, r, a))
        mask += row_mask
    # The DIB's height counts the XOR image and the mask together.
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                       len(xor) + len(mask), 0, 0, 0, 0)
    image = info + bytes(xor) + bytes(mask)
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                        len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(icondir + entry + image)


def draw_icon():
    path = os.path.join(RES, "tollivan.ico")
    write_ico(path, draw_icon_rgba(), ICON_PX)
    return path


def main():
    if shutil.which("convert") is None:
        sys.exit("draw_resources: needs ImageMagick's convert")
    for path in (draw_background(), draw_icon()):
        print("wrote", os.path.relpath(path, ROOT))


if __name__ == "__main__":
    main()

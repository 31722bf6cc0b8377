#!/usr/bin/env python3
"""Makes the Windows icon file from the program's XPM pictures (res/), so the
icon is drawn once for both platforms: xpm2ico.py OUT.ico IN.xpm...
Each picture becomes a 32-bit image of the icon, transparent where the XPM
says None."""
import re
import struct
import sys


def read_xpm(path):
    rows = re.findall(r'"([^"]*)"', open(path, encoding="ascii").read())
    width, height, ncolours, cpp = (int(v) for v in rows[0].split()[:4])
    colours = {}
    for line in rows[1:1 + ncolours]:
        key, spec = line[:cpp], line[cpp:].split()
        value = spec[spec.index("c") + 1]
        colours[key] = None if value.lower() == "none" else int(value.lstrip("#"), 16)
    pixels = [[colours[row[x * cpp:(x + 1) * cpp]] for x in range(width)]
              for row in rows[1 + ncolours:1 + ncolours + height]]
    return width, height, pixels


def icon_image(width, height, pixels):
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    for row in reversed(pixels):
        bits = bytearray(mask_stride)
        for x, rgb in enumerate(row):
            if rgb is None:
                colour += b"\0\0\0\0"
                bits[x // 8] |= 0x80 >> (x % 8)
            else:
                colour += struct.pack("<BBBB", rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16, 0xFF)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def main():
    out, inputs = sys.argv[1], sys.argv[2:]
    images = [(w, h, icon_image(w, h, p)) for w, h, p in (read_xpm(i) for i in inputs)]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for w, h, image in images:
        data += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for _, _, image in images:
        data += image
    open(out, "wb").write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Writes the two demo pictures of the README as ".bin" image files for the card:

    front_status_72x16.bin   72 x 16 RGB888: "BUSY" in red, the time left in white, a green progress bar
    back_status_160x80.bin   160 x 80 L8: a title, the phase and time left, a progress bar and the grey levels

    docs/screens/demo_images.py OUT_DIR

The letters are drawn from the 5 x 7 pixel font below; nothing else is read.
"""
import os
import struct
import sys

FONT = {  # 5 x 7, '#' lit
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "V": ["#   #", "#   #", "#   #", "#   #", "#   #", " # # ", "  #  "],
    "Y": ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    ":": ["     ", "  #  ", "  #  ", "     ", "  #  ", "  #  ", "     "],
    " ": ["     "] * 7,
}


class Picture:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0)] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, x, y, w, h, colour):
        for row in range(y, y + h):
            for column in range(x, x + w):
                self.put(column, row, colour)

    def text(self, x, y, text, colour, scale=1):
        for char in text:
            for row, line in enumerate(FONT[char]):
                for column, cell in enumerate(line):
                    if cell == "#":
                        self.fill(x + column * scale, y + row * scale, scale, scale, colour)
            x += 6 * scale

    def rgb888(self):  # ".bin" colour format 0x0F: bytes blue, green, red
        rows = (bytes(c for (r, g, b) in line for c in (b, g, r)) for line in self.pixels)
        return bin_header(0x0F, self.width, self.height, self.width * 3) + b"".join(rows)

    def l8(self):  # ".bin" colour format 0x06: one luminance byte
        rows = (bytes((77 * r + 150 * g + 29 * b) >> 8 for (r, g, b) in line) for line in self.pixels)
        return bin_header(0x06, self.width, self.height, self.width) + b"".join(rows)


def bin_header(colour_format, width, height, stride):
    return struct.pack("<BBHHHHH", 0x19, colour_format, 0, width, height, stride, 0)


def grey(level):
    return (level, level, level)


def front_status():
    picture = Picture(72, 16)
    picture.text(1, 1, "BUSY", (0xDC, 0x26, 0x26))
    picture.text(37, 1, "24:57", (0xFF, 0xFF, 0xFF))
    picture.fill(1, 11, 70, 4, (0x33, 0x33, 0x33))
    for x in range(42):  # 60 % done, a gradient from dark to full green
        share = x / 41
        colour = tuple(round(a + (b - a) * share) for a, b in zip((0x10, 0x42, 0x24), (0x16, 0xA3, 0x4A)))
        picture.fill(1 + x, 11, 1, 4, colour)
    return picture.rgb888()


def back_status():
    picture = Picture(160, 80)
    picture.text(4, 3, "VORN BAR", grey(0xFF), scale=2)
    picture.text(4, 26, "FOCUS", grey(0xAA))
    picture.text(118, 26, "24:57", grey(0xFF))
    picture.fill(4, 40, 144, 10, grey(0x44))
    picture.fill(6, 42, 84, 6, grey(0xFF))
    for level in range(16):  # the panel's 16 grey levels
        picture.fill(4 + level * 9, 60, 9, 14, grey(level * 17))
    return picture.l8()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in (("front_status_72x16.bin", front_status()), ("back_status_160x80.bin", back_status())):
        with open(os.path.join(out, name), "wb") as file:
            file.write(data)
        print(os.path.join(out, name))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the pictures of the language libraries (8-bit .bmp files) and the
resource script that names them (pictures.rcs).  Run it again after changing
a picture; its output is kept with the sources.

    python3 make_pictures.py
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Palette: index -> (r, g, b)
PALETTE = [
    (255, 255, 255),  # 0 white
    (0, 0, 0),        # 1 black
    (128, 128, 128),  # 2 grey
    (200, 200, 200),  # 3 light grey
    (40, 90, 200),    # 4 blue
    (210, 60, 40),    # 5 red
    (40, 150, 60),    # 6 green
    (244, 243, 238),  # 7 face (0xEEF3F4 as r, g, b = F4 F3 EE)
    (255, 0, 255),    # 8 magenta
    (90, 90, 90),     # 9 dark grey
    (160, 190, 240),  # 10 pale blue
]

DIGITS = {
    '0': ["111", "101", "101", "101", "111"],
    '1': ["010", "110", "010", "010", "111"],
    '2': ["111", "001", "111", "100", "111"],
    '3': ["111", "001", "111", "001", "111"],
    '4': ["101", "101", "111", "001", "001"],
    '5': ["111", "100", "111", "001", "111"],
    '6': ["111", "100", "111", "101", "111"],
    '7': ["111", "001", "010", "010", "010"],
    '8': ["111", "101", "111", "101", "111"],
    '9': ["111", "101", "111", "001", "111"],
    'A': ["010", "101", "111", "101", "101"],
}


class Picture:
    def __init__(self, w, h, bg=0):
        self.w, self.h = w, h
        self.px = [[bg] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1):
            self.set(x, y0, c)
            self.set(x, y1 - 1, c)
        for y in range(y0, y1):
            self.set(x0, y, c)
            self.set(x1 - 1, y, c)

    def line(self, x0, y0, x1, y1, c):
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err = dx + dy
        while True:
            self.set(x0, y0, c)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy

    def text(self, x, y, s, c, scale=1):
        for ch in s:
            g = DIGITS.get(ch)
            if g:
                for r, row in enumerate(g):
                    for k, bit in enumerate(row):
                        if bit == '1':
                            self.fill(x + k * scale, y + r * scale, x + (k + 1) * scale, y + (r + 1) * scale, c)
            x += 4 * scale

    def text_width(self, s, scale=1):
        return len(s) * 4 * scale - scale

    def save(self, path):
        stride = (self.w + 3) & ~3
        image = bytearray()
        for y in range(self.h - 1, -1, -1):
            row = bytes(self.px[y]) + bytes(stride - self.w)
            image += row
        palette = bytearray()
        for i in range(256):
            r, g, b = PALETTE[i] if i < len(PALETTE) else (0, 0, 0)
            palette += bytes((b, g, r, 0))
        offset = 14 + 40 + len(palette)
        header = b'BM' + struct.pack('<IHHI', offset + len(image), 0, 0, offset)
        info = struct.pack('<IiiHHIIiiII', 40, self.w, self.h, 1, 8, 0, len(image), 3780, 3780, 256, 0)
        with open(path, 'wb') as f:
            f.write(header + info + palette + image)


def sheet(w, h, bg=0):
    """A white sheet with a grey outline."""
    p = Picture(w, h, 7)
    p.fill(2, 2, w - 2, h - 2, bg)
    p.frame(2, 2, w - 2, h - 2, 2)
    return p


def numbered_cells(p, x0, y0, x1, y1, cols, rows, order, border):
    """Cells of an N-up sheet, numbered in the reading order."""
    cw, ch = (x1 - x0) // cols, (y1 - y0) // rows
    for n, (c, r) in enumerate(order(cols, rows)):
        cx, cy = x0 + c * cw, y0 + r * ch
        p.fill(cx + 2, cy + 2, cx + cw - 2, cy + ch - 2, 10 if n == 0 else 3)
        if border:
            p.frame(cx + 1, cy + 1, cx + cw - 1, cy + ch - 1, 1)
        label = str(n + 1)
        scale = 2 if cw >= 18 and ch >= 16 else 1
        tw = p.text_width(label, scale)
        p.text(cx + (cw - tw) // 2, cy + (ch - 5 * scale) // 2, label, 1, scale)


def order_of(kind):
    if kind == 'right_down':
        return lambda cols, rows: [(c, r) for r in range(rows) for c in range(cols)]
    if kind == 'down_right':
        return lambda cols, rows: [(c, r) for c in range(cols) for r in range(rows)]
    if kind == 'left_down':
        return lambda cols, rows: [(cols - 1 - c, r) for r in range(rows) for c in range(cols)]
    if kind == 'down_left':
        return lambda cols, rows: [(cols - 1 - c, r) for c in range(cols) for r in range(rows)]
    raise ValueError(kind)


PICTURES = {}


def add(pid, pic, note):
    PICTURES[pid] = (pic, note)


def nup(pid, count, landscape, border, kind):
    # The sheet as it comes out: two and eight pages per sheet turn it.
    turned = count in (2, 8)
    wide = landscape != turned
    w, h = (90, 70) if wide else (70, 90)
    p = sheet(w, h)
    cols, rows = {1: (1, 1), 2: (2, 1), 4: (2, 2), 8: (4, 2), 16: (4, 4)}[count]
    if not wide:
        cols, rows = rows, cols
    numbered_cells(p, 4, 4, w - 4, h - 4, cols, rows, order_of(kind), border)
    add(pid, p, "%d pages per sheet, %s, %s, %s" % (count, "landscape" if landscape else "portrait",
                                                    "border" if border else "no border", kind))


def one_page(pid, landscape):
    w, h = (90, 70) if landscape else (70, 90)
    p = sheet(w, h)
    for y in range(10, h - 10, 6):
        p.fill(10, y, w - 10 - (12 if y % 18 == 10 else 0), y + 2, 2)
    p.fill(10, 10, 10 + (w - 20) // 2, 13, 1)
    add(pid, p, "one page per sheet, %s" % ("landscape" if landscape else "portrait"))


def poster(pid, landscape, marks=False, tiles=2):
    w, h = (90, 70) if landscape else (70, 90)
    p = sheet(w, h)
    cw, ch = (w - 8) // tiles, (h - 8) // tiles
    for r in range(tiles):
        for c in range(tiles):
            x, y = 4 + c * cw, 4 + r * ch
            p.fill(x + 1, y + 1, x + cw - 1, y + ch - 1, 10)
            p.frame(x, y, x + cw, y + ch, 9)
            if marks:
                for d in range(4):
                    p.set(x + d, y, 5)
                    p.set(x, y + d, 5)
    p.text(w // 2 - 2, h // 2 - 5, "A", 1, 2)
    add(pid, p, "poster %dx%d%s, %s" % (tiles, tiles, " with crop marks" if marks else "",
                                        "landscape" if landscape else "portrait"))


def stack(pid, labels, note):
    """Copies as stacks of numbered sheets, left to right."""
    p = Picture(96, 48, 7)
    x = 4
    for group in labels:
        for k, lab in enumerate(group):
            ox, oy = x + k * 3, 6 + k * 3
            p.fill(ox, oy, ox + 18, oy + 24, 0)
            p.frame(ox, oy, ox + 18, oy + 24, 9)
        top = group[-1]
        ox, oy = x + (len(group) - 1) * 3, 6 + (len(group) - 1) * 3
        p.text(ox + 6, oy + 8, top, 1, 2)
        x += 18 + 3 * len(group) + 6
    add(pid, p, note)


def printer_picture(pid):
    p = Picture(60, 60, 7)
    p.fill(10, 24, 50, 44, 3)
    p.frame(10, 24, 50, 44, 9)
    p.fill(16, 10, 44, 24, 0)
    p.frame(16, 10, 44, 24, 2)
    p.fill(16, 44, 44, 52, 0)
    p.frame(16, 44, 44, 52, 2)
    p.fill(40, 28, 46, 31, 6)
    add(pid, p, "the printer")


def feed_picture(pid, long_edge):
    p = Picture(60, 60, 7)
    if long_edge:
        p.fill(8, 18, 52, 48, 0)
        p.frame(8, 18, 52, 48, 9)
    else:
        p.fill(16, 8, 44, 52, 0)
        p.frame(16, 8, 44, 52, 9)
    # The arrow of the feed direction.
    p.fill(28, 2, 32, 14, 4)
    for d in range(6):
        p.fill(30 - d, 2 + d, 30 + d, 3 + d, 4)
    add(pid, p, "paper fed %s edge first" % ("long" if long_edge else "short"))


def duplex_picture(pid):
    p = Picture(60, 60, 7)
    p.fill(8, 12, 30, 48, 0)
    p.frame(8, 12, 30, 48, 9)
    p.text(15, 24, "1", 1, 2)
    p.fill(32, 12, 54, 48, 3)
    p.frame(32, 12, 54, 48, 9)
    p.text(39, 24, "2", 1, 2)
    add(pid, p, "two sides of a sheet")


def brand_picture(pid):
    p = Picture(40, 40, 7)
    p.fill(6, 6, 34, 34, 4)
    p.fill(12, 12, 28, 28, 7)
    p.fill(16, 16, 24, 24, 5)
    add(pid, p, "the maker's mark")


def small_paper(pid):
    p = Picture(30, 30, 7)
    p.fill(7, 3, 23, 27, 0)
    p.frame(7, 3, 23, 27, 9)
    for y in range(7, 24, 4):
        p.fill(10, y, 20, y + 1, 2)
    add(pid, p, "a sheet")


def media_picture(pid):
    p = Picture(60, 60, 7)
    for k in range(4):
        p.fill(8 + k * 2, 30 - k * 5, 52 + k * 2, 36 - k * 5, 0)
        p.frame(8 + k * 2, 30 - k * 5, 52 + k * 2, 36 - k * 5, 9)
    add(pid, p, "paper in the tray")


def image_picture(pid):
    p = Picture(60, 60, 7)
    p.fill(8, 8, 52, 52, 0)
    p.frame(8, 8, 52, 52, 9)
    for x in range(12, 48):
        p.fill(x, 48 - (x - 12) // 2, x + 1, 48, 6)
    p.fill(36, 14, 44, 22, 5)
    add(pid, p, "image adjustment")


# ---- the pictures ------------------------------------------------------------

printer_picture(115)
feed_picture(902, False)
feed_picture(903, True)
duplex_picture(905)
brand_picture(901)
small_paper(631)
stack(425, [["1", "1"], ["2", "2"], ["3", "3"]], "copies uncollated")
stack(426, [["1", "2", "3"], ["1", "2", "3"]], "copies collated")
stack(5008, [["3", "2", "1"], ["3", "2", "1"]], "copies collated, reverse order")
stack(5021, [["3", "3"], ["2", "2"], ["1", "1"]], "copies uncollated, reverse order")
media_picture(119)
image_picture(120)

one_page(888, False)
one_page(886, True)
ORDER_KINDS = ['right_down', 'down_right', 'left_down', 'down_left']
TABLE = {
    (0, 0): [[847, 839], [835, 857, 851, 876], [831, 800, 813, 812], [860, 874, 846, 879]],
    (0, 1): [[809, 875], [830, 807, 850, 877], [798, 842, 815, 790], [777, 773, 775, 771]],
    (1, 0): [[871, 862], [829, 801, 853, 864], [794, 786, 795, 803], [826, 849, 866, 878]],
    (1, 1): [[883, 868], [832, 820, 814, 843], [869, 838, 791, 818], [778, 774, 776, 772]],
}
for (border, landscape), rows in TABLE.items():
    for count, ids in zip((2, 4, 8, 16), rows):
        for k, pid in enumerate(ids):
            if count == 2:
                kind = ['right_down', 'left_down'][k] if not landscape else ['down_right', 'down_left'][k]
            else:
                kind = ORDER_KINDS[k]
            nup(pid, count, bool(landscape), bool(border), kind)
poster(1060, False)
poster(1058, True)
POSTER_ROWS = [(144, 148, 154), (145, 149, 155), (150, 146, 156), (147, 153, 157),
               (158, 162, 166), (159, 163, 167), (160, 164, 168), (161, 165, 169)]
for row, ids in enumerate(POSTER_ROWS):
    landscape = row >= 4
    marks = (row // 2) % 2 == 1
    for k, pid in enumerate(ids):
        poster(pid, landscape, marks, 2 + k)


def main():
    lines = ["# Pictures of the pages (drawn by pictures/make_pictures.py).", ""]
    for pid in sorted(PICTURES):
        pic, note = PICTURES[pid]
        name = "p%d.bmp" % pid
        pic.save(os.path.join(HERE, name))
        lines.append('BITMAP %d "pictures/%s"    # %s' % (pid, name, note))
    with open(os.path.join(HERE, "..", "pictures.rcs"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()

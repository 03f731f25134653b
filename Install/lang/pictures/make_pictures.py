#!/usr/bin/env python3
"""Draws the setup program's page pictures and button skins (8-bit .bmp
files) and the resource script that names them (../pictures.rcs), which the
bitmap libraries Qelpix64.dll / Qelpix32.dll and the right-to-left language
libraries include.  Run it again after changing a picture; its output is kept
with the sources.  The drawing helpers are the UI plug-in's.

    python3 make_pictures.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'ui', 'ui', 'lang', 'pictures'))
from make_pictures import Picture  # noqa: E402  (palette: 0 white, 2 grey, 3 light grey, 4 blue, 7 face, 9 dark grey, 10 pale blue)

PAGE_W, PAGE_H = 474, 342   # a 316 x 210 dialog-unit page in 8-point MS Shell Dlg


def page():
    """The wizard pages' background: face colour, a blue band with a printer."""
    p = Picture(PAGE_W, PAGE_H, 7)
    p.fill(0, 0, PAGE_W, 56, 4)
    p.fill(0, 56, PAGE_W, 58, 10)
    # A printer at the band's right end.
    p.fill(400, 14, 452, 42, 0)
    p.frame(400, 14, 452, 42, 9)
    p.fill(410, 6, 442, 14, 0)
    p.frame(410, 6, 442, 14, 9)
    p.fill(408, 30, 444, 34, 9)
    p.frame(0, 0, PAGE_W, PAGE_H, 2)
    return p


def skin(face, edge):
    p = Picture(100, 28, face)
    p.frame(0, 0, 100, 28, edge)
    p.fill(2, 2, 98, 5, 0 if face != 9 else 3)
    return p


def icon(kind):
    """48 x 48 pictures of the connection choices."""
    p = Picture(48, 48, 7)
    p.fill(8, 16, 40, 34, 0)
    p.frame(8, 16, 40, 34, 9)
    if kind == 'usb':
        p.line(24, 34, 24, 46, 4)
        p.fill(21, 42, 28, 47, 4)
    elif kind == 'wired':
        p.line(40, 25, 47, 25, 6)
        p.line(47, 25, 47, 47, 6)
    elif kind == 'wireless':
        for r in (4, 8, 12):
            p.line(24 - r, 12 - r // 2, 24, 12 - r, 4)
            p.line(24, 12 - r, 24 + r, 12 - r // 2, 4)
    else:
        p.fill(14, 20, 34, 30, 10)
    return p


PICTURES = [
    (144, 'p144.bmp', lambda: icon('wired'), 'wired network'),
    (145, 'p145.bmp', lambda: icon('usb'), 'USB connection'),
    (146, 'p146.bmp', lambda: icon('wireless'), 'wireless network'),
    (147, 'page.bmp', page, 'page background'),
    (148, 'page.bmp', None, 'selection page background'),
    (149, 'skin149.bmp', lambda: skin(4, 9), 'button skin: normal'),
    (150, 'skin150.bmp', lambda: skin(9, 1), 'button skin: pressed'),
    (151, 'skin151.bmp', lambda: skin(10, 4), 'button skin: hover'),
    (152, 'skin152.bmp', lambda: skin(3, 2), 'button skin: disabled'),
    (153, 'page.bmp', None, 'network printer page background'),
    (531, 'page.bmp', None, 'uninstall page background'),
    (12010, 'p12010.bmp', lambda: icon('one-key'), 'one-key wireless'),
]


def main():
    lines = ['# Written by pictures/make_pictures.py: the setup pages\' pictures and button skins.']
    for number, name, draw, what in PICTURES:
        if draw:
            draw().save(os.path.join(HERE, name))
        lines.append('BITMAP %d "pictures/%s"    # %s' % (number, name, what))
    with open(os.path.join(HERE, '..', 'pictures.rcs'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()

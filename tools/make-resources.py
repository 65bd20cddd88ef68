#!/usr/bin/env python3
"""Draws the program's own pictures (folder and file symbols, drive symbols, button glyphs, menu
symbols, logo, backgrounds) as small 24-bit BMP files into the folder given as the only argument.
Every picture is made from a few filled shapes, so the program ships no third-party art.

    tools/make-resources.py build/bin/resources"""
import hashlib
import os
import struct
import sys

WHITE, BLACK = (255, 255, 255), (0, 0, 0)
FOLDER, FOLDER_EDGE = (240, 200, 80), (160, 120, 30)
PAPER, PAPER_EDGE = (250, 250, 250), (90, 90, 90)
RED, GREEN, BLUE, GREY = (200, 40, 40), (40, 150, 60), (40, 90, 200), (150, 150, 150)
MAGENTA = (255, 0, 255)  # the transparent colour of the bitmaps


class Picture:
    def __init__(self, width, height, background=MAGENTA):
        self.width, self.height = width, height
        self.pixels = [[background] * width for _ in range(height)]

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(self.height, y1)):
            for x in range(max(0, x0), min(self.width, x1)):
                self.pixels[y][x] = colour

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0 + 1, colour)
        self.rect(x0, y1 - 1, x1, y1, colour)
        self.rect(x0, y0, x0 + 1, y1, colour)
        self.rect(x1 - 1, y0, x1, y1, colour)

    def cross(self, colour):
        n = min(self.width, self.height)
        for i in range(n // 4, n - n // 4):
            for d in (0, 1):
                self.rect(i + d, i, i + d + 1, i + 1, colour)
                self.rect(n - 1 - i - d, i, n - i - d, i + 1, colour)

    def bmp(self):
        row_bytes = (self.width * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.height - 1, -1, -1):  # BMP rows run bottom-up
            row = bytearray()
            for r, g, b in self.pixels[y]:
                row += bytes((b, g, r))
            data += row + b'\0' * (row_bytes - len(row))
        header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
        info = struct.pack('<IiiHHIIiiII', 40, self.width, self.height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        return header + info + bytes(data)


def file_symbol(n, mark=None):
    p = Picture(n, n)
    p.rect(n // 5, n // 10, n - n // 5, n - n // 10, PAPER)
    p.frame(n // 5, n // 10, n - n // 5, n - n // 10, PAPER_EDGE)
    for y in range(n // 4, n - n // 4, max(2, n // 8)):
        p.rect(n // 5 + 2, y, n - n // 5 - 2, y + 1, GREY)
    if mark:
        p.rect(n // 2, n // 2, n - n // 8, n - n // 8, mark)
    return p


def folder_symbol(n, mark=None, opened=False):
    p = Picture(n, n)
    p.rect(1, n // 5, n // 2, n // 3, FOLDER_EDGE)
    p.rect(1, n // 3 - 1, n - 1, n - n // 8, FOLDER)
    p.frame(1, n // 3 - 1, n - 1, n - n // 8, FOLDER_EDGE)
    if opened:
        p.rect(n // 6, n // 2, n - 1, n - n // 8, (250, 225, 130))
    if mark:
        p.rect(n // 2, n // 2, n - n // 8, n - n // 8, mark)
    return p


def recycle_symbol(n):
    p = Picture(n, n)
    p.rect(n // 4, n // 4, n - n // 4, n - n // 10, GREEN)
    p.rect(n // 5, n // 6, n - n // 5, n // 4, (20, 100, 40))
    return p


def drive_symbol(kind, state):
    p = Picture(16, 16)
    colour = {'removable': (120, 160, 220), 'fixed': GREY, 'cdrom': (220, 220, 220), 'network': (120, 200, 120)}[kind]
    if kind == 'cdrom':
        p.rect(3, 3, 13, 13, colour)
        p.rect(7, 7, 9, 9, BLACK)
    else:
        p.rect(1, 5, 15, 12, colour)
        p.frame(1, 5, 15, 12, BLACK)
        p.rect(11, 9, 13, 10, GREEN)
    if state == 'lost':
        p.rect(0, 0, 6, 6, (240, 180, 0))
    elif state == 'bad':
        p.rect(0, 0, 6, 6, RED)
    return p


def glyph(n, colour, shape):
    p = Picture(n, n)
    if shape == 'arrow':
        for i in range(n // 2):
            p.rect(n // 2 - i, n // 4 + i, n // 2 + i + 1, n // 4 + i + 1, colour)
        p.rect(n // 3, n // 4 + n // 2, n - n // 3, n - n // 8, colour)
    elif shape == 'circle':
        r = n // 2 - 2
        for y in range(n):
            for x in range(n):
                if (x - n // 2) ** 2 + (y - n // 2) ** 2 <= r * r:
                    p.pixels[y][x] = colour
    elif shape == 'cross':
        p.cross(colour)
    else:
        p.rect(n // 6, n // 6, n - n // 6, n - n // 6, colour)
        p.frame(n // 6, n // 6, n - n // 6, n - n // 6, BLACK)
    return p


def banner(width, height, top, bottom):
    p = Picture(width, height)
    for y in range(height):
        t = y / max(1, height - 1)
        p.rect(0, y, width, y + 1, tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
    return p


def pictures():
    out = {}
    for size, prefix in ((16, 'sm'), (32, 'lg')):
        out[prefix + 'file.bmp'] = file_symbol(size)
        out[prefix + 'filedel.bmp'] = file_symbol(size, RED)
        out[prefix + 'filefound.bmp'] = file_symbol(size, GREEN)
        out[prefix + 'folder.bmp'] = folder_symbol(size)
        out[prefix + 'folderdel.bmp'] = folder_symbol(size, RED)
        out[prefix + 'folderfound.bmp'] = folder_symbol(size, GREEN)
        out[prefix + 'folderopen.bmp'] = folder_symbol(size, opened=True)
        out[prefix + 'folderopendel.bmp'] = folder_symbol(size, RED, opened=True)
        out[prefix + 'recycle.bmp'] = recycle_symbol(size)
    for state in ('', 'lost', 'bad'):
        for kind in ('removable', 'fixed', 'cdrom', 'network'):
            out['drv%s%s.bmp' % (state, kind)] = drive_symbol(kind, state)
    for name in ('optdisplay', 'optdrvaccess', 'optfiles', 'optscan', 'sysinfohardware', 'sysinfosoftware',
                 'sysinfodrives', 'sysinfoenv'):
        out[name + '.bmp'] = glyph(32, BLUE, 'square')
    menu = ('meditinvertsel', 'meditselectall', 'mhelplaunchwizard', 'mhelptopics', 'mhelpwebsite', 'minfodrive',
            'minfosystem', 'mobjexit', 'mobjfindfiles', 'mobjopendrive', 'mobjoptions', 'mobjprintfilelist',
            'mobjproperties', 'mobjrename', 'mobjsaveandview', 'mobjsavefilelist', 'mobjsaveto', 'mobjviewasfile',
            'mobjviewashex', 'mobjviewastext', 'mtoolsfindlostdata', 'mviewarrangeitems', 'mviewdetails',
            'mviewlargeicons', 'mviewlist', 'mviewsmallicons', 'mopenimagefile', 'msavetoimagefile',
            'mrescanlocaldrives', 'mquickscan', 'mfullscan')
    for i, name in enumerate(menu):
        out[name + '.bmp'] = glyph(16, (40 + (i * 37) % 180, 90 + (i * 53) % 120, 200 - (i * 29) % 150), 'square')
    buttons = {'buttonopendrive': (BLUE, 'square'), 'buttonsaveto': (GREEN, 'arrow'), 'buttonview': (BLUE, 'circle'),
               'buttonfind': (FOLDER_EDGE, 'circle'), 'buttonfindlostdata': ((200, 120, 0), 'circle'),
               'buttonwipe': (RED, 'cross'), 'buttonwizard': ((120, 60, 180), 'square'),
               'buttonhelp': ((0, 140, 160), 'circle'), 'buttonexit': (RED, 'square'),
               'btnquickscan': (GREEN, 'arrow'), 'btnfullscan': (BLUE, 'arrow'), 'btnscanoptions': (GREY, 'square'),
               'btnhelp': ((0, 140, 160), 'circle'), 'btnok': (GREEN, 'circle'), 'btncancel': (RED, 'cross'),
               'btnupdate': (GREEN, 'arrow'), 'findlostdrive': (FOLDER_EDGE, 'circle'),
               'findcorruptdrive': (RED, 'circle')}
    for name, (colour, shape) in buttons.items():
        out[name + '.bmp'] = glyph(36, colour, shape)
    out['drvdlgstatus.bmp'] = banner(420, 40, (230, 240, 255), (180, 200, 240))
    out['mainbackground.bmp'] = banner(320, 240, (245, 248, 255), (190, 205, 235))
    out['logobuttonbar.bmp'] = banner(120, 60, (60, 90, 170), (20, 40, 110))
    logo = banner(180, 60, (40, 70, 160), (10, 30, 90))
    logo.rect(12, 14, 40, 46, FOLDER)
    logo.rect(18, 20, 34, 40, GREEN)
    out['logosmall.bmp'] = logo
    splash = banner(420, 240, (40, 70, 160), (10, 20, 60))
    splash.rect(30, 60, 110, 140, FOLDER)
    splash.rect(50, 80, 90, 120, GREEN)
    out['splash.bmp'] = splash
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    drawn = []
    for name, picture in sorted(pictures().items()):
        data = picture.bmp()
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
        drawn.append('%s  %s\n' % (hashlib.md5(data).hexdigest(), name))
    # The program takes its pictures from the desktop's icon theme and falls back on these; a picture an
    # OEM puts in their place (another file under the same name) is not in this list and wins.
    with open(os.path.join(folder, 'drawn.lst'), 'w') as f:
        f.writelines(drawn)
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""Builds the stub's bitmap font data from X11 PCF bitmap fonts.

Usage: genfont.py OUTPUT.cpp NAME=FONT.pcf.gz:PADTOP:EM [...]
       genfont.py --dump FONT.pcf.gz          (prints the font's metrics and coverage)

Each font becomes one face: 224 glyphs for the ANSI code page 1252 bytes 0x20 to 0xFF, each
stored as its advance, left bearing, ink width, first ink row and ink row count (3 bytes), and its
ink rows as a continuous 1-bit-per-pixel stream. Code points the font lacks are composed from
glyphs it has (accents, ligatures) or drawn as an open box.
"""
import gzip
import struct
import sys

PCF_PROPERTIES = 1 << 0
PCF_ACCELERATORS = 1 << 1
PCF_METRICS = 1 << 2
PCF_BITMAPS = 1 << 3
PCF_BDF_ENCODINGS = 1 << 5
PCF_BDF_ACCELERATORS = 1 << 8


class Table:
    """One PCF table: reads values in the byte order its format word names."""

    def __init__(self, data, offset):
        self.data = data
        self.pos = offset
        (self.format,) = struct.unpack_from('<I', data, offset)
        self.pos += 4
        self.big = bool(self.format & (1 << 2))

    def read(self, fmt):
        fmt = ('>' if self.big else '<') + fmt
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += struct.calcsize(fmt)
        return values if len(values) > 1 else values[0]


class PcfFont:
    def __init__(self, path):
        data = gzip.open(path).read() if path.endswith('.gz') else open(path, 'rb').read()
        if data[:4] != b'\x01fcp':
            raise ValueError(path + ': not a PCF font')
        (count,) = struct.unpack_from('<I', data, 4)
        tables = {}
        for i in range(count):
            kind, fmt, size, offset = struct.unpack_from('<IIII', data, 8 + 16 * i)
            tables[kind] = offset
        self.properties = self._properties(data, tables[PCF_PROPERTIES])
        self.metrics = self._metrics(data, tables[PCF_METRICS])
        self.bitmaps = self._bitmaps(data, tables[PCF_BITMAPS])
        self.encoding, self.default_glyph = self._encodings(data, tables[PCF_BDF_ENCODINGS])
        self.ascent = int(self.properties.get('FONT_ASCENT', 0))
        self.descent = int(self.properties.get('FONT_DESCENT', 0))
        accel = tables.get(PCF_BDF_ACCELERATORS, tables.get(PCF_ACCELERATORS))
        if accel is not None:
            t = Table(data, accel)
            t.pos += 8
            self.ascent, self.descent = t.read('ii')

    @staticmethod
    def _properties(data, offset):
        t = Table(data, offset)
        n = t.read('i')
        raw = [t.read('iBi') for _ in range(n)]
        t.pos += (4 - (n & 3)) & 3
        size = t.read('i')
        strings = data[t.pos:t.pos + size]

        def text(at):
            return strings[at:strings.index(b'\0', at)].decode('latin-1')

        return {text(name): (text(value) if is_string else value) for name, is_string, value in raw}

    @staticmethod
    def _metrics(data, offset):
        t = Table(data, offset)
        result = []
        if t.format & 0x100:   # compressed: unsigned bytes biased by 0x80
            n = t.read('h')
            for _ in range(n):
                lsb, rsb, width, asc, desc = (v - 0x80 for v in t.read('BBBBB'))
                result.append((lsb, rsb, width, asc, desc))
        else:
            n = t.read('i')
            for _ in range(n):
                lsb, rsb, width, asc, desc, _attr = t.read('hhhhhH')
                result.append((lsb, rsb, width, asc, desc))
        return result

    def _bitmaps(self, data, offset):
        t = Table(data, offset)
        n = t.read('i')
        offsets = [t.read('i') for _ in range(n)]
        sizes = [t.read('i') for _ in range(4)]
        pad_index = t.format & 3
        base = t.pos
        pad = 1 << pad_index
        msb_bit = bool(t.format & (1 << 3))
        unit = 1 << ((t.format >> 4) & 3)
        big = t.big
        glyphs = []
        for i in range(n):
            lsb, rsb, width, asc, desc = self.metrics[i]
            w, h = rsb - lsb, asc + desc
            stride = ((w + 7) // 8 + pad - 1) // pad * pad
            rows = []
            for y in range(h):
                row = bytearray(data[base + offsets[i] + y * stride: base + offsets[i] + (y + 1) * stride])
                if unit > 1 and big != msb_bit:   # bring the bytes of each scan unit into bit order
                    for u in range(0, len(row), unit):
                        row[u:u + unit] = row[u:u + unit][::-1]
                bits = []
                for x in range(w):
                    byte = row[x >> 3]
                    bit = (byte >> (7 - (x & 7))) & 1 if msb_bit else (byte >> (x & 7)) & 1
                    bits.append(bit)
                rows.append(bits)
            glyphs.append(rows)
        return glyphs

    @staticmethod
    def _encodings(data, offset):
        t = Table(data, offset)
        min2, max2, min1, max1, default = t.read('hhhhh')
        encoding = {}
        for b1 in range(min1, max1 + 1):
            for b2 in range(min2, max2 + 1):
                g = t.read('H')
                if g != 0xFFFF:
                    encoding[(b1 << 8) | b2] = g
        return encoding, default

    def glyph(self, codepoint):
        """(advance, left, top-row-from-cell-top, rows of bits) or None."""
        g = self.encoding.get(codepoint)
        if g is None:
            return None
        lsb, rsb, width, asc, desc = self.metrics[g]
        return Glyph(width, lsb, self.ascent - asc, self.bitmaps[g])


class Glyph:
    def __init__(self, advance, left, top, rows):
        self.advance, self.left, self.top, self.rows = advance, left, top, rows

    def width(self):
        return len(self.rows[0]) if self.rows else 0

    def pixels(self):
        return {(self.left + x, self.top + y)
                for y, row in enumerate(self.rows) for x, bit in enumerate(row) if bit}


def from_pixels(advance, pixels):
    if not pixels:
        return Glyph(advance, 0, 0, [])
    xs = [p[0] for p in pixels]
    ys = [p[1] for p in pixels]
    left, top = min(xs), min(ys)
    rows = [[1 if (x, y) in pixels else 0 for x in range(left, max(xs) + 1)]
            for y in range(top, max(ys) + 1)]
    return Glyph(advance, left, top, rows)


CP1252_HIGH = [0x20AC, None, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
               0x0160, 0x2039, 0x0152, None, 0x017D, None, None, 0x2018, 0x2019, 0x201C,
               0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, None,
               0x017E, 0x0178]


def cp1252_to_unicode(byte):
    if 0x80 <= byte <= 0x9F:
        return CP1252_HIGH[byte - 0x80]
    return byte


# Stand-ins for code points a font may lack: a sequence of code points drawn side by side, or a
# base letter with a mark placed over it.
COMPOSED = {
    0x2026: ('row', [0x2E, 0x2E, 0x2E]),
    0x2030: ('row', [0x25, 0xB0]),
    0x0152: ('row', [0x4F, 0x45]),
    0x0153: ('row', [0x6F, 0x65]),
    0x2122: ('row', [0x54, 0x4D]),
    0x201A: ('same', 0x2C),
    0x201E: ('row', [0x2C, 0x2C]),
    0x2018: ('same', 0x60),
    0x2019: ('same', 0x27),
    0x201C: ('row', [0x60, 0x60]),
    0x201D: ('row', [0x27, 0x27]),
    0x2039: ('same', 0xAB),
    0x203A: ('same', 0xBB),
    0x2013: ('same', 0x2D),
    0x2014: ('row', [0x2D, 0x2D]),
    0x0192: ('same', 0x66),
    0x02C6: ('same', 0x5E),
    0x02DC: ('same', 0x7E),
    0x2022: ('same', 0xB7),
    0x0160: ('mark', 0x53, 'caron'),
    0x0161: ('mark', 0x73, 'caron'),
    0x017D: ('mark', 0x5A, 'caron'),
    0x017E: ('mark', 0x7A, 'caron'),
    0x0178: ('mark', 0x59, 0xA8),
    0x2020: ('same', 0x2B),
    0x2021: ('same', 0x2B),
    0x20AC: ('same', 0x43),
}


def compose(font, cp):
    rule = COMPOSED.get(cp)
    if rule is None:
        return None
    if rule[0] == 'same':
        return font.glyph(rule[1])
    if rule[0] == 'row':
        x, pixels = 0, set()
        for part in rule[1]:
            g = font.glyph(part)
            pixels |= {(x + px, py) for px, py in g.pixels()}
            x += g.advance
        return from_pixels(x, pixels)
    base = font.glyph(rule[1])
    pixels = set(base.pixels())
    top = min(p[1] for p in pixels)
    xs = [p[0] for p in pixels]
    centre = (min(xs) + max(xs)) // 2
    if rule[2] == 'caron':
        mark = {(centre - 1, top - 3), (centre + 1, top - 3), (centre, top - 2)}
    else:
        dia = font.glyph(rule[2]).pixels()
        dxs = [p[0] for p in dia]
        dys = [p[1] for p in dia]
        shift_x = centre - (min(dxs) + max(dxs)) // 2
        shift_y = top - 2 - max(dys)
        mark = {(x + shift_x, y + shift_y) for x, y in dia}
    return from_pixels(base.advance, pixels | mark)


def box(font):
    h = font.ascent - 1
    w = max(3, h // 2)
    pixels = {(1 + x, font.ascent - h + y) for y in range(h) for x in range(w)
              if x in (0, w - 1) or y in (0, h - 1)}
    return from_pixels(w + 2, pixels)


def face_glyphs(font):
    glyphs = []
    for byte in range(0x20, 0x100):
        cp = cp1252_to_unicode(byte)
        g = None
        if cp is not None and byte != 0x7F:
            g = font.glyph(cp) or compose(font, cp)
            if cp == 0xAD:
                g = font.glyph(0x2D)
        if g is None:
            g = box(font)
        glyphs.append(g)
    return glyphs


def clip_glyph(g, cell):
    """Keeps the ink inside the cell rows 0..cell-1."""
    pixels = {(x, y) for x, y in g.pixels() if 0 <= y < cell}
    return from_pixels(g.advance, pixels)


def encode_face(name, font, pad_top, em, out):
    """Appends the face's tables to `out`. `pad_top` blank rows go above the font's own cell (room
    for accents, as the dialog font has), `em` is the character height without internal leading."""
    cell = pad_top + font.ascent + font.descent
    glyphs = [clip_glyph(g, font.ascent + font.descent) for g in face_glyphs(font)]
    info = bytearray()
    bits = []
    for g in glyphs:
        w, h = g.width(), len(g.rows)
        left = g.left if h else 0
        top = g.top + pad_top if h else 0
        assert 0 <= g.advance < 16 and 0 <= w < 16 and -8 <= left < 8 and 0 <= top < 16 and 0 <= h < 16, \
            (name, g.advance, w, left, top, h)
        info += bytes([(g.advance << 4) | w, ((left + 8) << 4) | top, h])
        for row in g.rows:
            bits.extend(row)
    data = bytearray((len(bits) + 7) // 8)
    for i, b in enumerate(bits):
        if b:
            data[i >> 3] |= 0x80 >> (i & 7)
    letters = [glyphs[c - 0x20].advance for c in list(range(0x41, 0x5B)) + list(range(0x61, 0x7B))]
    ave = (sum(letters) + len(letters) // 2) // len(letters)
    widest = max(g.advance for g in glyphs)
    out.append('static const uint8_t %sInfo[] = {%s};' % (name, ','.join(str(b) for b in info)))
    out.append('static const uint8_t %sBits[] = {%s};' % (name, ','.join(str(b) for b in data)))
    out.append('static uint16_t %sOffsets[FONT_GLYPHS];' % name)
    out.append('const FontFace %s = {%d, %d, %d, %d, %d, %d, %sInfo, %sBits, %sOffsets};'
               % (name, cell, pad_top + font.ascent, font.descent, cell - em, ave, widest,
                  name, name, name))
    return len(info) + len(data)


def dump(path):
    font = PcfFont(path)
    print(path, 'ascent', font.ascent, 'descent', font.descent,
          'pixel size', font.properties.get('PIXEL_SIZE'), 'glyphs', len(font.metrics))
    missing = [hex(b) for b in range(0x20, 0x100)
               if cp1252_to_unicode(b) is not None and b != 0x7F and font.glyph(cp1252_to_unicode(b)) is None]
    print('missing cp1252:', ' '.join(missing))
    for text in ['AgWM', '\xae\xa9']:
        for ch in text:
            g = font.glyph(ord(ch))
            print(repr(ch), 'advance', g.advance, 'left', g.left, 'top', g.top)
            for row in g.rows:
                print('   ', ''.join('#' if b else '.' for b in row))


def main(argv):
    if argv[1] == '--dump':
        for p in argv[2:]:
            dump(p)
        return
    out = ['// Generated by tools/genfont.py from X11 bitmap fonts: do not edit.',
           '#include "platform/win16/font.h"']
    total = 0
    for spec in argv[2:]:
        name, rest = spec.split('=', 1)
        path, pad_top, em = rest.rsplit(':', 2)
        total += encode_face(name, PcfFont(path), int(pad_top), int(em), out)
    with open(argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')
    print('genfont: %d bytes of font data' % total)


if __name__ == '__main__':
    main(sys.argv)

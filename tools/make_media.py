#!/usr/bin/env python3
"""Makes the media the project plays: the demo show and the test fixtures.

Pictures are drawn here pixel by pixel and written as BMP and GIF by this
script; JPEG goes through cjpeg (Debian package libjpeg-turbo-progs). Sounds
are a synthesized wave file and a small General MIDI tune. Nothing is fetched.

    make_media.py demo DIR       the demo show's media and show.txt
    make_media.py fixtures DIR   pictures and sounds for the tests
    make_media.py icon DIR       the application icon, vimbra.png
"""

import math
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# ---------------------------------------------------------------- pictures


class Picture:
    """An RGB picture as rows of bytes, drawn by a function of (x, y)."""

    def __init__(self, width, height, colour_at):
        self.width, self.height = width, height
        self.rows = []
        for y in range(height):
            row = bytearray(width * 3)
            for x in range(width):
                row[3 * x:3 * x + 3] = bytes(colour_at(x, y))
            self.rows.append(row)

    @classmethod
    def of_rows(cls, width, rows):
        """A picture from ready rows of RGB bytes, for sizes too large to
        draw pixel by pixel."""
        picture = cls.__new__(cls)
        picture.width, picture.height, picture.rows = width, len(rows), rows
        return picture

    def pixel(self, x, y):
        return tuple(self.rows[y][3 * x:3 * x + 3])


def write_bmp(path, picture):
    stride = (picture.width * 3 + 3) & ~3
    size = 54 + stride * picture.height
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, picture.width, picture.height, 1, 24, 0,
                              stride * picture.height, 2835, 2835, 0, 0))
        padding = bytes(stride - picture.width * 3)
        for row in reversed(picture.rows):
            bgr = bytearray(row)
            bgr[0::3], bgr[2::3] = row[2::3], row[0::3]
            out.write(bgr + padding)


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(path, picture):
    raw = b"".join(b"\0" + bytes(row) for row in picture.rows)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(png_chunk(b"IHDR", struct.pack(">IIBBBBB", picture.width, picture.height, 8, 2, 0, 0, 0)))
        out.write(png_chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(png_chunk(b"IEND", b""))


# Where each pass of an Adam7-interlaced PNG starts and how far its pixels lie apart.
ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))


def png_file(width, height, depth, colour_type, samples_at, interlaced=False, chunks=b""):
    """A PNG of any colour type and depth; samples_at(x, y) gives a pixel's
    samples (palette indices for type 3), chunks go before the data."""

    def row(xs, y):
        values = [v for x in xs for v in samples_at(x, y)]
        if depth == 16:
            return b"\0" + b"".join(struct.pack(">H", v) for v in values)
        if depth == 8:
            return b"\0" + bytes(values)
        bits = "".join(format(v, f"0{depth}b") for v in values)
        bits += "0" * (-len(bits) % 8)
        return b"\0" + int(bits, 2).to_bytes(len(bits) // 8, "big")
    passes = ADAM7 if interlaced else ((0, 0, 1, 1),)
    raw = b"".join(row(range(x0, width, dx), y) for x0, y0, dx, dy in passes if range(x0, width, dx)
                   for y in range(y0, height, dy))
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, int(interlaced))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + chunks + png_chunk(b"IDAT", zlib.compress(raw))
            + png_chunk(b"IEND", b""))


def write_png_kinds(folder):
    """A PNG of each colour type and depth the player reads, with and without
    transparency, in order and interlaced: png-KIND.png. Odd sides, so that
    the last byte of a packed row and the last pass of an interlaced one show."""
    width, height = 37, 23
    palette = png_chunk(b"PLTE", bytes(v for i in range(16) for v in (i * 17, 255 - i * 13, i * 5 % 256)))
    kinds = {
        "grey1": (1, 0, lambda x, y: ((x + y) % 2,), b""),
        "grey2": (2, 0, lambda x, y: ((3 * x + y) % 4,), b""),
        "grey8-trns": (8, 0, lambda x, y: ((7 * x + 3 * y) % 256,), png_chunk(b"tRNS", struct.pack(">H", 64))),
        "grey16": (16, 0, lambda x, y: ((1771 * x + 999 * y) % 65536,), b""),
        "grey-alpha8": (8, 4, lambda x, y: (7 * x % 256, (11 * y + 40 * x) % 256), b""),
        "rgb8": (8, 2, lambda x, y: (7 * x % 256, 11 * y % 256, (x * y) % 256), b""),
        "rgb16": (16, 2, lambda x, y: (1771 * x % 65536, 2857 * y % 65536, 97 * x * y % 65536), b""),
        "rgba8": (8, 6, lambda x, y: (7 * x % 256, 11 * y % 256, 200, (29 * x + 13 * y) % 256), b""),
        "rgba16": (16, 6, lambda x, y: (1771 * x % 65536, 1000, 65535, (2003 * x + 1301 * y) % 65536), b""),
        "palette4-trns": (4, 3, lambda x, y: ((x + 2 * y) % 16,), palette + png_chunk(b"tRNS", bytes((0, 80, 160, 255, 30)))),
    }
    for name, (depth, colour_type, samples_at, chunks) in kinds.items():
        with open(os.path.join(folder, f"png-{name}.png"), "wb") as out:
            out.write(png_file(width, height, depth, colour_type, samples_at, chunks=chunks))
    for name in ("rgb8", "rgba16", "palette4-trns"):
        depth, colour_type, samples_at, chunks = kinds[name]
        with open(os.path.join(folder, f"png-{name}-interlaced.png"), "wb") as out:
            out.write(png_file(width, height, depth, colour_type, samples_at, interlaced=True, chunks=chunks))


def write_ppm(path, picture):
    with open(path, "wb") as out:
        out.write(b"P6\n%d %d\n255\n" % (picture.width, picture.height))
        for row in picture.rows:
            out.write(row)


def write_jpeg(path, picture, quality=90):
    with tempfile.TemporaryDirectory() as folder:
        ppm = os.path.join(folder, "picture.ppm")
        write_ppm(ppm, picture)
        subprocess.run(["cjpeg", "-quality", str(quality), "-outfile", path, ppm], check=True)


GIF_TRANSPARENT = 255  # an index the colour cube leaves unused


def gif_palette():
    """The 6x6x6 colour cube, then black."""
    palette = bytearray()
    for i in range(256):
        r, g, b = (i // 36) % 6, (i // 6) % 6, i % 6
        palette += bytes((r * 51, g * 51, b * 51)) if i < 216 else b"\0\0\0"
    return bytes(palette)


def gif_index(rgb):
    """The cube's colour nearest to rgb; None (transparent) gives GIF_TRANSPARENT."""
    if rgb is None:
        return GIF_TRANSPARENT
    r, g, b = rgb
    return 36 * round(r / 51) + 6 * round(g / 51) + round(b / 51)


class GifCodes:
    """LZW codes packed least significant bit first, at the width a decoder
    reads each one: it widens the codes once its table reaches a power of two."""

    def __init__(self, min_size=8):
        self.min_size, self.clear = min_size, 1 << min_size
        self.bits, self.nbits, self.data = 0, 0, bytearray()
        self.size, self.next_code, self.fresh = min_size + 1, self.clear + 2, True

    def put(self, code):
        self.bits |= code << self.nbits
        self.nbits += self.size
        while self.nbits >= 8:
            self.data.append(self.bits & 0xFF)
            self.bits >>= 8
            self.nbits -= 8
        if code == self.clear:
            self.size, self.next_code, self.fresh = self.min_size + 1, self.clear + 2, True
        elif self.fresh:
            self.fresh = False  # the first code after a clear adds no string
        elif self.next_code < 4096:
            self.next_code += 1
            if self.next_code == 1 << self.size and self.size < 12:
                self.size += 1

    def finish(self):
        self.put(self.clear + 1)  # end of information
        if self.nbits:
            self.data.append(self.bits & 0xFF)
        return bytes(self.data)


def lzw_literal(indices):
    """Each index as a code of its own (a clear code every 200 keeps them 9
    bits wide): every decoder reads this."""
    codes = GifCodes()
    for n, index in enumerate(indices):
        if n % 200 == 0:
            codes.put(codes.clear)
        codes.put(index)
    return codes.finish()


def lzw_compress(indices, clear_when_full=True):
    """Plain LZW: the table fills within a few thousand pixels of varied
    colours, and is then cleared, or kept as it is (a deferred clear) when
    clear_when_full is False."""
    codes = GifCodes()
    codes.put(codes.clear)

    def fresh():
        return {bytes((i,)): i for i in range(256)}, codes.clear + 2
    table, next_code = fresh()
    string = b""
    for index in indices:
        longer = string + bytes((index,))
        if longer in table:
            string = longer
            continue
        codes.put(table[string])
        if next_code < 4096:
            table[longer] = next_code
            next_code += 1
        elif clear_when_full:
            codes.put(codes.clear)
            table, next_code = fresh()
        string = bytes((index,))
    if string:
        codes.put(table[string])
    return codes.finish()


def interlaced_rows(height):
    """The order an interlaced image stores its rows in."""
    return [*range(0, height, 8), *range(4, height, 8), *range(2, height, 4), *range(1, height, 2)]


def lzw_solid(index, count):
    """count pixels of one colour, compressed: each code names the string the
    one before it added, one pixel longer, so a 2000 x 2000 frame takes a few KB."""
    codes = GifCodes()
    left = count
    while left:
        codes.put(codes.clear)
        codes.put(index)
        left -= 1
        run = 2
        while codes.next_code < 4096 and left >= run:
            codes.put(codes.next_code)  # index repeated `run` times
            left -= run
            run += 1
        if codes.next_code < 4096 and left >= 2:
            codes.put(codes.clear + left)  # the string of `left` pixels is in the table
            left = 0
        while codes.next_code < 4096 and left:
            codes.put(index)
            left -= 1
    return codes.finish()


def gif_frame(left, top, width, height, data, delay=None, disposal=1, transparent=False, interlaced=False):
    """An image block with its LZW data; with a graphic control extension
    before it when delay is given (in hundredths)."""
    block = b""
    if delay is not None:
        block += b"\x21\xf9\x04" + struct.pack("<BHB", disposal << 2 | int(transparent), delay, GIF_TRANSPARENT) + b"\0"
    block += b"\x2c" + struct.pack("<HHHHB", left, top, width, height, 0x40 if interlaced else 0) + b"\x08"
    for start in range(0, len(data), 255):
        chunk = data[start:start + 255]
        block += bytes((len(chunk),)) + chunk
    return block + b"\0"


def gif_file(width, height, frames, loops=None):
    """A GIF89a of the frames (gif_frame blocks) on the colour cube; loops
    writes a loop extension (0: forever, n: n more times after the first)."""
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + gif_palette()
    if loops is not None:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01" + struct.pack("<H", loops) + b"\0"
    return out + b"".join(frames) + b"\x3b"


def write_gif(path, picture):
    indices = [gif_index(picture.pixel(x, y)) for y in range(picture.height) for x in range(picture.width)]
    with open(path, "wb") as out:
        out.write(gif_file(picture.width, picture.height,
                           [gif_frame(0, 0, picture.width, picture.height, lzw_literal(indices))]))


def animation_frame(left, top, width, height, colour_at, **control):
    """A frame drawn by colour_at(x, y) in its own coordinates; None is transparent."""
    indices = [gif_index(colour_at(x, y)) for y in range(height) for x in range(width)]
    transparent = GIF_TRANSPARENT in indices
    return gif_frame(left, top, width, height, lzw_literal(indices), transparent=transparent, **control)


def write_animations(folder):
    """The animated GIFs the tests play; the tests know their frames."""
    red, green, blue, white = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)

    def solid_frame(colour, delay, **control):
        return animation_frame(0, 0, 120, 90, lambda x, y: colour, delay=delay, **control)
    # Red 0.1 s (its delay of 1 counts as 10), green 0.2 s, blue 0.3 s, forever.
    three = [solid_frame(red, 1), solid_frame(green, 20), solid_frame(blue, 30)]
    with open(os.path.join(folder, "frames.gif"), "wb") as out:
        out.write(gif_file(120, 90, three))
    # The same colours, 0.1 s each, played twice.
    with open(os.path.join(folder, "twice.gif"), "wb") as out:
        out.write(gif_file(120, 90, [solid_frame(c, 10) for c in (red, green, blue)], loops=1))

    # Each disposal method on a 40 x 40 canvas, 0.2 s a frame:
    # 0: red, its lower right 10 x 10 transparent, kept;
    # 1: (0,0) 20 x 20, its left half transparent, its right half green, restored to the background;
    # 2: (20,20) 20 x 20 blue with a transparent 5 x 5 hole at (25,25), restored to what it covered;
    # 3: (0,20) 10 x 10 white, kept.
    with open(os.path.join(folder, "disposal.gif"), "wb") as out:
        out.write(gif_file(40, 40, [
            animation_frame(0, 0, 40, 40, lambda x, y: None if x >= 30 and y >= 30 else red, delay=20),
            animation_frame(0, 0, 20, 20, lambda x, y: None if x < 10 else green, delay=20, disposal=2),
            animation_frame(20, 20, 20, 20, lambda x, y: None if 5 <= x < 10 and 5 <= y < 10 else blue,
                            delay=20, disposal=3),
            animation_frame(0, 20, 10, 10, lambda x, y: white, delay=20),
        ]))

    # Varied colours that fill the LZW table: cleared when full, kept full
    # (a deferred clear), and the first again, interlaced. Each frame covers
    # the canvas, so any decoder's frames can be compared with these.
    seed = [12345]

    def noise():
        seed[0] = (seed[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return (seed[0] >> 16) % 16 * 13
    width, height = 160, 120
    first = [noise() for _ in range(width * height)]
    second = [noise() for _ in range(width * height)]
    interlaced = [first[y * width + x] for y in interlaced_rows(height) for x in range(width)]
    with open(os.path.join(folder, "pattern.gif"), "wb") as out:
        out.write(gif_file(width, height, [
            gif_frame(0, 0, width, height, lzw_compress(first), delay=10),
            gif_frame(0, 0, width, height, lzw_compress(second, clear_when_full=False), delay=10),
            gif_frame(0, 0, width, height, lzw_compress(interlaced), delay=10, interlaced=True),
        ]))

    # Two frames of 6000 x 6000: too large to animate, shown still.
    # Larger than the tests' screen, so a maximized window shows its frames
    # with fewer pixels than they have: red then blue, 0.1 s each, played twice.
    with open(os.path.join(folder, "large-twice.gif"), "wb") as out:
        out.write(gif_file(1200, 900, [gif_frame(0, 0, 1200, 900, lzw_solid(gif_index(c), 1200 * 900), delay=10)
                                       for c in (red, blue)], loops=1))
    with open(os.path.join(folder, "vast.gif"), "wb") as out:
        out.write(gif_file(6000, 6000, [gif_frame(0, 0, 6000, 6000, lzw_solid(gif_index(c), 6000 * 6000), delay=10)
                                        for c in (red, green)]))

    # Red and green, then a third frame that cannot be decoded: a code
    # that names no string yet, or the file cut inside the frame.
    good = [solid_frame(red, 10), solid_frame(green, 10)]
    codes = GifCodes()
    codes.put(codes.clear)
    codes.put(0)
    codes.put(400)
    bad = gif_frame(0, 0, 120, 90, codes.finish(), delay=10)
    with open(os.path.join(folder, "bad-code.gif"), "wb") as out:
        out.write(gif_file(120, 90, good + [bad, solid_frame(blue, 10)]))
    whole = gif_file(120, 90, good + [solid_frame(blue, 10)])
    with open(os.path.join(folder, "cut.gif"), "wb") as out:
        out.write(whole[:len(whole) - 200])


# A 5 by 7 font for the few letters the demo writes.
FONT = {
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "B": ["11110", "10001", "10001", "11110", "10001", "10001", "11110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    " ": ["00000"] * 7,
}


def text_mask(text, scale, width, height):
    """Whether (x, y) lies on the text, centred in a width by height area."""
    text_w, text_h = len(text) * 6 * scale, 7 * scale
    left, top = (width - text_w) // 2, (height - text_h) // 2

    def on(x, y):
        cx, cy = (x - left) // scale, (y - top) // scale
        if cx < 0 or cy < 0 or cy >= 7 or cx >= len(text) * 6 or cx % 6 == 5:
            return False
        return FONT[text[cx // 6]][cy][cx % 6] == "1"
    return on


def title_card(width, height, text, top_colour, bottom_colour):
    on_text = text_mask(text, max(2, width // 60), width, height)

    def colour(x, y):
        if on_text(x, y):
            return (255, 255, 255)
        t = y / max(1, height - 1)
        return tuple(int(a + (b - a) * t) for a, b in zip(top_colour, bottom_colour))
    return Picture(width, height, colour)


def landscape(width, height):
    """Sky, sun, two rows of hills and a lake: photo-like smooth gradients."""
    sun_x, sun_y, sun_r = width * 0.72, height * 0.3, height * 0.09

    def colour(x, y):
        u, v = x / width, y / height
        far = 0.55 + 0.06 * math.sin(u * 7.0) + 0.03 * math.sin(u * 17.0 + 1.0)
        near = 0.68 + 0.08 * math.sin(u * 4.0 + 2.0) + 0.02 * math.sin(u * 23.0)
        if v > 0.82:  # lake, with a darker ripple
            ripple = 0.9 + 0.1 * math.sin(y * 0.9 + 3 * math.sin(x * 0.05))
            return (int(40 * ripple), int(90 * ripple), int(150 * ripple))
        if v > near:
            shade = 1.0 - (v - near) * 1.5
            return (int(50 * shade), int(130 * shade), int(45 * shade))
        if v > far:
            return (90, 110, 140)
        if (x - sun_x) ** 2 + (y - sun_y) ** 2 < sun_r ** 2:
            return (255, 230, 140)
        return (int(110 + 120 * v), int(160 + 80 * v), 245)
    return Picture(width, height, colour)


def shapes(width, height):
    def colour(x, y):
        cx, cy = x - width / 2, y - height / 2
        if cx * cx + cy * cy < (height * 0.3) ** 2:
            return (255, 204, 0)
        if (x // (width // 8) + y // (height // 6)) % 2:
            return (0, 102, 204)
        return (204, 51, 102)
    return Picture(width, height, colour)


def icon(size):
    """A framed landscape with a play mark: pictures, shown in turn."""
    scene = landscape(size, size)

    def colour(x, y):
        u, v = x / size, y / size
        # The play mark, a triangle in the lower right corner.
        tx, ty = (u - 0.52) / 0.4, (v - 0.52) / 0.4
        if 0 <= tx <= 1 and abs(ty - 0.5) <= 0.5 * (1 - tx):
            return (255, 196, 0)
        if 0.08 <= u <= 0.92 and 0.08 <= v <= 0.92:
            if 0.13 <= u <= 0.87 and 0.13 <= v <= 0.87:
                return scene.pixel(x, y)
            return (245, 245, 245)
        return (24, 28, 60)
    return Picture(size, size, colour)


def detail(width, height):
    def colour(x, y):
        noise = (x * 73856093 ^ y * 19349663) & 0xFFFF
        stripe = 200 if (x // 2 + y // 3) % 3 == 0 else 40
        return (stripe, (noise & 0xFF) // 2 + 4 * (y % 32), (noise >> 8) // 2 + 4 * (x % 32))
    return Picture(width, height, colour)


def solid(width, height, rgb):
    return Picture(width, height, lambda x, y: rgb)


def bands(width, height, colours):
    """Vertical bands of equal width, one per colour, left to right."""
    row = bytearray()
    for index, rgb in enumerate(colours):
        row += bytes(rgb) * (width * (index + 1) // len(colours) - len(row) // 3)
    return Picture.of_rows(width, [row] * height)


def checkerboard(width, height):
    """Black and white pixels alternating in both directions: any scaling
    of it shows as grey or as blocks."""
    even = (b"\0\0\0\xff\xff\xff" * (width // 2 + 1))[:3 * width]
    odd = (b"\xff\xff\xff\0\0\0" * (width // 2 + 1))[:3 * width]
    return Picture.of_rows(width, [even if y % 2 == 0 else odd for y in range(height)])


# ------------------------------------------------------------------ sounds


def write_wav(path, seconds=1.2, rate=22050, notes=(880.0, 1318.5)):
    """A chime: each note a sine with a quick decay, one after the other."""
    samples = bytearray()
    per_note = seconds / len(notes)
    for frequency in notes:
        for n in range(int(per_note * rate)):
            t = n / rate
            value = 0.6 * math.exp(-4.0 * t) * math.sin(2 * math.pi * frequency * t)
            samples += struct.pack("<h", int(value * 32767))
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + len(samples)) + b"WAVE")
        out.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16))
        out.write(b"data" + struct.pack("<I", len(samples)) + samples)


def write_midi(path, notes=(60, 64, 67, 72, 67, 64, 60), ticks_per_note=240, program=0):
    def variable_length(value):
        out = [value & 0x7F]
        value >>= 7
        while value:
            out.insert(0, (value & 0x7F) | 0x80)
            value >>= 7
        return bytes(out)

    track = bytearray()
    track += b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big")  # 120 beats a minute
    track += b"\x00" + bytes((0xC0, program))
    for note in notes:
        track += b"\x00" + bytes((0x90, note, 100))
        track += variable_length(ticks_per_note) + bytes((0x80, note, 0))
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as out:
        out.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
        out.write(b"MTrk" + struct.pack(">I", len(track)) + track)


# ------------------------------------------------------------------- sets

DEMO_SCRIPT = """\
Vimbra demo show
title.bmp, 3
chime.wav
lake.jpg, 4
tune.mid
shapes.gif, 3
small.jpg, 2
chime.wav
the end.bmp, 3
"""


def make_demo(folder):
    write_bmp(os.path.join(folder, "title.bmp"), title_card(480, 270, "VIMBRA", (20, 30, 90), (120, 40, 110)))
    write_jpeg(os.path.join(folder, "lake.jpg"), landscape(800, 533))
    write_gif(os.path.join(folder, "shapes.gif"), shapes(400, 300))
    write_jpeg(os.path.join(folder, "small.jpg"), landscape(240, 160))
    write_bmp(os.path.join(folder, "the end.bmp"), title_card(480, 270, "THE END", (90, 20, 30), (20, 20, 20)))
    write_wav(os.path.join(folder, "chime.wav"))
    write_midi(os.path.join(folder, "tune.mid"))
    with open(os.path.join(folder, "show.txt"), "w", newline="\n") as out:
        out.write(DEMO_SCRIPT)


def make_fixtures(folder):
    # Pictures of one colour each, so a screenshot tells them apart.
    write_jpeg(os.path.join(folder, "red.jpg"), solid(320, 200, (220, 30, 30)), quality=95)
    write_bmp(os.path.join(folder, "green.bmp"), solid(200, 300, (30, 200, 30)))
    write_gif(os.path.join(folder, "blue.gif"), solid(160, 120, (0, 0, 255)))
    write_jpeg(os.path.join(folder, "wide.jpg"), solid(400, 100, (220, 30, 30)), quality=95)
    write_bmp(os.path.join(folder, "tall.bmp"), solid(100, 400, (30, 200, 30)))
    write_bmp(os.path.join(folder, "tiny.bmp"), solid(3, 2, (255, 255, 255)))
    write_jpeg(os.path.join(folder, "photo.jpg"), landscape(1600, 1200))
    # Wider than any screen: red, green and blue thirds, so a screenshot
    # shows that all of it is there.
    write_jpeg(os.path.join(folder, "panorama.jpg"),
               bands(6000, 2000, ((220, 30, 30), (30, 200, 30), (30, 30, 220))), quality=95)
    write_bmp(os.path.join(folder, "checker.bmp"), checkerboard(200, 120))
    # Colour changing from pixel to pixel, and odd sides: where a decoder cuts
    # or shrinks a picture, any pixel it gets wrong shows.
    write_jpeg(os.path.join(folder, "detail.jpg"), detail(901, 603))
    # Stored 320 by 200, red on the left; Exif says to turn it a quarter clockwise.
    rotated = os.path.join(folder, "rotated.jpg")
    write_jpeg(rotated, Picture(320, 200, lambda x, y: (220, 30, 30) if x < 160 else (30, 30, 220)), quality=95)
    with open(rotated, "rb") as source:
        data = source.read()
    tiff = b"MM\x00\x2a\x00\x00\x00\x08\x00\x01" + b"\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00" + b"\0\0\0\0"
    app1 = b"Exif\0\0" + tiff
    with open(rotated, "wb") as out:
        out.write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])
    with open(os.path.join(folder, "red.jpg"), "rb") as source:
        whole = source.read()
    with open(os.path.join(folder, "truncated.jpg"), "wb") as out:
        out.write(whole[:len(whole) * 2 // 3])
    write_wav(os.path.join(folder, "chime.wav"), seconds=0.6)
    write_midi(os.path.join(folder, "tune.mid"), notes=(72, 76, 79), ticks_per_note=240)
    with open(os.path.join(folder, "show.txt"), "w", newline="\r\n") as out:
        out.write("red.jpg, 1\nchime.wav\ngreen.bmp, 1\ntune.mid\nblue.gif, 1\n")
    with open(os.path.join(folder, "text.jpg"), "w") as out:
        out.write("this is not a picture\n")
    # A BMP whose header claims 65535 by 65535 pixels and holds none.
    with open(os.path.join(folder, "huge.bmp"), "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", 54 + 16, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, 65535, 65535, 1, 24, 0, 0, 2835, 2835, 0, 0))
        out.write(bytes(16))
    # A GIF whose screen and image claim 65535 by 65535 pixels.
    with open(os.path.join(folder, "huge.gif"), "wb") as out:
        out.write(b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + bytes(6))
        out.write(b"\x2c" + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + b"\x02\x02\x44\x01\x00\x3b")
    write_animations(folder)
    write_png_kinds(folder)


def main(argv):
    makers = {"demo": make_demo, "fixtures": make_fixtures,
              "icon": lambda folder: write_png(os.path.join(folder, "vimbra.png"), icon(128))}
    if len(argv) != 3 or argv[1] not in makers:
        sys.exit(__doc__)
    os.makedirs(argv[2], exist_ok=True)
    makers[argv[1]](argv[2])


if __name__ == "__main__":
    main(sys.argv)

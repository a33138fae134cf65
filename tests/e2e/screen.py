"""Screenshots of an X display: xwd's output read here, without ImageMagick."""

import struct
import subprocess
import zlib


class Screenshot:
    def __init__(self, xwd_bytes):
        fields = struct.unpack(">25I", xwd_bytes[:100])
        header_size, pixmap_format, bits_per_pixel = fields[0], fields[2], fields[11]
        self.width, self.height = fields[4], fields[5]
        byte_order, self.bytes_per_line, ncolors = fields[7], fields[12], fields[19]
        self.masks = fields[14:17]
        if pixmap_format != 2 or bits_per_pixel not in (24, 32):
            raise ValueError("only 24- and 32-bit ZPixmap screenshots are read")
        self.pixel_bytes = bits_per_pixel // 8
        self.little_endian = byte_order == 0
        start = header_size + 12 * ncolors
        self.data = xwd_bytes[start:start + self.bytes_per_line * self.height]

    def pixel(self, x, y):
        """(r, g, b) at x, y."""
        offset = y * self.bytes_per_line + self.pixel_bytes * x
        value = int.from_bytes(self.data[offset:offset + self.pixel_bytes], "little" if self.little_endian else "big")
        return tuple((value & mask) >> ((mask & -mask).bit_length() - 1) for mask in self.masks)

    def save_png(self, path):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            for x in range(self.width):
                rows += bytes(self.pixel(x, y))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
            out.write(chunk(b"IEND", b""))


def grab(display, window="root"):
    """A screenshot of a window (by id) or of the whole screen."""
    target = ["-root"] if window == "root" else ["-id", str(window)]
    xwd = subprocess.run(["xwd", "-silent", *target], env={"DISPLAY": display}, check=True,
                         capture_output=True).stdout
    return Screenshot(xwd)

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


class PixelProbe:
    """One pixel of an X display's screen and a window's title, read straight
    from the server (XGetImage of one pixel, XFetchName): a few milliseconds
    a reading, where a whole screenshot takes a good part of a second on a
    loaded machine."""

    def __init__(self, display):
        import ctypes
        self._ctypes = ctypes
        self._x11 = ctypes.CDLL("libX11.so.6")
        self._x11.XOpenDisplay.restype = ctypes.c_void_p
        self._x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self._x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self._x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self._x11.XGetImage.restype = ctypes.c_void_p
        self._x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self._x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self._x11.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self._x11.XFree.argtypes = [ctypes.c_void_p]
        self._display = self._x11.XOpenDisplay(display.encode())
        if not self._display:
            raise RuntimeError(f"cannot open display {display}")
        self._root = self._x11.XDefaultRootWindow(self._display)

    def pixel(self, x, y):
        """(r, g, b) at x, y of the screen, for a 24-bit TrueColor screen."""
        ctypes = self._ctypes
        all_planes, z_pixmap = 0xFFFFFFFF, 2
        image = self._x11.XGetImage(self._display, self._root, x, y, 1, 1, all_planes, z_pixmap)
        if not image:
            raise RuntimeError("XGetImage failed")
        # XImage: width, height, xoffset, format (ints), then the data pointer.
        data = ctypes.cast(image + 16, ctypes.POINTER(ctypes.c_void_p))[0]
        value = int.from_bytes(ctypes.string_at(data, 4), "little")
        # The image's own destroy function is its second function pointer;
        # one pixel's image is small enough to be left to the display's end.
        return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    def title(self, window):
        """The window's WM_NAME, as Latin-1 text."""
        ctypes = self._ctypes
        name = ctypes.c_char_p()
        if not self._x11.XFetchName(self._display, ctypes.c_ulong(window), ctypes.byref(name)) or not name.value:
            return ""
        text = name.value.decode("latin-1")
        self._x11.XFree(name)
        return text

    def close(self):
        if self._display:
            self._x11.XCloseDisplay(self._display)
            self._display = None

#!/usr/bin/env python3
"""Makes doc/demo.png, the README's picture of the demo show: the player is
run under Xvfb and openbox as the end-to-end tests run it, and its window,
frame and title included, is photographed while lake.jpg is on screen.

    tools/screenshot_demo.py [PLAYER [PNG]]   (build/vimbra, doc/demo.png)

Needs the test packages (tools/install-deps.sh test).
"""

import os
import re
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
os.environ["VIMBRA"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "vimbra"))

from xsession import Player, XSession, wait_for  # noqa: E402  (needs VIMBRA set first)

PICTURE = "lake.jpg"
PICTURE_SIZE = (800, 533)


def frame_of(session, window):
    """The window manager's frame around a client window: the root's child
    that holds it."""
    while True:
        tree = session.x("xwininfo", "-tree", "-id", str(window))
        parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
        if "(the root window)" in re.search(r"Parent window id: .*", tree).group(0):
            return window
        window = parent


def geometry(session, window):
    info = session.x("xwininfo", "-id", str(window))
    return tuple(int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def save_png(path, shot, x, y, width, height):
    """The part of a screenshot at x, y as a PNG; each row stored as its
    difference from the row above, which suits a photograph."""
    rows, above = bytearray(), bytes(3 * width)
    for row_y in range(y, y + height):
        row = b"".join(bytes(shot.pixel(px, row_y)) for px in range(x, x + width))
        rows += b"\x02" + bytes((a - b) & 0xFF for a, b in zip(row, above))
        above = row

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


def photograph(target, session, arguments, folder, shoot):
    """Plays `arguments` in `folder` on `session`; shoot(session, player)
    returns a screenshot and the part of it (x, y, width, height) to write to
    `target` as a PNG. The player and the session end either way."""
    player = None
    try:
        player = Player(session, arguments, folder)
        shot, part = shoot(session, player)
        save_png(target, shot, *part)
        print(f"{os.path.basename(sys.argv[0])}: wrote {target}")
    finally:
        if player:
            player.close()
        session.close()


def shoot_demo(session, player):
    window = player.window_titled(re.escape(PICTURE), timeout=60)
    wait_for(f"{PICTURE} at its size", lambda: geometry(session, window)[2:] == PICTURE_SIZE, timeout=60)
    x, y, width, height = geometry(session, window)

    def drawn():
        shot = player.screenshot()
        centre = shot.pixel(x + width // 2, y + height // 2)
        return shot if centre != (0, 0, 0) else None
    return wait_for(f"{PICTURE} to be drawn", drawn, timeout=60), geometry(session, frame_of(session, window))


def main():
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "doc", "demo.png")
    photograph(target, XSession(width=1024, height=768), ["show.txt"], os.path.join(ROOT, "demo"), shoot_demo)


if __name__ == "__main__":
    main()

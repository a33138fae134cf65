#!/usr/bin/env python3
"""Memory and time the player takes on hostile input: pictures whose headers
claim gigapixels, pictures that are not what their name says, a file made
huge by a hole, and a script whose one line is 200 MB long.

Each case runs the built player once on a private Xvfb screen with openbox,
in a scratch folder of its own. Peak memory is the process's VmHWM, read
from /proc while it runs and once more when its box is up (the box only
ever comes after the work, so the peak is in by then). Time is from just
before the process is started until its box is on screen, or, for a picture
that is shown, until the window has taken the picture's size; a normal
picture and a plain invalid one are run as the yardstick for start-up.

    hostile_bounds.py [--vimbra PATH]

Prints a table: case, expected outcome, outcome, peak resident MiB, seconds.
"""

import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import xsession  # noqa: E402
from xsession import Player, XSession, peak_memory_kib  # noqa: E402

MIB = 1024 * 1024


def png_claiming(width, height):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(1000))) + chunk(b"IEND", b""))


def bmp_claiming(width, height):
    return (b"BM" + struct.pack("<IHHI", 70, 0, 0, 54)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 0, 2835, 2835, 0, 0) + bytes(16))


def gif_claiming(width, height):
    """A GIF whose screen and only image claim width by height, with one pixel of data."""
    return (b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80, 0, 0) + bytes(6)
            + b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x02\x02\x44\x01\x00\x3b")


def jpeg_with_late_frame(jpeg, width, height):
    """The JPEG with 300 KiB of application segments before its frame header,
    which claims width by height."""
    at = 2
    while not (0xC0 <= jpeg[at + 1] <= 0xCF and jpeg[at + 1] not in (0xC4, 0xC8, 0xCC)):
        at += 2 + struct.unpack(">H", jpeg[at + 2:at + 4])[0]
    frame = jpeg[:at + 5] + struct.pack(">HH", height, width) + jpeg[at + 9:]
    padding = (b"\xff\xe2" + struct.pack(">H", 65535) + bytes(65533)) * 5
    return frame[:2] + padding + frame[2:]


def make_cases(fixtures):
    """(name, script line, expected outcome, files to make: name -> bytes or a callable taking the path)."""
    def fixture(name):
        with open(os.path.join(fixtures, name), "rb") as source:
            return source.read()

    def sparse(content, size):
        def make(path):
            with open(path, "wb") as out:
                out.write(content)
            os.truncate(path, size)
        return make

    def long_line(path):
        with open(path, "wb") as out:
            chunk = b"x" * MIB
            for _ in range(200):
                out.write(chunk)
            out.write(b"\n")

    red = fixture("red.jpg")
    return [
        ("control: a 320 x 200 JPEG", "red.jpg", "shown", {"red.jpg": red}),
        ("control: text named .jpg", "text.jpg", "481", {"text.jpg": fixture("text.jpg")}),
        ("BMP claiming 65535 x 65535", "huge.bmp", "7", {"huge.bmp": fixture("huge.bmp")}),
        ("GIF claiming 65535 x 65535", "huge.gif", "7", {"huge.gif": fixture("huge.gif")}),
        ("GIF claiming 16000 x 16000, under the limit", "under.gif", "shown",
         {"under.gif": gif_claiming(16000, 16000)}),
        ("BMP claiming 2^31-1 x 2^31-1", "vast.bmp", "7", {"vast.bmp": bmp_claiming(2**31 - 1, 2**31 - 1)}),
        ("PNG named .jpg claiming 30000 x 30000", "png.jpg", "7", {"png.jpg": png_claiming(30000, 30000)}),
        ("JPEG claiming 65000 x 65000 after 320 KiB", "late.jpg", "7",
         {"late.jpg": jpeg_with_late_frame(red, 65000, 65000)}),
        ("320 x 200 JPEG in a 1 GiB file (a hole)", "holed.jpg", "shown", {"holed.jpg": sparse(red, 1 << 30)}),
        ("script of one 200 MB line, no comma", None, "62", {"show.txt": long_line}),
    ]


def run_case(session, folder, script_line, expected, sizes):
    if script_line is not None:
        with open(os.path.join(folder, "show.txt"), "wb") as out:
            out.write(script_line.encode() + b", 1\n")
    player = Player(session, ["show.txt"], folder)
    peak, done_at, outcome = 0, None, "?"
    deadline = time.monotonic() + 120
    try:
        while time.monotonic() < deadline:
            peak = max(peak, peak_memory_kib(player.process.pid) or 0)
            if player.process.poll() is not None:
                outcome = f"ended {player.process.returncode}"
                break
            titles = {player.title(w): w for w in player.windows()}
            if "Vimbra" in titles:
                done_at = done_at or time.monotonic()
                break
            if expected == "shown" and script_line in titles:
                size = sizes.get(script_line)
                if done_at is None and (size is None or player.geometry(titles[script_line])[2:] == size):
                    done_at = time.monotonic()
            time.sleep(0.01)
        peak = max(peak, peak_memory_kib(player.process.pid) or 0)
        if "Vimbra" in {player.title(w) for w in player.windows()}:
            player.dismiss_box()
        status, _, err = player.wait(timeout=60)
        failures = re.findall(r"^vimbra: (\d+): ", err, re.M)
        if failures:
            outcome = failures[-1]
            if outcome == "62" and expected == "shown" and done_at is not None:
                outcome = "shown"
        elif outcome == "?":
            outcome = f"exit {status}"
    finally:
        player.close()
    seconds = (done_at - player.started) if done_at else float("nan")
    return outcome, peak / 1024, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vimbra", default=os.path.join(ROOT, "build", "vimbra"))
    options = parser.parse_args()
    xsession.VIMBRA = os.path.abspath(options.vimbra)

    scratch = tempfile.mkdtemp(prefix="vimbra-hostile-bench-")
    session = XSession()
    try:
        fixtures = os.path.join(scratch, "fixtures")
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make_media.py"), "fixtures", fixtures],
                       check=True)
        sizes = {"red.jpg": (320, 200), "holed.jpg": (320, 200)}
        rows = []
        for index, (name, line, expected, files) in enumerate(make_cases(fixtures)):
            folder = os.path.join(scratch, f"case{index}")
            os.mkdir(folder)
            for file_name, content in files.items():
                path = os.path.join(folder, file_name)
                if callable(content):
                    content(path)
                else:
                    with open(path, "wb") as out:
                        out.write(content)
            outcome, mib, seconds = run_case(session, folder, line, expected, sizes)
            shutil.rmtree(folder)
            rows.append((name, expected, outcome, mib, seconds))
            print(f"{name}: {outcome}, {mib:.0f} MiB, {seconds:.2f} s", file=sys.stderr)
    finally:
        session.close()
        shutil.rmtree(scratch, ignore_errors=True)

    print("| case | expected | outcome | peak resident | seconds to the box (or the picture) |")
    print("|---|---|---|---|---|")
    for name, expected, outcome, mib, seconds in rows:
        mark = "" if outcome == expected else " **differs**"
        print(f"| {name} | {expected} | {outcome}{mark} | {mib:.0f} MiB | {seconds:.2f} |")


if __name__ == "__main__":
    main()

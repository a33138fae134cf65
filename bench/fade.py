#!/usr/bin/env python3
"""--fade timed from the screen's own pixels.

- frames per second during a 500 ms fade, full screen at 1920 x 1080 and at
  3840 x 2160: the screen's centre read every 2 ms through the harness's own
  X connection (XGetImage of one pixel); each distinct colour seen between
  the last reading of the picture before and the first of the new one is a
  frame; and the processor time the player used over the fade, against the
  same change of picture without --fade;
- hold accuracy with --fade 500: 20 slides held 1 s each, maximized on
  1920 x 1080, each slide's time on screen from its title to the next (the
  title is sent as the step ends, where the hold starts), worst of the 20,
  beside the same show without the option;
- key to pixels during a fade: Escape (which only ends a fade in a window
  that is not full screen) pressed a fifth into a 1000 ms fade, from the key
  sent through XTEST to the new picture whole at the centre.

The pictures are the screen's size (no scaling at the step: the fade alone
is timed), BMP (decoding the next one ahead, during the fade, costs little),
a gradient with a block of one colour at the centre.

    fade.py [--vimbra PATH] [--photos DIR] [--results DIR] [--runs N]

Prints the table and writes fade.md and fade.json into the results folder.
"""

import argparse
import ctypes
import datetime
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

import compare  # noqa: E402
import latency  # noqa: E402
from xsession import wait_for  # noqa: E402

FADE_MS = 500
POLL = 0.002
COLOURS = [(220, 30, 30), (30, 190, 40), (40, 60, 230)]
SCREENS = ((1920, 1080), (3840, 2160))
TARGETS = {"fps_1920x1080": 60, "fps_3840x2160": 30, "hold": 0.020, "key": 0.050}
_xlib = latency._xlib


def write_bmp(path, pixels):
    height, width, _ = pixels.shape
    row = (width * 3 + 3) & ~3
    body = np.zeros((height, row), np.uint8)
    body[:, :width * 3] = pixels[::-1, :, ::-1].reshape(height, -1)
    header = b"BM" + (54 + body.size).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(24)
    with open(path + ".part", "wb") as out:
        out.write(header + info + body.tobytes())
    os.replace(path + ".part", path)


def make_pictures(folder):
    """fade-W-I.bmp for each screen width W and colour I, drawn once."""
    os.makedirs(folder, exist_ok=True)
    for width, height in SCREENS:
        for index, colour in enumerate(COLOURS):
            path = os.path.join(folder, f"fade-{width}-{index}.bmp")
            if os.path.exists(path):
                continue
            y, x = np.mgrid[0:height, 0:width]
            pixels = np.stack([(x * 255 // width), (y * 255 // height), ((x + y) * 127 // (width + height)) +
                               index * 60], axis=-1).astype(np.uint8)
            pixels[height * 2 // 5:height * 3 // 5, width * 2 // 5:width * 3 // 5] = colour
            write_bmp(path, pixels)


class Centre:
    """The screen's centre pixel, read on a connection of the harness's own."""

    def __init__(self, display_name, screen):
        self.display = _xlib.XOpenDisplay(display_name.encode())
        self.root = _xlib.XDefaultRootWindow(self.display)
        self.point = (screen[0] // 2, screen[1] // 2)

    def read(self):
        image = _xlib.XGetImage(self.display, self.root, *self.point, 1, 1, latency._ALL_PLANES, latency._Z_PIXMAP)
        try:
            pixel = _xlib.XGetPixel(image, 0, 0)
        finally:
            _xlib.XDestroyImage(image)
        return (pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255

    def watch(self, until, timeout=30.0):
        """(time, colour) every 2 ms until `until(colour)`, each stamped as its
        answer came (never early); raises on timeout."""
        readings, end = [], time.monotonic() + timeout
        while True:
            colour = self.read()
            readings.append((time.monotonic(), colour))
            if until(readings[-1][1]):
                return readings
            if readings[-1][0] > end:
                raise RuntimeError(f"gave up waiting at the centre; last seen {readings[-1][1]}")
            time.sleep(POLL)

    def close(self):
        _xlib.XCloseDisplay(self.display)


def near(colour, expected, tolerance=6):
    return max(abs(a - b) for a, b in zip(colour, expected)) <= tolerance


def play(bench, lines, options):
    return latency.Program(bench, [bench.player, *options, bench.script("fade.txt", lines)])


def figure_frames(bench, screen, runs, fade):
    """Each change of picture: frames seen, its length, the processor time used."""
    width = screen[0]
    lines = [f"fade-{width}-{i % 2}.bmp, 2" for i in range(runs + 1)]
    centre = Centre(bench.session.display, screen)
    program = play(bench, lines, ["--fullscreen"] + (["--fade", str(FADE_MS)] if fade else []))
    changes = []
    try:
        centre.watch(lambda c: near(c, COLOURS[0]))
        for change in range(runs):
            before, after = COLOURS[change % 2], COLOURS[(change + 1) % 2]
            centre.watch(lambda c: not near(c, before))
            cpu_before = latency.processor_seconds(program.process.pid)
            readings = centre.watch(lambda c: near(c, after))
            # A whole fade's time, with or without one, to compare alike.
            time.sleep(max(0.0, FADE_MS / 1000 + 0.1 - (readings[-1][0] - readings[0][0])))
            cpu = latency.processor_seconds(program.process.pid) - cpu_before
            frames = len({c for _, c in readings[:-1]}) + 1
            changes.append({"frames": frames, "seconds": readings[-1][0] - readings[0][0], "cpu": cpu})
    finally:
        program.stop()
        centre.close()
    return changes


def figure_hold(bench, fade):
    """Each slide's time on screen, from its title to the next."""
    lines = [f"fade-1920-{i % 2}.bmp, 1" for i in range(20)] + ["end"]
    since = time.monotonic()
    program = play(bench, ["fade-1920-2.bmp, 2"] + lines, ["--maximized"] + (["--fade", str(FADE_MS)] if fade else []))
    try:
        def titles():
            with bench.watcher.changed:
                events = [(t, title) for t, _, title in bench.watcher.events if t > since]
            return events if any(title == "end" for _, title in events) else None
        events = wait_for("the show's end", titles, timeout=120)
    finally:
        program.stop()
    slides = [(t, title) for t, title in events if title.startswith("fade-1920-") and title != "fade-1920-2.bmp"]
    end = next(t for t, title in events if title == "end")
    times = [slides[i + 1][0] - slides[i][0] for i in range(len(slides) - 1)] + [end - slides[-1][0]]
    return times


def figure_key(bench, runs):
    """Escape a fifth into a 1000 ms fade, to the new picture whole."""
    lines = [f"fade-1920-{i % 2}.bmp, 30" for i in range(runs + 1)]
    centre = Centre(bench.session.display, compare.SCREEN)
    program = play(bench, lines, ["--maximized", "--fade", "1000"])
    results = []
    try:
        try:
            centre.watch(lambda c: near(c, COLOURS[0]))
        except RuntimeError:
            raise RuntimeError(f"the first picture never showed; standard error: {program.error_text()}")
        for change in range(runs):
            before, after = COLOURS[change % 2], COLOURS[(change + 1) % 2]
            latency.settle(program.process.pid)
            bench.sender.key("n")
            started = centre.watch(lambda c: not near(c, before))[-1][0]
            while time.monotonic() < started + 0.2:
                time.sleep(POLL)
            sent = bench.sender.key("Escape")
            readings = centre.watch(lambda c: near(c, after))
            results.append(readings[-1][0] - sent)
    finally:
        program.stop()
        centre.close()
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vimbra", default=os.path.join(ROOT, "build-bench", "vimbra"), help="the player to measure")
    parser.add_argument("--photos", default=os.path.join(ROOT, "build-bench", "photos", "fade"),
                        help="where the pictures are drawn, once")
    parser.add_argument("--results", default=os.path.join(HERE, "results"), help="where fade.md and .json go")
    parser.add_argument("--runs", type=int, default=8, help="changes of picture for each frames figure")
    figures = ["frames", "hold", "key"]
    parser.add_argument("--only", choices=figures, action="append",
                        help="only this figure (repeatable); its figures are printed, the results files left alone")
    args = parser.parse_args()
    wanted = set(args.only or figures)
    player = os.path.abspath(args.vimbra)
    photos = os.path.abspath(args.photos)
    make_pictures(photos)
    started, load_before = time.monotonic(), os.getloadavg()[0]
    results, loads = {}, {}

    def session(key, screen, measure):
        with latency.pixel_bench(player, photos, False, screen) as bench:
            results[key] = measure(bench)
            loads[key] = os.getloadavg()[0]
        print(f"fade: {key} done ({time.monotonic() - started:.0f} s)", file=sys.stderr, flush=True)

    for screen in SCREENS if "frames" in wanted else ():
        name = f"{screen[0]}x{screen[1]}"
        session(f"frames_{name}", screen, lambda b: {"fade": figure_frames(b, screen, args.runs, True),
                                                      "none": figure_frames(b, screen, 3, False)})
    if "hold" in wanted:
        session("hold", compare.SCREEN, lambda b: {"fade": figure_hold(b, True), "none": figure_hold(b, False)})
    if "key" in wanted:
        session("key", compare.SCREEN, lambda b: figure_key(b, args.runs))
    if args.only:
        print(json.dumps(results, indent=1))
        return

    rows = []
    for screen in SCREENS:
        name = f"{screen[0]}x{screen[1]}"
        fade = results[f"frames_{name}"]["fade"]
        none = results[f"frames_{name}"]["none"]
        fps = [c["frames"] / c["seconds"] for c in fade]
        cpu_fade = statistics.median(c["cpu"] for c in fade)
        cpu_none = statistics.median(c["cpu"] for c in none)
        target = TARGETS[f"fps_{name}"]
        rows.append((f"frames per second, {FADE_MS} ms fade, full screen {name}",
                     f"{statistics.median(fps):.0f} median, {min(fps):.0f} least "
                     f"({statistics.median(c['seconds'] for c in fade) * 1000:.0f} ms a fade)",
                     f">= {target} median", "met" if statistics.median(fps) >= target else "missed"))
        rows.append((f"processor time over a fade, {name}",
                     f"{cpu_fade * 1000:.0f} ms (without --fade, the same change: {cpu_none * 1000:.0f} ms)", "", ""))
    hold_fade = max(abs(t - 1.0) for t in results["hold"]["fade"])
    hold_none = max(abs(t - 1.0) for t in results["hold"]["none"])
    rows.append(("hold accuracy, --fade 500, worst of 20 slides", f"{hold_fade * 1000:.0f} ms "
                 f"(without: {hold_none * 1000:.0f} ms)", "<= 20 ms", "met" if hold_fade <= TARGETS["hold"] else
                 "missed"))
    keys = results["key"]
    rows.append(("key to pixels during a fade (Escape ends it)", f"{statistics.median(keys) * 1000:.0f} ms median, "
                 f"{max(keys) * 1000:.0f} ms worst of {len(keys)}", "<= 50 ms",
                 "met" if statistics.median(keys) <= TARGETS["key"] else "missed"))
    revision = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"], capture_output=True,
                              text=True).stdout.strip() or "unknown"
    note = (f"Measured {datetime.date.today().isoformat()} on {os.cpu_count()} cores under Xvfb with openbox, "
            f"source {revision}. Load average {load_before:.1f} before, {os.getloadavg()[0]:.1f} after (during: "
            f"{', '.join(f'{k} {v:.1f}' for k, v in loads.items())}); {time.monotonic() - started:.0f} s in all.")
    table = "| figure | vimbra | target | |\n|---|---|---|---|\n" + \
        "".join(f"| {' | '.join(row)} |\n" for row in rows) + "\n" + note + "\n"
    os.makedirs(args.results, exist_ok=True)
    with open(os.path.join(args.results, "fade.md"), "w") as out:
        out.write(table)
    with open(os.path.join(args.results, "fade.json"), "w") as out:
        json.dump({"results": results, "rows": rows, "loads": loads}, out, indent=1)
    print(table)


if __name__ == "__main__":
    main()

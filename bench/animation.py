#!/usr/bin/env python3
"""Memory and step timing while a large animated GIF plays.

The animation is 2000 x 2000 pixels and 1000 frames of one colour each (12
colours in turn, a few KB a frame once compressed), every frame asking for
0.02 s, some disposed of to the background and some restored to what they
covered. Its first frame alone, as a still GIF, is the yardstick. Each runs
on a private Xvfb screen of 1920 x 1080 with openbox, in a normal window
(frames at their own size) and in a maximized one (frames scaled to fit):

    tiny.bmp, 1 / PICTURE, 30 / tiny.bmp, 1 / end

While the picture holds, a thread reads the pixel at the window's centre
twenty times a second through its own X connection (one pixel, so the
sampling costs the player nothing), which counts the frames shown, and
the player's resident memory from /proc. Figures:

- peak resident memory (GNU time's %M) of the animated run and of the
  still one, and their difference, against a bound of six decoded frames:
  the decoder's canvas, the area a frame restores, one frame's colour
  indices, the frame waiting to be shown, the one on show, and the
  window's own buffer;
- resident memory after 5 s of playing and at the end: it must not grow;
- frames shown, and frames a second (the decoder runs flat out here);
- how long the 30 s hold lasted, from one title change to the next,
  against the still picture's.

    animation.py [--vimbra PATH] [--folder DIR]

Needs the bench packages (tools/install-deps.sh build bench); the GIF is
drawn into --folder (build-bench/animation) the first time and reused.
"""

import argparse
import ctypes
import os
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, HERE)

import make_media  # noqa: E402
from compare import MIB, Bench, _xlib, title_time  # noqa: E402

SIDE, FRAMES, HOLD = 2000, 1000, 30
COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 0, 255), (0, 255, 255),
           (255, 255, 255), (102, 51, 0), (0, 102, 153), (153, 0, 102), (204, 204, 204), (51, 153, 51)]
FRAME_BYTES = SIDE * SIDE * 4
BOUND = 6 * FRAME_BYTES


def make_pictures(folder):
    os.makedirs(folder, exist_ok=True)
    animated, still = os.path.join(folder, "big.gif"), os.path.join(folder, "still.gif")
    if not os.path.exists(animated):
        # One compressed frame per colour, reused: drawing a thousand would take minutes.
        data = [make_media.lzw_solid(make_media.gif_index(c), SIDE * SIDE) for c in COLOURS]
        frames = [make_media.gif_frame(0, 0, SIDE, SIDE, data[i % len(COLOURS)], delay=2,
                                       disposal=3 if i % 5 == 4 else 2 if i % 7 == 6 else 1)
                  for i in range(FRAMES)]
        with open(still, "wb") as out:
            out.write(make_media.gif_file(SIDE, SIDE, frames[:1]))
        with open(animated + ".part", "wb") as out:
            out.write(make_media.gif_file(SIDE, SIDE, frames, loops=0))
        os.rename(animated + ".part", animated)
    make_media.write_bmp(os.path.join(folder, "tiny.bmp"), make_media.solid(64, 48, (40, 40, 40)))


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p)]


_xlib.XGetImage.restype = ctypes.POINTER(XImage)
_xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]


class Sampler(threading.Thread):
    """The screen's centre pixel and the player's resident memory, twenty times a second."""

    def __init__(self, display, wrapper_pid):
        super().__init__(daemon=True)
        self.display_name, self.wrapper_pid = display, wrapper_pid
        self.samples = []  # (monotonic time, colour index or None, resident bytes or None)
        self.stopping = False

    def player_pid(self):
        try:
            with open(f"/proc/{self.wrapper_pid}/task/{self.wrapper_pid}/children") as source:
                children = source.read().split()
            return int(children[0]) if children else None
        except OSError:
            return None

    def run(self):
        display = _xlib.XOpenDisplay(self.display_name.encode())
        root = _xlib.XDefaultRootWindow(display)
        while not self.stopping:
            image = _xlib.XGetImage(display, root, 960, 540, 1, 1, 0xFFFFFFFF, 2)  # ZPixmap
            colour = None
            if image:
                value = ctypes.cast(image.contents.data, ctypes.POINTER(ctypes.c_uint32))[0]
                rgb = ((value >> 16) & 255, (value >> 8) & 255, value & 255)
                colour = next((i for i, c in enumerate(COLOURS) if all(abs(a - b) < 8 for a, b in zip(rgb, c))), None)
                _xlib.XFree(image.contents.data)
                _xlib.XFree(image)
            self.samples.append((time.monotonic(), colour, resident_bytes(self.player_pid())))
            time.sleep(0.05)
        _xlib.XCloseDisplay(display)


def resident_bytes(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) * 1024
    except (OSError, TypeError):
        pass
    return None


def frames_shown(samples, start, end):
    """Frames counted from the colours seen in turn between start and end."""
    colours = [c for t, c, _ in samples if start <= t <= end and c is not None]
    return sum((b - a) % len(COLOURS) for a, b in zip(colours, colours[1:]))


def play(bench, picture):
    lines = ["tiny.bmp, 1", f"{picture}, {HOLD}", "tiny.bmp, 1", "end"]
    # Bench.vimbra starts the player under /usr/bin/time; the sampler finds it there.
    sampler = None
    original_start = bench._start

    def start_and_sample(command, tag):
        nonlocal sampler
        started, process, memory_file = original_start(command, tag)
        sampler = Sampler(bench.session.display, process.pid)
        sampler.start()
        return started, process, memory_file
    bench._start = start_and_sample
    try:
        started, events, usage, facts = bench.vimbra(lines, inspect=True)
    finally:
        bench._start = original_start
        if sampler:
            sampler.stopping = True
            sampler.join(5)
    shown = title_time(events, picture)
    after = next(t for t, _, title in events if t > shown and title == "tiny.bmp")
    samples = sampler.samples
    resident = [(t, r) for t, _, r in samples if shown <= t <= after and r]
    early = next((r for t, r in resident if t >= shown + 5), None)
    late = resident[-1][1] if resident else None
    # Away from the changes of picture, when the window may be resizing.
    frames = frames_shown(samples, shown + 1, after - 0.5)
    return {"peak": usage["peak"], "hold": after - shown, "frames": frames, "fps": frames / (after - shown - 1.5),
            "resident_5s": early, "resident_end": late, "client": facts["client"] if facts else None}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vimbra", default=os.path.join(ROOT, "build-bench", "vimbra"))
    parser.add_argument("--folder", default=os.path.join(ROOT, "build-bench", "animation"))
    options = parser.parse_args()
    make_pictures(options.folder)

    rows = []
    for maximized in (False, True):
        bench = Bench(os.path.abspath(options.vimbra), options.folder, maximized)
        try:
            still = play(bench, "still.gif")
            animated = play(bench, "big.gif")
        finally:
            bench.close()
        rows.append(("maximized" if maximized else "normal", still, animated))
        print(f"{rows[-1][0]}: still {still}, animated {animated}", file=sys.stderr)

    print(f"| window | peak, still | peak, animated | difference (bound {BOUND / MIB:.0f} MiB) "
          "| resident after 5 s / at the end | frames shown (a second) | 30 s hold: still / animated |")
    print("|---|---|---|---|---|---|---|")
    failed = False
    for name, still, animated in rows:
        difference = animated["peak"] - still["peak"]
        grew = (animated["resident_end"] or 0) - (animated["resident_5s"] or 0)
        within = difference <= BOUND and grew <= 8 * MIB
        failed = failed or not within
        print(f"| {name} | {still['peak'] / MIB:.0f} MiB | {animated['peak'] / MIB:.0f} MiB "
              f"| {difference / MIB:.0f} MiB{'' if difference <= BOUND else ' **over**'} "
              f"| {(animated['resident_5s'] or 0) / MIB:.0f} / {(animated['resident_end'] or 0) / MIB:.0f} MiB"
              f"{'' if grew <= 8 * MIB else ' **grows**'} "
              f"| {animated['frames']} ({animated['fps']:.1f}) "
              f"| {still['hold']:.3f} / {animated['hold']:.3f} s |")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()

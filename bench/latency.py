#!/usr/bin/env python3
"""What a person at the show waits for, timed to the pixels and the samples.

compare.py stops its clock at a window title; the player sends its title as
a step ends, before the picture is painted, so a title says little about
when the picture is seen. Here every figure ends when a picture's own pixels
are on the screen, or when a sound's first samples reach a PulseAudio sink:

- key to pixels: from a next key (`n`) or a back key (`Left`) to the new
  picture's pixels, 24 MP JPEGs, in a window maximized on a 1920 x 1080
  screen and full screen on a 3840 x 2160 one, against feh's same keys;
- window latency: while the player decodes a 9000 x 9000 PNG ahead (in a
  file named .jpg), how long an expose or a key that changes what is drawn
  (`p`, the pause mark) waits for the window to draw again; and how long
  back takes to show the picture before, pressed during that decode;
- a show paced by keys (hold 0): key to pixels with the next picture
  decoded ahead; the step and the paint, from the key to the window's first
  drawing, in the normal state (a 6000 x 4000 window, most of it off the
  screen) and full screen at 3840 x 2160; a burst of 16 keys; Escape
  during a full-screen hold;
- first picture: from just before the process is started to its first
  picture's pixels, against feh's;
- sound start: a private PulseAudio daemon with a null sink, its monitor
  recorded with parec; from the step that reaches a sound's line to the
  sound's first samples, and from the picture after it to the same samples.

The pixels: every picture carries a block of one colour of its own at its
centre (a fifth of its width and height; the rest is a make_photos.py
photograph), which lands on the screen's centre whether the picture is
scaled to a maximized window or to the full screen. A thread with its own
X connection asks for an X DAMAGE event for every drawing into each
top-level window and, after each batch of drawings (and every 5 ms while it
waits, in case one was missed), reads five pixels around the screen's
centre; the picture is on screen when all five are its colour. Keys and
exposes are sent through XTEST and XClearArea from a second connection of
the harness's own, stamped just before the request is flushed: the request
xdotool sends, without the start of a process in the figure.

    latency.py [--vimbra PATH] [--photos DIR] [--results DIR] [--runs N] [--only FIGURE]

Prints the table, writes latency.md and latency.json into the results folder
(not with --only) and exits with 0: the table says which targets are met.
"""

import argparse
import contextlib
import ctypes
import datetime
import json
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

import compare  # noqa: E402
import make_photos  # noqa: E402
import soak  # noqa: E402
from xsession import memory_kib, wait_for  # noqa: E402

HOLD = 30  # long enough that only keys move the show on
KEY_TARGET = 0.050
FIRST_TARGET = 0.25  # times feh's
PAINT_TARGET = 0.030
SOUND_TARGET = 0.050
DEADLINE = 60.0
POLL = 0.005
# Marker colours, one a picture; none is grey, so none is mistaken for a
# photograph's light or the black around a picture.
COLOURS = [(220, 30, 30), (30, 190, 40), (40, 60, 230), (240, 210, 20), (210, 40, 210), (30, 200, 210),
           (250, 130, 20), (120, 30, 200)]
TOLERANCE = 48
# Points read around the screen's centre, in device pixels. The marker is a
# fifth of the picture, so at least 200 x 140 pixels wherever the picture is
# scaled to a screen of 1920 x 1080 or more (the title bar of a maximized
# window moves the centre down by some ten pixels).
PROBE = (60, 40)
BIG_MARKED = 6  # 24 MP pictures for the key figures
SMALL = (800, 600)
HUGE = 9000
# The key sequence: each key and the picture it leads to, counted from the
# first; back goes one picture back, next one on.
SEQUENCE = [("n", 1), ("Left", 0), ("n", 1), ("n", 2), ("Left", 1), ("n", 2), ("n", 3), ("Left", 2), ("n", 3),
            ("n", 4), ("Left", 3), ("n", 4), ("n", 5)]
KEY_NAME = {"n": "next (n)", "Left": "back (Left)"}


# ----------------------------------------------------------------- pictures

def marked(pixels, colour):
    height, width, _ = pixels.shape
    out = pixels.copy()
    out[height * 2 // 5:height * 3 // 5, width * 2 // 5:width * 3 // 5] = colour
    return out


def write_png(path, pixels):
    """An RGB PNG, compressed a block of rows at a time: a 9000 x 9000 picture
    held whole as Python bytes would take a gigabyte."""
    height, width, _ = pixels.shape

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    compressor = zlib.compressobj(6)
    with open(path + ".part", "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        for top in range(0, height, 500):
            rows = pixels[top:top + 500]
            raw = np.concatenate([np.zeros((rows.shape[0], 1), np.uint8), rows.reshape(rows.shape[0], -1)], axis=1)
            data = compressor.compress(raw.tobytes())
            if data:
                out.write(chunk(b"IDAT", data))
        out.write(chunk(b"IDAT", compressor.flush()))
        out.write(chunk(b"IEND", b""))
    os.replace(path + ".part", path)


def write_tone(path, seconds=0.25, rate=48000, level=12000):
    """A wave sound loud from its first sample, so its start is plain in a recording."""
    t = np.arange(int(seconds * rate)) / rate
    wave = (np.sign(np.sin(2 * np.pi * 660 * t)) * level).astype("<i2")
    data = np.repeat(wave, 2).tobytes()
    with open(path + ".part", "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt "
                  + struct.pack("<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(data)))
        out.write(data)
    os.replace(path + ".part", path)


def make_pictures(folder):
    """Draws what is missing into folder/latency; returns the names, relative to folder."""
    os.makedirs(os.path.join(folder, "latency"), exist_ok=True)
    names = {"big": [f"latency/mark-{i + 1}.jpg" for i in range(BIG_MARKED)],
             "small": [f"latency/small-{i + 1}.jpg" for i in range(2)],
             "huge": "latency/huge.jpg",
             "big_png": [f"latency/mark-png-{i + 1}.jpg" for i in range(2)],
             "tones": [f"latency/tone-{i + 1}.wav" for i in range(4)]}
    path = lambda name: os.path.join(folder, name)
    started = time.monotonic()
    drew = False
    if any(not os.path.exists(path(n)) for n in names["big"] + names["small"] + [names["huge"]] + names["big_png"]):
        base = make_photos.photo(*make_photos.BIG, seed=1)
        running = []
        for index, name in enumerate(names["big"]):
            if not os.path.exists(path(name)):
                running.append(make_photos.encode(path(name), marked(make_photos.variant(base, 50 + index),
                                                                     COLOURS[index])))
                if len(running) == 2:
                    make_photos.finish(running.pop(0))
        for index, name in enumerate(names["small"]):
            if not os.path.exists(path(name)):
                pixels = np.ascontiguousarray(make_photos.variant(base, 60 + index)[:SMALL[1], :SMALL[0]])
                running.append(make_photos.encode(path(name), marked(pixels, COLOURS[BIG_MARKED + index])))
                if len(running) == 2:
                    make_photos.finish(running.pop(0))
        for encoder in running:
            make_photos.finish(encoder)
        for index, name in enumerate(names["big_png"]):
            # PNG content under a .jpg name, as a camera's photo saved as PNG.
            if not os.path.exists(path(name)):
                write_png(path(name), marked(make_photos.variant(base, 80 + index), COLOURS[BIG_MARKED + index]))
        if not os.path.exists(path(names["huge"])):
            # Tiles of the photograph: drawing a 9000 x 9000 one in floating
            # point would take several gigabytes.
            tiles = np.tile(make_photos.variant(base, 70), (3, 2, 1))[:HUGE, :HUGE]
            write_png(path(names["huge"]), marked(tiles, COLOURS[0]))
        drew = True
    for name in names["tones"]:
        if not os.path.exists(path(name)):
            write_tone(path(name))
    if drew:
        print(f"latency: drew the pictures in {time.monotonic() - started:.0f} s", file=sys.stderr)
    return names


# ---------------------------------------------------------------- X requests

_xlib = compare._xlib
_xlib.XGetImage.restype = ctypes.c_void_p
_xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_xlib.XGetPixel.restype = ctypes.c_ulong
_xlib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_xlib.XDestroyImage.argtypes = [ctypes.c_void_p]
_xlib.XClearArea.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                             ctypes.c_uint, ctypes.c_int]
_xlib.XStringToKeysym.restype = ctypes.c_ulong
_xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
_xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
_xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xlib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xlib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xtst = ctypes.CDLL("libXtst.so.6")
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_Z_PIXMAP = 2
_ALL_PLANES = (1 << 64) - 1


class Sender:
    """Keys and exposes from a connection of the harness's own; each returns
    the time its request left."""

    def __init__(self, display_name):
        self.display = _xlib.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot connect to the X server to send keys")

    def key(self, name):
        code = _xlib.XKeysymToKeycode(self.display, _xlib.XStringToKeysym(name.encode()))
        _xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        _xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        sent = time.monotonic()
        _xlib.XFlush(self.display)
        return sent

    def expose(self, window):
        # The whole window, exposures on: the server tells the owner to
        # draw it again. Qt's windows have no background, so the server
        # itself draws nothing that would answer for the player.
        _xlib.XClearArea(self.display, window, 0, 0, 0, 0, 1)
        sent = time.monotonic()
        _xlib.XFlush(self.display)
        return sent

    def close(self):
        _xlib.XCloseDisplay(self.display)


class PixelWatcher(soak.ShowWatcher):
    """Titles and drawings as the soak's watcher sees them, and the moment a
    colour fills the points around the screen's centre."""

    def __init__(self, display):
        super().__init__(display)
        self.expected = None  # {"colour", "since", "at", "via"}
        self.screen = None

    def expect(self, colour, since):
        with self.changed:
            self.expected = {"colour": colour, "since": since, "at": None, "via": None}

    def found(self, timeout=DEADLINE):
        """The time the expected colour was first seen, and how (a drawing or a poll); None on timeout."""
        end = time.monotonic() + timeout
        with self.changed:
            while self.expected["at"] is None and time.monotonic() < end:
                self.changed.wait(0.05)
            return self.expected["at"], self.expected["via"]

    def drawn_after(self, window, since, timeout=5.0):
        """The first drawing into window after since, waiting up to timeout; None when none came."""
        end = time.monotonic() + timeout
        with self.changed:
            while True:
                hits = [at for at, win in self.drawn[-200:] if win == window and at > since]
                if hits:
                    return min(hits)
                if time.monotonic() > end:
                    return None
                self.changed.wait(0.02)

    def window_titled(self, title):
        with self.changed:
            return next((w for _, w, t in reversed(self.events) if t == title), None)

    def _colour_shown(self, display, colour):
        width, height = self.screen
        dx, dy = PROBE
        image = _xlib.XGetImage(display, _xlib.XDefaultRootWindow(display), width // 2 - dx, height // 2 - dy,
                                2 * dx + 1, 2 * dy + 1, _ALL_PLANES, _Z_PIXMAP)
        if not image:
            return False
        try:
            for x, y in ((dx, dy), (0, 0), (2 * dx, 0), (0, 2 * dy), (2 * dx, 2 * dy)):
                pixel = _xlib.XGetPixel(image, x, y)
                seen = ((pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255)
                if max(abs(a - b) for a, b in zip(seen, colour)) > TOLERANCE:
                    return False
            return True
        finally:
            _xlib.XDestroyImage(image)

    def run(self):
        display = _xlib.XOpenDisplay(self.display_name.encode())
        if not display:
            self.ready.set()
            return
        self.screen = (_xlib.XDisplayWidth(display, 0), _xlib.XDisplayHeight(display, 0))
        self.net_wm_name = _xlib.XInternAtom(display, b"_NET_WM_NAME", 0)
        _xlib.XSelectInput(display, _xlib.XDefaultRootWindow(display), compare._SUBSTRUCTURE_NOTIFY_MASK)
        self._connected(display)
        _xlib.XFlush(display)
        self.connected = True
        self.ready.set()
        event = compare._XEvent()
        fd = _xlib.XConnectionNumber(display)
        last_look = 0.0
        while not self.stopping:
            drawing = None
            while _xlib.XPending(display):
                _xlib.XNextEvent(display, ctypes.byref(event))
                now = time.monotonic()
                if event.type == compare._CREATE_NOTIFY:
                    window = event.create.window
                    _xlib.XSelectInput(display, window, compare._PROPERTY_CHANGE_MASK)
                    self._created(display, window)
                    self._note(now, window, self._title(display, window))
                elif event.type == compare._PROPERTY_NOTIFY and event.property.atom == self.net_wm_name:
                    self._note(now, event.property.window, self._title(display, event.property.window))
                elif event.type == self.damage_event:
                    drawable = ctypes.cast(ctypes.byref(event), ctypes.POINTER(soak._XDamageNotifyEvent))[0].drawable
                    with self.changed:
                        self.drawn.append((now, drawable))
                    drawing = now
            expected = self.expected
            now = time.monotonic()
            waiting = expected is not None and expected["at"] is None
            if waiting and (drawing is not None or now - last_look >= POLL):
                last_look = now
                if self._colour_shown(display, expected["colour"]):
                    # A drawing's pixels are on screen as its event is sent.
                    # A poll's read may have waited in the server behind the
                    # drawing itself: it is stamped as its answer came, so
                    # never early, and at most a period late.
                    at = (drawing if drawing is not None and drawing >= expected["since"]
                          else time.monotonic())
                    with self.changed:
                        expected["at"], expected["via"] = at, "drawing" if at == drawing else "poll"
                        self.changed.notify_all()
            if drawing is not None:
                with self.changed:
                    self.changed.notify_all()
            select.select([fd], [], [], POLL if waiting else 0.05)
        _xlib.XCloseDisplay(display)


@contextlib.contextmanager
def pixel_bench(player, photos, maximizing, screen):
    """A bench on its own screen whose watcher sees pixels, with a sender of keys."""
    bench = compare.Bench(player, photos, maximizing, screen=screen, watcher=PixelWatcher)
    try:
        # A window that goes leaves black behind it, not its last pixels.
        bench.session.x("xsetroot", "-solid", "black")
        bench.sender = Sender(bench.session.display)
    except BaseException:
        bench.close()
        raise
    try:
        yield bench
    finally:
        bench.sender.close()
        bench.close()


# ------------------------------------------------------------------ programs

def processor_seconds(pid):
    try:
        return soak.processor_seconds(pid)
    except (OSError, IndexError):
        return None


def settle(pid, window=0.3, busy=0.06, cap=15.0):
    """Waits until the process has used less than `busy` processor seconds
    in `window` seconds (its decoding ahead or its drawing done); returns
    how long that took."""
    started = time.monotonic()
    before = processor_seconds(pid)
    while before is not None and time.monotonic() - started < cap:
        time.sleep(window)
        now = processor_seconds(pid)
        if now is None or now - before < busy:
            break
        before = now
    return time.monotonic() - started


class Program:
    """The player or feh, started on a bench's screen in the photos folder."""

    def __init__(self, bench, command, env=None):
        self.bench = bench
        self.errors = tempfile.TemporaryFile()
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, cwd=bench.photos, env=bench.session.env(**(env or {})),
                                        stdout=subprocess.DEVNULL, stderr=self.errors)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def error_text(self):
        self.errors.seek(0)
        return self.errors.read().decode(errors="replace").strip()[-1500:]


def start(bench, command, colour, env=None):
    """Starts a program once the colour its first picture is seen by is off
    the screen (the last program's window can linger for a moment after it
    ends), with the watcher waiting for that colour."""
    for _ in range(100):
        bench.watcher.expect(colour, time.monotonic())
        if bench.watcher.found(0.05)[0] is None:
            break
    else:
        raise RuntimeError("the last picture stayed on the screen after its program ended")
    bench.watcher.expect(colour, time.monotonic())
    return Program(bench, command, env)


def vimbra_command(bench, player, lines, options=()):
    return [player, *options, bench.script("latency.txt", lines)]


def wait_shown(bench, program, colour, since, what):
    at, via = bench.watcher.found()
    if at is None:
        shot = os.path.join(tempfile.gettempdir(), "vimbra-latency-failed.xwd")
        with open(shot, "wb") as out:
            subprocess.run(["xwd", "-silent", "-root"], env=bench.session.env(), stdout=out)
        program.stop()
        raise RuntimeError(f"{what}: never on screen (the screen then: {shot}); standard error: "
                           f"{program.error_text()}")
    return at, via


# ------------------------------------------------------------------- figures

def figure_keys(bench, player, names, options, feh_options, runs):
    """Key to pixels for next and back, each program in turn, runs times."""
    pictures = names["big"]
    results = {"vimbra": [], "feh": []}
    commands = {"vimbra": vimbra_command(bench, player, [f"{p}, {HOLD}" for p in pictures], options),
                "feh": ["feh", *feh_options, *pictures]}
    for _ in range(runs):
        for who in ("vimbra", "feh"):
            program = start(bench, commands[who], COLOURS[0])
            try:
                wait_shown(bench, program, COLOURS[0], program.started, f"{who}'s first picture")
                settle(program.process.pid)
                for key, target in SEQUENCE:
                    bench.watcher.expect(COLOURS[target], time.monotonic())
                    sent = bench.sender.key(key)
                    at, via = wait_shown(bench, program, COLOURS[target], sent, f"{who}: {key} to picture {target + 1}")
                    results[who].append({"key": key, "to": target + 1, "seconds": at - sent, "via": via})
                    settle(program.process.pid)
            finally:
                program.stop()
    return results


def figure_presenter(bench, player, names, options, runs):
    """Key to pixels for next and back with the presenter view open and
    without it, in turn, and the player's memory after the keys. The view
    is moved into the top left corner, clear of the centre the watcher looks
    at: its own pictures would otherwise be taken for the show's."""
    pictures = names["big"]
    results = {"without": [], "with": [], "memory": {"without": [], "with": []}}
    for _ in range(runs):
        for who, extra in (("without", ()), ("with", ("--presenter",))):
            command = vimbra_command(bench, player, [f"{p}, {HOLD}" for p in pictures], (*options, *extra))
            program = start(bench, command, COLOURS[0])
            try:
                if extra:
                    found = wait_for("the presenter view", lambda: bench.session.x(
                        "xdotool", "search", "--onlyvisible", "--name", "presenter view").split())
                    bench.session.x("xdotool", "windowsize", found[0], "640", "240", "windowmove", found[0], "0", "0")
                wait_shown(bench, program, COLOURS[0], program.started, f"the first picture, {who} the view")
                settle(program.process.pid)
                for key, target in SEQUENCE:
                    bench.watcher.expect(COLOURS[target], time.monotonic())
                    sent = bench.sender.key(key)
                    at, via = wait_shown(bench, program, COLOURS[target], sent, f"{key} to picture {target + 1}, "
                                         f"{who} the view")
                    results[who].append({"key": key, "to": target + 1, "seconds": at - sent, "via": via})
                    settle(program.process.pid)
                results["memory"][who].append(memory_kib(program.process.pid, "VmRSS"))
            finally:
                program.stop()
    return results


def figure_first(bench, player, names, options, feh_options, runs):
    """From just before the process starts to its first picture's pixels."""
    picture = names["big"][0]
    results = {"vimbra": [], "feh": []}
    commands = {"vimbra": vimbra_command(bench, player, [f"{picture}, {HOLD}"], options),
                "feh": ["feh", *feh_options, picture]}
    for turn in range(runs + 1):  # the first turn of each warms the caches and is not counted
        for who in ("vimbra", "feh"):
            program = start(bench, commands[who], COLOURS[0])
            try:
                at, via = wait_shown(bench, program, COLOURS[0], program.started, f"{who}'s first picture")
                if turn:
                    results[who].append({"seconds": at - program.started, "via": via})
            finally:
                program.stop()
    return results


def figure_window(bench, player, names, runs, probe_gap=0.06, options=("--maximized",)):
    """Exposes and pause keys answered while the 9000 x 9000 PNG is decoded
    ahead, then back pressed during that decode."""
    small, huge = names["small"], names["huge"]
    lines = [f"{small[0]}, {HOLD}", f"{small[1]}, {HOLD}", f"{huge}, {HOLD}"]
    command = vimbra_command(bench, player, lines, options)
    answers, backs, decodes = [], [], []
    for run in range(2 * runs):
        probing = run % 2 == 0
        program = start(bench, command, COLOURS[BIG_MARKED])
        pid = program.process.pid
        try:
            wait_shown(bench, program, COLOURS[BIG_MARKED], program.started, "the first small picture")
            settle(pid)
            bench.watcher.expect(COLOURS[BIG_MARKED + 1], time.monotonic())
            sent = bench.sender.key("n")
            shown, _ = wait_shown(bench, program, COLOURS[BIG_MARKED + 1], sent, "the second small picture")
            # From here the player decodes the huge picture ahead.
            window = wait_for("the player's window", lambda: bench.watcher.window_titled(small[1]))
            if not probing:
                time.sleep(0.3)
                bench.watcher.expect(COLOURS[BIG_MARKED], time.monotonic())
                sent = bench.sender.key("Left")
                at, _ = wait_shown(bench, program, COLOURS[BIG_MARKED], sent, "back during the decode")
                backs.append({"seconds": at - sent, "after_decode_began": sent - shown})
                continue
            paused, busy_seen, idle_spells = False, False, 0
            cpu_before, probe = processor_seconds(pid), 0
            window_start = time.monotonic()
            while True:
                kind = "expose" if probe % 2 == 0 else "key p"
                if kind == "expose":
                    sent = bench.sender.expose(window)
                else:
                    sent = bench.sender.key("p")
                    paused = not paused
                answer = bench.watcher.drawn_after(window, sent)
                answers.append({"kind": kind, "seconds": None if answer is None else answer - sent,
                                "at": sent - shown})
                probe += 1
                time.sleep(probe_gap)
                # Every 0.6 s: has the decode ahead finished? The player is
                # idle but for its answers (a few milliseconds each) once it
                # has; a decode starved by a loaded machine still takes a
                # tenth of a core, and idleness before any busy spell ends
                # the probing only after 3 s. Two idle spells in a row end it.
                elapsed = time.monotonic() - window_start
                if elapsed >= 0.6:
                    cpu = processor_seconds(pid)
                    busy = cpu is not None and (cpu - cpu_before) / elapsed >= 0.1
                    idle_spells = 0 if busy else idle_spells + 1
                    since_shown = time.monotonic() - shown
                    if cpu is None or since_shown > 30 or (idle_spells >= 2 and (busy_seen or since_shown > 3)):
                        decodes.append(since_shown)
                        break
                    busy_seen = busy_seen or busy
                    cpu_before, window_start = cpu, time.monotonic()
            if paused:
                bench.sender.key("p")
        finally:
            program.stop()
    return {"answers": answers, "backs": backs, "decodes": decodes}


def figure_hold0(bench, player, names, options, runs, gap=3.0):
    """Key to pixels in a show whose pictures wait for a key (a hold of 0),
    24 MP JPEG and PNG content, `gap` seconds between keys."""
    big, png = names["big"], names["big_png"]
    show = [(big[0], 0, "JPEG"), (big[1], 1, "JPEG"), (png[0], BIG_MARKED, "PNG"), (big[2], 2, "JPEG"),
            (png[1], BIG_MARKED + 1, "PNG")]
    command = vimbra_command(bench, player, [f"{name}, 0" for name, _, _ in show], options)
    results = []
    for _ in range(runs):
        program = start(bench, command, COLOURS[show[0][1]])
        try:
            wait_shown(bench, program, COLOURS[show[0][1]], program.started, "the first picture")
            for _, colour, content in show[1:]:
                time.sleep(gap)
                bench.watcher.expect(COLOURS[colour], time.monotonic())
                sent = bench.sender.key("n")
                at, via = wait_shown(bench, program, COLOURS[colour], sent, f"n to a {content} picture")
                results.append({"content": content, "seconds": at - sent, "via": via})
        finally:
            program.stop()
    return results


def figure_paint(bench, player, names, options, runs, gap=3.0):
    """The step and the paint of a picture decoded ahead: in a hold-0 show
    of 24 MP JPEGs, `gap` seconds between keys, from the key to the
    window's first drawing after it. In the normal state the window is the
    picture's 6000 x 4000, most of it off the screen, and its centre is not
    the marker's: the drawing, not the colour, ends the figure."""
    big = names["big"]
    command = vimbra_command(bench, player, [f"{name}, 0" for name in big], options)
    results = []
    for _ in range(runs):
        program = start(bench, command, COLOURS[0])
        try:
            window = wait_for("the player's window", lambda: bench.watcher.window_titled(big[0]))
            for name in big[1:]:
                time.sleep(gap)
                settle(program.process.pid)
                sent = bench.sender.key("n")
                drawn = bench.watcher.drawn_after(window, sent, timeout=DEADLINE)
                if drawn is None:
                    raise RuntimeError(f"n to {name}: the window never drew; standard error: {program.error_text()}")
                results.append({"seconds": drawn - sent})
        finally:
            program.stop()
    return results


# 16 keys in a burst, next and back; the show has more pictures than the
# keys can pass, so no key reaches its end.
BURST = ["n"] * 9 + ["Left"] * 3 + ["n"] * 4


def figure_burst(bench, player, names, options, runs):
    """16 keys in a burst then q: the process gone; without q: the last
    key's picture on screen, and the processor time the burst took, against
    one key's to the same picture when it is the only key."""
    big = names["big"]
    lines = [f"{big[i % len(big)]}, 0" for i in range(16)]
    last = sum(1 if key == "n" else -1 for key in BURST)
    command = vimbra_command(bench, player, lines, options)
    quits, lasts, alone = [], [], []
    for _ in range(runs):
        for kind in ("quit", "last", "alone"):
            program = start(bench, command, COLOURS[0])
            pid = program.process.pid
            try:
                wait_shown(bench, program, COLOURS[0], program.started, "the first picture")
                settle(pid)
                cpu_before = processor_seconds(pid)
                if kind == "alone":
                    # One key to a picture not decoded ahead: back to the
                    # first after passing it by (one decode from the key).
                    bench.sender.key("n")
                    settle(pid)
                    bench.sender.key("n")
                    settle(pid)
                    cpu_before = processor_seconds(pid)
                    bench.watcher.expect(COLOURS[0], time.monotonic())
                    sent = bench.sender.key("Home")
                    at, _ = wait_shown(bench, program, COLOURS[0], sent, "Home to the first picture")
                    alone.append({"seconds": at - sent, "cpu": processor_seconds(pid) - cpu_before})
                    continue
                colour = COLOURS[last % len(big)]
                bench.watcher.expect(colour, time.monotonic())
                for key in BURST:
                    # 50 keys a second: keys sent closer together reach Qt
                    # as a held key's repeats, which the player ignores.
                    sent = bench.sender.key(key)
                    time.sleep(0.02)
                if kind == "quit":
                    sent = bench.sender.key("q")
                    while program.process.poll() is None and time.monotonic() - sent < DEADLINE:
                        time.sleep(0.002)
                    quits.append({"seconds": time.monotonic() - sent, "status": program.process.returncode})
                    continue
                at, _ = wait_shown(bench, program, colour, sent, "the last key's picture")
                settle(pid)
                lasts.append({"seconds": at - sent, "cpu": processor_seconds(pid) - cpu_before})
            finally:
                program.stop()
    return {"quits": quits, "lasts": lasts, "alone": alone}


def figure_escape(bench, player, names, runs, hold=6, escape_at=2.5, probe_gap=0.06):
    """Escape 2.5 s into a 6 s hold of a 24 MP picture shown full screen:
    how soon the window answers exposes meanwhile, and how long the hold
    lasted from its pixels to the next picture's."""
    big = names["big"]
    command = vimbra_command(bench, player, [f"{big[0]}, {hold}", f"{big[1]}, {HOLD}"], ("--fullscreen",))
    answers, holds = [], []
    for _ in range(runs):
        program = start(bench, command, COLOURS[0])
        try:
            shown, _ = wait_shown(bench, program, COLOURS[0], program.started, "the first picture")
            window = wait_for("the player's window", lambda: bench.watcher.window_titled(big[0]))
            time.sleep(max(0.0, shown + escape_at - time.monotonic()))
            bench.sender.key("Escape")

            # The second picture, at natural size in the normal state, has
            # its marker off the screen: its title, sent as its step ends,
            # says when the hold was over.
            def next_title():
                with bench.watcher.changed:
                    return next((at for at, _, title in bench.watcher.events if title == big[1] and at > shown),
                                None)
            while next_title() is None and time.monotonic() < shown + hold + 10:
                sent = bench.sender.expose(window)
                answer = bench.watcher.drawn_after(window, sent, timeout=2.0)
                answers.append(None if answer is None else answer - sent)
                time.sleep(probe_gap)
            if next_title() is None:
                raise RuntimeError(f"the second picture's title never came; standard error: {program.error_text()}")
            holds.append(next_title() - shown)
        finally:
            program.stop()
    return {"answers": answers, "holds": holds, "hold": hold}


class PulseAudio:
    """A PulseAudio daemon of the benchmark's own: a null sink as the default
    device, a socket in a private folder, no other module (no network, no
    session bus), and the sink's monitor recorded by parec with the time each
    block of samples arrived."""

    RATE = 48000

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="vimbra-pulse-")
        os.chmod(self.folder, 0o700)
        self.socket = os.path.join(self.folder, "native")
        config = os.path.join(self.folder, "bench.pa")
        with open(config, "w") as out:
            out.write(f"load-module module-null-sink sink_name=bench rate={self.RATE} channels=2 format=s16le\n"
                      f"load-module module-native-protocol-unix socket={self.socket} auth-anonymous=1\n"
                      "set-default-sink bench\n")
        env = {"PATH": os.environ["PATH"], "HOME": self.folder, "XDG_RUNTIME_DIR": self.folder,
               "PULSE_RUNTIME_PATH": os.path.join(self.folder, "run"),
               "PULSE_STATE_PATH": os.path.join(self.folder, "state"), "DBUS_SESSION_BUS_ADDRESS": "disabled:"}
        self.log = open(os.path.join(self.folder, "pulse.log"), "wb")
        # No real-time or raised priority: the daemon is one more ordinary
        # process on the shared machine, and -n loads only our modules.
        self.daemon = subprocess.Popen(
            ["pulseaudio", "-n", "-F", config, "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--high-priority=no", "--realtime=no", "--disable-shm=yes", "--log-target=stderr"],
            env=env, stdout=self.log, stderr=self.log)
        self.server = "unix:" + self.socket
        wait_for("the PulseAudio daemon", lambda: self.daemon.poll() is not None or subprocess.run(
            ["pactl", "--server", self.server, "info"], capture_output=True).returncode == 0)
        if self.daemon.poll() is not None:
            raise RuntimeError("pulseaudio did not start: " + open(self.log.name, errors="replace").read()[-1500:])
        self.blocks = []  # (arrival time, int16 samples)
        self.lock = threading.Lock()
        self.recorder = subprocess.Popen(
            ["parec", "--server", self.server, "--device", "bench.monitor", "--raw", "--format=s16le",
             f"--rate={self.RATE}", "--channels=2", "--latency-msec=5", "--process-time-msec=5"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        # A fresh daemon takes a second or more to start its first stream of
        # any client (paplay alike), later ones tens of milliseconds; that is
        # the daemon's own start, not the player's, so silence is played at
        # both usual rates before anything is measured.
        for rate in (44100, self.RATE):
            silence = os.path.join(self.folder, f"silence-{rate}.wav")
            write_tone(silence, 0.1, rate, level=0)
            subprocess.run(["paplay", "--server", self.server, silence], timeout=60, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def _read(self):
        fd = self.recorder.stdout.fileno()
        rest = b""
        while True:
            data = os.read(fd, 65536)
            now = time.monotonic()
            if not data:
                return
            data, rest = rest + data, b""
            if len(data) % 2:
                data, rest = data[:-1], data[-1:]
            with self.lock:
                self.blocks.append((now, np.frombuffer(data, "<i2")))

    def onset(self, since, timeout=10.0, level=4000):
        """The arrival time of the first block after since holding a loud sample; None when none came."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with self.lock:
                hit = next((at for at, samples in self.blocks if at >= since and samples.size
                            and int(np.abs(samples).max()) >= level), None)
            if hit is not None:
                return hit
            time.sleep(0.02)
        return None

    def block_milliseconds(self):
        with self.lock:
            sizes = [samples.size / 2 / self.RATE * 1000 for _, samples in self.blocks[10:]]
        return statistics.median(sizes) if sizes else None

    def close(self):
        for process in (self.recorder, self.daemon):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class OpenWatcher(threading.Thread):
    """The moments files are opened, through inotify: no process is slowed
    and the player is not told. Only files of the benchmark's own are
    watched, so no other program on the machine adds an event."""

    IN_OPEN = 0x20

    def __init__(self, paths):
        super().__init__(daemon=True)
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        self.paths = {}
        for path in paths:
            wd = libc.inotify_add_watch(self.fd, os.fsencode(path), self.IN_OPEN)
            if wd < 0:
                raise OSError(ctypes.get_errno(), f"inotify_add_watch {path}")
            self.paths[wd] = path
        self.opened = []  # (monotonic time, path)
        self.lock = threading.Lock()
        self.stopping = False
        self.start()

    def run(self):
        while not self.stopping:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if not ready:
                continue
            data = os.read(self.fd, 65536)
            now = time.monotonic()
            offset = 0
            with self.lock:
                while offset + 16 <= len(data):
                    wd, mask, _, size = struct.unpack_from("iIII", data, offset)
                    offset += 16 + size
                    if mask & self.IN_OPEN and wd in self.paths:
                        self.opened.append((now, self.paths[wd]))

    def opens(self, path, since, count, timeout=10.0):
        """The first count opens of path after since; fewer if they did not come in time."""
        end = time.monotonic() + timeout
        while True:
            with self.lock:
                found = [at for at, p in self.opened if p == path and at >= since][:count]
            if len(found) >= count or time.monotonic() > end:
                return found
            time.sleep(0.01)

    def close(self):
        self.stopping = True
        self.join(2)
        os.close(self.fd)


def private_mixer(folder):
    """A copy of the sound library in folder, found first through
    LD_LIBRARY_PATH: its opening marks the moment the player loads it."""
    name = "libSDL2_mixer-2.0.so.0"
    for directory in ("/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib"):
        source = os.path.join(directory, name)
        if os.path.exists(source):
            shutil.copy(os.path.realpath(source), os.path.join(folder, name))
            return os.path.join(folder, name)
    return None


def figure_sound(bench, player, names, runs, options=("--maximized",)):
    """A sound before each of four pictures: the first reached at start-up,
    the others by a next key.

    Besides the samples, each sound's file is watched: the player opens it
    first to check it as its line is reached (on the step's thread), and
    again to load it on its sound thread once the device is open. The first
    line also loads the sound library, whose opening is watched on a copy of
    it. So the first sound's path splits into loading the library, opening
    the device and playing, and the later ones into checking and playing."""
    pictures, tones = names["big"][:5], names["tones"]
    lines = []
    for index, picture in enumerate(pictures):
        if index < len(tones):
            lines.append(tones[index])
        lines.append(f"{picture}, {HOLD}")
    command = vimbra_command(bench, player, lines, options)
    pulse = PulseAudio()
    first, later = [], []
    library = private_mixer(pulse.folder)
    tone_paths = [os.path.join(bench.photos, tone) for tone in tones]
    opens = OpenWatcher(tone_paths + ([library] if library else []))

    def stages(index, reached_by, onset, shown):
        """The moments of one sound, from its line's mark to its samples, in seconds."""
        check, load = (opens.opens(tone_paths[index], reached_by, 2) + [None, None])[:2]
        return {"check": check and check - reached_by, "load": load and load - reached_by,
                "onset": onset - reached_by, "after_pixels": onset - shown,
                ("library_zero" if index == 0 else "key_zero"): 0.0}
    try:
        env = {"PULSE_SERVER": pulse.server, "SDL_AUDIODRIVER": "pulseaudio"}
        if library:
            env["LD_LIBRARY_PATH"] = pulse.folder
        for _ in range(runs):
            program = start(bench, command, COLOURS[0], env)
            try:
                shown, _ = wait_shown(bench, program, COLOURS[0], program.started, "the first picture")
                onset = pulse.onset(program.started)
                if onset is None:
                    raise RuntimeError(f"the first sound never reached the sink: {program.error_text()}")
                loaded = opens.opens(library, program.started, 1) if library else []
                reached = loaded[0] if loaded else program.started
                first.append({"from_start": onset - program.started, "library": reached - program.started,
                              **stages(0, reached, onset, shown)})
                for index in range(1, len(tones)):
                    settle(program.process.pid)
                    # The sound before has ended (a quarter of a second), so
                    # the next loud block is the new sound's.
                    time.sleep(max(0.0, 0.5 - (time.monotonic() - onset)))
                    bench.watcher.expect(COLOURS[index], time.monotonic())
                    sent = bench.sender.key("n")
                    shown, _ = wait_shown(bench, program, COLOURS[index], sent, f"picture {index + 1}")
                    onset = pulse.onset(sent)
                    if onset is None:
                        raise RuntimeError(f"sound {index + 1} never reached the sink: {program.error_text()}")
                    later.append({"from_key": onset - sent, **stages(index, sent, onset, shown)})
            finally:
                program.stop()
        block = pulse.block_milliseconds()
    finally:
        opens.close()
        pulse.close()
    return {"first": first, "later": later, "block_ms": block, "library_watched": library is not None}


# --------------------------------------------------------------------- table

def percentile(values, share):
    return soak.percentile(values, share)


def build_rows(results):
    rows = []
    ms = lambda value: f"{value * 1000:.0f} ms"

    def row(figure, how, player, viewer, ratio, target, met):
        rows.append({"figure": figure, "how": how, "vimbra": player, "feh": viewer, "ratio": ratio,
                     "target": target, "met": met})

    for key, label in (("keys_maximized", "maximized, 1920 x 1080"), ("keys_full_screen", "full screen, 3840 x 2160")):
        if key not in results:
            continue
        for name in ("n", "Left"):
            values = {who: [r["seconds"] for r in results[key][who] if r["key"] == name] for who in ("vimbra", "feh")}
            player, viewer = statistics.median(values["vimbra"]), statistics.median(values["feh"])
            row(f"key to pixels, {KEY_NAME[name]}, 24 MP JPEG, {label}: median (max)",
                "from the key sent to the new picture's centre on screen",
                f"{ms(player)} ({ms(max(values['vimbra']))})", f"{ms(viewer)} ({ms(max(values['feh']))})",
                f"{player / viewer:.2f}", "<= 50 ms", player <= KEY_TARGET)
    for key, label in (("presenter_maximized", "maximized, 1920 x 1080"),
                       ("presenter_full_screen", "full screen, 3840 x 2160")):
        if key not in results:
            continue
        values = {who: [r["seconds"] for r in results[key][who]] for who in ("without", "with")}
        slower = statistics.median(values["with"]) - statistics.median(values["without"])
        row(f"key to pixels with the presenter view open, 24 MP JPEG, {label}: median (max), and without it",
            "from the key sent to the new picture's centre on screen, next and back together",
            f"{ms(statistics.median(values['with']))} ({ms(max(values['with']))}); without "
            f"{ms(statistics.median(values['without']))} ({ms(max(values['without']))})", "", "",
            "within 10 ms of without", slower <= 0.010)
        memory = {who: max(results[key]["memory"][who]) / 1024 for who in ("without", "with")}
        row(f"memory with the presenter view open, {label}: resident after the keys",
            "VmRSS, the largest of the runs", f"{memory['with']:.0f} MiB; without {memory['without']:.0f} MiB",
            "", "", "", None)
    if "window" in results:
        window = results["window"]
        for kind in ("expose", "key p"):
            values = [a["seconds"] for a in window["answers"] if a["kind"] == kind]
            unanswered = sum(v is None for v in values)
            answered = [v for v in values if v is not None]
            if not answered:
                continue
            p99 = percentile(answered, 0.99)
            row(f"window latency, {kind}, while a 9000 x 9000 PNG is decoded ahead: 99th percentile "
                f"(median; {len(values)} probes)", "from the request sent to the window's next drawing",
                f"{ms(p99)} ({ms(statistics.median(answered))})" + (f", {unanswered} unanswered" if unanswered else ""),
                "", "", "<= 50 ms", p99 <= KEY_TARGET and not unanswered)
        if window["backs"]:
            values = [b["seconds"] for b in window["backs"]]
            row(f"back (Left) during that decode, key to pixels: median (max; {len(values)} runs)",
                "from the key sent to the picture before's centre on screen",
                f"{ms(statistics.median(values))} ({ms(max(values))})", "", "", "<= 50 ms",
                max(values) <= KEY_TARGET)
    for key, label in (("hold0_maximized", "maximized, 1920 x 1080"), ("hold0_full_screen", "full screen, 3840 x 2160")):
        if key not in results:
            continue
        for content in ("JPEG", "PNG"):
            values = [r["seconds"] for r in results[key] if r["content"] == content]
            if values:
                player = statistics.median(values)
                row(f"hold-0 show, n 3 s after the picture, 24 MP {content} content, {label}: median (max)",
                    "from the key sent to the new picture's centre on screen",
                    f"{ms(player)} ({ms(max(values))})", "", "", "<= 50 ms", player <= KEY_TARGET)
    for key, label in (("paint_normal", "normal state, 1920 x 1080 screen"),
                       ("paint_full_screen", "full screen, 3840 x 2160")):
        if results.get(key):
            values = [r["seconds"] for r in results[key]]
            player = statistics.median(values)
            row(f"step and paint of a picture decoded ahead, 24 MP JPEG, {label}: median (max)",
                "from the key sent to the window's first drawing after it", f"{ms(player)} ({ms(max(values))})",
                "", "", "<= 30 ms", player <= PAINT_TARGET)
    if "burst" in results:
        burst = results["burst"]
        if burst["quits"]:
            worst = max(q["seconds"] for q in burst["quits"])
            row(f"16 keys in a burst, then q: the process gone (max; {len(burst['quits'])} runs)",
                "from q sent to the process's end", ms(worst), "", "", "<= 300 ms", worst <= 0.3)
        if burst["lasts"] and burst["alone"]:
            last = statistics.median(r["seconds"] for r in burst["lasts"])
            one = statistics.median(r["seconds"] for r in burst["alone"])
            row("16 keys in a burst: the last key's picture on screen, against one key to a picture "
                "not decoded ahead (median)", "from the last key sent to its picture's centre on screen",
                ms(last), "", f"{last / one:.2f} x one decode ({ms(one)})", "<= one decode", last <= one * 1.1)
            cpu_burst = statistics.median(r["cpu"] for r in burst["lasts"])
            cpu_one = statistics.median(r["cpu"] for r in burst["alone"])
            row("processor time of the burst beyond one decode (median): decodes thrown away",
                "the player's user and system time from the first key until it settles, less one key's",
                f"{cpu_burst - cpu_one:.2f} s", "", "", "", None)
    if "escape" in results:
        escape = results["escape"]
        answered = [a for a in escape["answers"] if a is not None]
        if answered:
            p99 = percentile(answered, 0.99)
            unanswered = len(escape["answers"]) - len(answered)
            row(f"Escape during a 24 MP full-screen hold: window latency, 99th percentile (median; "
                f"{len(escape['answers'])} exposes)", "from an expose sent to the window's next drawing",
                f"{ms(p99)} ({ms(statistics.median(answered))})" + (f", {unanswered} unanswered" if unanswered else ""),
                "", "", "<= 50 ms", p99 <= KEY_TARGET and not unanswered)
        if escape["holds"]:
            worst = max(abs(h - escape["hold"]) for h in escape["holds"])
            row(f"that hold of {escape['hold']} s, from its pixels to the next picture's title: worst difference",
                "from the picture on screen to the next step's title", ms(worst), "", "", "<= 20 ms", worst <= 0.020)
    for key, label in (("first_maximized", "maximized, 1920 x 1080"), ("first_full_screen", "full screen, 1920 x 1080")):
        if key not in results:
            continue
        player = statistics.median(r["seconds"] for r in results[key]["vimbra"])
        viewer = statistics.median(r["seconds"] for r in results[key]["feh"])
        row(f"first picture, 24 MP JPEG, {label}: median", "from just before the process starts to the picture's "
            "centre on screen", f"{player:.3f} s", f"{viewer:.3f} s", f"{player / viewer:.2f}", "<= 0.25 x feh",
            player <= FIRST_TARGET * viewer)
    if "sound" in results:
        sound = results["sound"]
        first, later = sound["first"], sound["later"]

        def spread(values):
            values = [v for v in values if v is not None]
            return f"{ms(statistics.median(values))} ({ms(max(values))})" if values else "not seen"
        if first:
            row(f"first sound, from its line to its first samples: median (max; {len(first)} runs)",
                "from the player opening the sound library (the first sound's line begins so) to the first "
                "samples at the sink", spread([f["onset"] for f in first]), "", "", "", None)
            row("first sound, from the process start to its first samples: median (max)",
                "from just before the process starts", spread([f["from_start"] for f in first]), "", "", "", None)
        if later:
            row(f"later sounds, from their line to their first samples: median (max; {len(later)} sounds)",
                "from the player opening the sound's file to check it, as its line is reached, to the first "
                "samples", spread([None if f["check"] is None else f["onset"] - f["check"] for f in later]),
                "", "", "", None)
        for values, label in ((first, "first sound"), (later, "later sounds")):
            if values:
                worst = max(v["after_pixels"] for v in values)
                row(f"{label}, after the picture's pixels: median (max)",
                    "from the picture after the sound's line on screen to the sound's first samples "
                    "(negative: the sound came first)", spread([v["after_pixels"] for v in values]), "", "",
                    "<= 50 ms", worst <= SOUND_TARGET)
    return rows


def markdown(rows, notes):
    lines = ["| figure | taken | vimbra | feh | ratio | target | met? |", "|---|---|---|---|---|---|---|"]
    for r in rows:
        met = {True: "yes", False: "**no**", None: ""}[r["met"]]
        lines.append(f"| {r['figure']} | {r['how']} | {r['vimbra']} | {r['feh']} | {r['ratio']} | {r['target']} "
                     f"| {met} |")
    return "\n".join(lines) + "\n\n" + "\n".join(notes) + "\n"


def notes_for(results, args, started, load_before, loads):
    revision = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"], capture_output=True,
                              text=True).stdout.strip() or "unknown"
    notes = [f"Measured {datetime.date.today().isoformat()} on {os.cpu_count()} cores under Xvfb with openbox, "
             f"source {revision}; {args.runs} runs of each figure, player and feh taking turns. Load average "
             f"{load_before:.1f} before, {os.getloadavg()[0]:.1f} after (during: "
             f"{', '.join(f'{k} {v:.1f}' for k, v in loads.items())}); {time.monotonic() - started:.0f} s in all. "
             "On a shared machine these figures move by tens of milliseconds between runs."]
    polled = sum(r["via"] == "poll" for key in results if key.startswith(("keys_", "first_"))
                 for who in ("vimbra", "feh") for r in results[key][who])
    notes.append(f"Pictures found by a poll rather than after a drawing (stamped as the read's answer came: "
                 f"never early, up to 5 ms late): {polled}.")
    for key in ("keys_maximized", "keys_full_screen"):
        if key in results:
            parts = []
            for who in ("vimbra", "feh"):
                values = results[key][who]
                parts.append(f"{who} " + ", ".join(f"{r['key']}→{r['to']} {r['seconds'] * 1000:.0f}" for r in values
                                                   [:len(SEQUENCE)]))
            notes.append(f"{key.replace('_', ' ')}, first run's keys in ms: " + "; ".join(parts) + ".")
    if "window" in results:
        window = results["window"]
        decodes = ", ".join(f"{d:.1f}" for d in window["decodes"])
        worst = sorted((a for a in window["answers"] if a["seconds"] is not None), key=lambda a: -a["seconds"])[:3]
        notes.append(f"Window latency: the decode ahead lasted {decodes} s after the second picture was shown "
                     f"(until the player used less than a tenth of a core for 1.2 s); slowest answers: "
                     + ", ".join(f"{a['kind']} {a['seconds'] * 1000:.0f} ms at {a['at']:.2f} s" for a in worst)
                     + ". Back was pressed " + ", ".join(f"{b['after_decode_began']:.2f}" for b in window["backs"])
                     + " s into the decode.")
    if "sound" in results:
        sound = results["sound"]

        def median_gap(values, later_key, earlier_key):
            gaps = [v[later_key] - v[earlier_key] for v in values
                    if v.get(later_key) is not None and v.get(earlier_key) is not None]
            return f"{statistics.median(gaps) * 1000:.0f} ms" if gaps else "not seen"
        if sound["first"]:
            first = sound["first"]
            notes.append("The first sound's path (medians): its line reached (the library opened) "
                         f"{statistics.median(f['library'] for f in first):.3f} s after the process start; the "
                         f"library loaded in {median_gap(first, 'check', 'library_zero')}, the sound's file "
                         f"checked; the device opened in {median_gap(first, 'load', 'check')} (until the sound "
                         f"thread loads the file); then {median_gap(first, 'onset', 'load')} to the samples.")
        if sound["later"]:
            later = sound["later"]
            notes.append("Later sounds' path (medians): the file checked "
                         f"{median_gap(later, 'check', 'key_zero')} after the key; loaded by the sound thread "
                         f"{median_gap(later, 'load', 'check')} later (the device is open); then "
                         f"{median_gap(later, 'onset', 'load')} to the samples.")
    if "sound" in results and results["sound"]["block_ms"]:
        notes.append(f"Sound: the monitor's samples arrived in blocks of {results['sound']['block_ms']:.1f} ms "
                     "(median), the resolution of the sound figures; a block is stamped as it arrives. The "
                     "player's title is sent once a step ends, so a line is seen by the files the player "
                     "opens (inotify): the sound library for the first sound's line, the sound's own file, "
                     "checked as its line is reached, for the later ones.")
    return notes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vimbra", default=os.path.join(ROOT, "build-bench", "vimbra"), help="the player to measure")
    parser.add_argument("--photos", default=os.path.join(ROOT, "build-bench", "photos"),
                        help="the folder whose latency/ holds the pictures, drawn there once")
    parser.add_argument("--results", default=os.path.join(HERE, "results"), help="where latency.md and .json go")
    parser.add_argument("--runs", type=int, default=3, help="runs of each figure")
    figures = ["keys", "window", "first", "sound", "hold0", "paint", "burst", "escape", "presenter"]
    parser.add_argument("--only", choices=figures, action="append",
                        help="only this figure (repeatable); the results files are left alone")
    args = parser.parse_args()
    for tool in ("feh", "cjpeg", "Xvfb", "openbox", "xprop", "pulseaudio", "parec", "pactl", "paplay"):
        if not shutil.which(tool):
            sys.exit(f"latency: {tool} is missing: run tools/install-deps.sh build bench")
    if not os.access(args.vimbra, os.X_OK):
        sys.exit(f"latency: no player at {args.vimbra}")
    player = os.path.abspath(args.vimbra)
    photos = os.path.abspath(args.photos)
    wanted = set(args.only or figures)
    started, load_before = time.monotonic(), os.getloadavg()[0]
    names = make_pictures(photos)
    results, loads = {}, {}

    def progress(text):
        print(f"latency: {text} ({time.monotonic() - started:.0f} s)", file=sys.stderr, flush=True)

    def session(key, maximizing, screen, measure):
        with pixel_bench(player, photos, maximizing, screen) as bench:
            results[key] = measure(bench)
            loads[key] = os.getloadavg()[0]

    # The player is asked to start maximized, as feh is asked for a
    # screen-sized window: both know their size before the first picture.
    maximized = ["-.", "-g", f"{compare.SCREEN[0]}x{compare.SCREEN[1]}"]
    if "keys" in wanted:
        progress("key to pixels, maximized 1920 x 1080")
        session("keys_maximized", False, compare.SCREEN,
                lambda b: figure_keys(b, player, names, ("--maximized",), maximized, args.runs))
        progress("key to pixels, full screen 3840 x 2160")
        session("keys_full_screen", False, (3840, 2160),
                lambda b: figure_keys(b, player, names, ("--fullscreen",), ["-F"], args.runs))
    for key, label, screen, options in (("presenter_maximized", "maximized 1920 x 1080", compare.SCREEN, "--maximized"),
                                        ("presenter_full_screen", "full screen 3840 x 2160", (3840, 2160),
                                         "--fullscreen")):
        if "presenter" in wanted:
            progress(f"key to pixels with the presenter view and without, {label}")
            session(key, False, screen, lambda b, o=options: figure_presenter(b, player, names, (o,), args.runs))
    if "window" in wanted:
        progress("window latency during the decode ahead of a 9000 x 9000 PNG")
        session("window", False, compare.SCREEN, lambda b: figure_window(b, player, names, args.runs))
    if "hold0" in wanted:
        progress("hold-0 show, key to pixels, maximized 1920 x 1080")
        session("hold0_maximized", False, compare.SCREEN,
                lambda b: figure_hold0(b, player, names, ("--maximized",), args.runs))
        progress("hold-0 show, key to pixels, full screen 3840 x 2160")
        session("hold0_full_screen", False, (3840, 2160),
                lambda b: figure_hold0(b, player, names, ("--fullscreen",), args.runs))
    if "paint" in wanted:
        progress("step and paint, normal state and full screen 3840 x 2160")
        session("paint_normal", False, compare.SCREEN, lambda b: figure_paint(b, player, names, (), args.runs))
        session("paint_full_screen", False, (3840, 2160),
                lambda b: figure_paint(b, player, names, ("--fullscreen",), args.runs))
    if "burst" in wanted:
        progress("16 keys in a burst")
        session("burst", False, compare.SCREEN,
                lambda b: figure_burst(b, player, names, ("--maximized",), args.runs))
    if "escape" in wanted:
        progress("Escape during a 24 MP full-screen hold")
        session("escape", False, compare.SCREEN, lambda b: figure_escape(b, player, names, args.runs))
    if "first" in wanted:
        progress("first picture, maximized")
        session("first_maximized", False, compare.SCREEN,
                lambda b: figure_first(b, player, names, ("--maximized",), maximized, args.runs))
        progress("first picture, full screen")
        session("first_full_screen", False, compare.SCREEN,
                lambda b: figure_first(b, player, names, ("--fullscreen",), ["-F"], args.runs))
    if "sound" in wanted:
        progress("sound start, through a private PulseAudio null sink")
        session("sound", False, compare.SCREEN, lambda b: figure_sound(b, player, names, args.runs))

    rows = build_rows(results)
    table = markdown(rows, notes_for(results, args, started, load_before, loads))
    if not args.only:
        os.makedirs(args.results, exist_ok=True)
        with open(os.path.join(args.results, "latency.md"), "w") as out:
            out.write(table)
        with open(os.path.join(args.results, "latency.json"), "w") as out:
            json.dump({"results": results, "rows": rows}, out, indent=1)
    print(table)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Whole-process benchmarks of the player side by side with feh.

Both programs run on a private Xvfb screen of 1920 x 1080 with openbox, on
photo-like pictures that bench/make_photos.py draws, and are timed the same
way: from just before the process is started until the moment the show is
over on screen, less the hold times the show asked for. For the player that
moment is when its window title shows the script's last line; for feh it is
when feh exits. Each figure is the median of several runs, and the two
programs take turns (player, feh, player, feh, ...) so that whatever else
loads the machine weighs on both alike.

Title changes are seen as they happen: a thread holds its own connection to
the X server, asks for property-change events on every top-level window as
it is created, and stamps each new _NET_WM_NAME with time.monotonic() when
the event arrives. Polling `xdotool getwindowname` would start a process
every few milliseconds on a two-core machine, slow down the very program it
measures and still be late by up to one polling period.

Peak memory is GNU time's maximum resident set size (%M), with /usr/bin/time
wrapped around both programs alike.

    compare.py [--vimbra PATH] [--photos DIR] [--runs N] [--hold-runs N] [--results DIR]

Writes latest.md, latest.json and latest.png into the results folder and
prints the table.
"""

import argparse
import ctypes
import ctypes.util
import datetime
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

import make_photos  # noqa: E402
from xsession import XSession, wait_for  # noqa: E402

SCREEN = (1920, 1080)
# The full-screen figures are taken on these screens too.
FULL_SCREENS = ((1920, 1080), (3840, 2160))
HOLD = 1.0
DEADLINE = 120.0
MIB = 1024 * 1024
BIG_DECODED = make_photos.BIG[0] * make_photos.BIG[1] * 4
# Decoded picture, plus the window's own buffer of the same size in the
# normal state (the window takes the picture's size), plus 40 MiB.
NORMAL_MEMORY_BUDGET = 2 * BIG_DECODED + 40 * MIB
STEP_TARGET = 10_000_000


# ------------------------------------------------------------- title events

class _XAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong)]


class _XCreateWindowEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("parent", ctypes.c_ulong), ("window", ctypes.c_ulong)]


class _XPropertyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                ("time", ctypes.c_ulong), ("state", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("any", _XAnyEvent), ("create", _XCreateWindowEvent),
                ("property", _XPropertyEvent), ("pad", ctypes.c_long * 24)]


_CREATE_NOTIFY, _PROPERTY_NOTIFY = 16, 28
_SUBSTRUCTURE_NOTIFY_MASK, _PROPERTY_CHANGE_MASK = 1 << 19, 1 << 22

_xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xlib.XOpenDisplay.restype = ctypes.c_void_p
_xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xlib.XDefaultRootWindow.restype = ctypes.c_ulong
_xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_xlib.XInternAtom.restype = ctypes.c_ulong
_xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
_xlib.XPending.argtypes = [ctypes.c_void_p]
_xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
_xlib.XFlush.argtypes = [ctypes.c_void_p]
_xlib.XFree.argtypes = [ctypes.c_void_p]
_xlib.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int, ctypes.c_ulong,
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
# A window can vanish between its creation event and our questions about it;
# Xlib's default handler would end this process for that.
_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, error: 0)
_xlib.XSetErrorHandler(_ERROR_HANDLER)


class TitleWatcher(threading.Thread):
    """Every title any top-level window takes on a display, with the time it arrived."""

    def __init__(self, display):
        super().__init__(daemon=True)
        self.display_name = display
        self.events = []  # (monotonic time, window, title)
        self.changed = threading.Condition()
        self.ready = threading.Event()
        self.stopping = False
        self.connected = False
        self.titles = {}

    def run(self):
        display = _xlib.XOpenDisplay(self.display_name.encode())
        if not display:
            self.ready.set()
            return
        self.net_wm_name = _xlib.XInternAtom(display, b"_NET_WM_NAME", 0)
        _xlib.XSelectInput(display, _xlib.XDefaultRootWindow(display), _SUBSTRUCTURE_NOTIFY_MASK)
        self._connected(display)
        _xlib.XFlush(display)
        self.connected = True
        self.ready.set()
        event = _XEvent()
        fd = _xlib.XConnectionNumber(display)
        while not self.stopping:
            if not _xlib.XPending(display):
                select.select([fd], [], [], 0.05)
                continue
            _xlib.XNextEvent(display, ctypes.byref(event))
            now = time.monotonic()
            if event.type == _CREATE_NOTIFY:
                window = event.create.window
                _xlib.XSelectInput(display, window, _PROPERTY_CHANGE_MASK)
                self._created(display, window)
                # A title set before we listened is only seen by asking.
                self._note(now, window, self._title(display, window))
            elif event.type == _PROPERTY_NOTIFY and event.property.atom == self.net_wm_name:
                self._note(now, event.property.window, self._title(display, event.property.window))
            else:
                self._other(event, now)
        _xlib.XCloseDisplay(display)

    # What a watcher of more than titles adds, on this thread's own connection.
    def _connected(self, display):
        pass

    def _created(self, display, window):
        pass

    def _other(self, event, now):
        pass

    def _title(self, display, window):
        kind, size, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if _xlib.XGetWindowProperty(display, window, self.net_wm_name, 0, 4096, 0, 0, ctypes.byref(kind),
                                    ctypes.byref(size), ctypes.byref(count), ctypes.byref(after),
                                    ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            return ctypes.string_at(data.value, count.value).decode("utf-8", "replace") if size.value == 8 else None
        finally:
            _xlib.XFree(data)

    def _note(self, now, window, title):
        if title is None or self.titles.get(window) == title:
            return
        self.titles[window] = title
        with self.changed:
            self.events.append((now, window, title))
            self.changed.notify_all()

    def since(self, start):
        with self.changed:
            return [event for event in self.events if event[0] >= start]

    def wait(self, start, found, process, timeout=DEADLINE):
        """Waits until found(events since start) is true or the process ends; returns found's answer."""
        end = time.monotonic() + timeout
        with self.changed:
            while True:
                answer = found([event for event in self.events if event[0] >= start])
                if answer or process.poll() is not None or time.monotonic() > end:
                    return answer
                self.changed.wait(0.05)

    def stop(self):
        self.stopping = True
        self.join(5)


# ------------------------------------------------------------------ sessions

def openbox_config(folder):
    """An openbox configuration that maximizes the player's window as it is mapped."""
    rule = '<application class="vimbra"><maximized>yes</maximized></application>'
    try:
        with open("/etc/xdg/openbox/rc.xml") as source:
            text = source.read()
        text = text.replace("<applications>", "<applications>\n  " + rule, 1)
    except OSError:
        text = ('<?xml version="1.0"?>\n<openbox_config xmlns="http://openbox.org/3.4/rc">\n'
                f"<applications>{rule}</applications>\n</openbox_config>\n")
    path = os.path.join(folder, "rc.xml")
    with open(path, "w") as out:
        out.write(text)
    return path


class Bench:
    """One X session, its title watcher, and the two programs run on it."""

    def __init__(self, vimbra, photos, maximizing, screen=SCREEN, watcher=TitleWatcher):
        self.player, self.photos = vimbra, photos
        self.session = XSession(*screen)
        self.work = tempfile.mkdtemp(prefix="vimbra-bench-")
        self.watcher = watcher(self.session.display)
        try:
            if maximizing:
                self._restart_openbox(openbox_config(self.work))
            self.watcher.start()
            if not self.watcher.ready.wait(10) or not self.watcher.connected:
                raise RuntimeError("the title watcher could not connect to the X server")
        except BaseException:
            self.close()
            raise

    def _restart_openbox(self, config):
        def running():
            """Whether a window manager's check window exists (it goes with its manager)."""
            check = self.session.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").split("#")[-1].strip()
            return check.startswith("0x") and "_NET_WM_NAME" in self.session.x("xprop", "-id", check, "_NET_WM_NAME")
        self.session.wm.terminate()
        self.session.wm.wait(10)
        wait_for("the first openbox to go", lambda: not running())
        self.session.wm = subprocess.Popen(["openbox", "--config-file", config], env=self.session.env(),
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("openbox with the maximizing rule", running)

    def close(self):
        if self.watcher.is_alive():
            self.watcher.stop()
        self.session.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def script(self, name, lines):
        path = os.path.join(self.work, name)
        with open(path, "w") as out:
            out.write("".join(line + "\n" for line in lines))
        return path

    def _start(self, command, tag):
        memory_file = os.path.join(self.work, tag + ".mem")
        error_file = open(os.path.join(self.work, tag + ".err"), "wb")
        started = time.monotonic()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M %U %S", "-o", memory_file, *command], cwd=self.photos,
                                   env=self.session.env(), stdout=subprocess.DEVNULL, stderr=error_file)
        error_file.close()
        return started, process, memory_file

    @staticmethod
    def _usage(memory_file):
        """(peak resident bytes, processor seconds) from GNU time's file, whose first
        line may say that the command died of a signal."""
        with open(memory_file) as source:
            peak, user, system = source.read().split()[-3:]
        return {"peak": int(peak) * 1024, "cpu": float(user) + float(system)}

    def _failure(self, tag, what):
        with open(os.path.join(self.work, tag + ".err"), errors="replace") as source:
            return RuntimeError(f"{what}; its standard error said: {source.read().strip()[-2000:]}")

    def vimbra(self, lines, tag="vimbra", inspect=False, options=()):
        """Plays lines as a script, with options; returns (start, title events, usage, window facts).

        The player is ended once its title shows the last line: what follows
        is the end-of-show message box, which is not part of the figure."""
        last = lines[-1]
        started, process, memory_file = self._start([self.player, *options, self.script(tag + ".txt", lines)], tag)
        script_lines = {line.partition(",")[0].strip() for line in lines}

        def outcome(events):
            if any(title == last for _, _, title in events):
                return "shown"
            # A message box (titled Vimbra, in a window of its own) before the
            # last line means the show failed.
            showing = {window for _, window, title in events if title in script_lines}
            if showing and any(title == "Vimbra" and window not in showing for _, window, title in events):
                return "failed"
            return None
        try:
            seen = self.watcher.wait(started, outcome, process)
            events = self.watcher.since(started)
            if seen != "shown":
                raise self._failure(tag, f"the player never showed {last!r} (titles: {[t for _, _, t in events]})")
            facts = self._window_facts(next(w for _, w, title in events if title == last)) if inspect else None
        finally:
            _stop(process, signal.SIGTERM)
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                _stop(process, signal.SIGKILL)
                process.wait()
        return started, events, self._usage(memory_file), facts

    def feh(self, arguments, tag="feh", inspect=False):
        """Runs feh to its exit; returns (start, exit time, title events, usage, window facts)."""
        started, process, memory_file = self._start(["feh", *arguments], tag)
        facts = None
        if inspect:
            window = self.watcher.wait(started, lambda events: next((w for _, w, t in events if t.startswith("feh")),
                                                                    None), process)
            facts = self._window_facts(window) if window else None
        # A plain blocking wait: with a timeout, Popen.wait polls with sleeps
        # of up to 50 ms, which would land in the figure.
        timed_out = threading.Event()
        guard = threading.Timer(DEADLINE, lambda: (timed_out.set(), _stop(process, signal.SIGKILL)))
        guard.start()
        process.wait()
        ended = time.monotonic()
        guard.cancel()
        if timed_out.is_set():
            raise self._failure(tag, "feh did not end")
        if process.returncode != 0:
            raise self._failure(tag, f"feh exited with {process.returncode}")
        return started, ended, self.watcher.since(started), self._usage(memory_file), facts

    def _window_facts(self, window):
        info = self.session.x("xwininfo", "-id", str(window))
        size = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            if key in ("Width", "Height"):
                size[key.lower()] = int(value)
        state = self.session.x("xprop", "-id", str(window), "_NET_WM_STATE").partition("=")[2].strip()
        return {"client": size, "state": state}


def _stop(wrapper, signal_number):
    """Signals the program under /usr/bin/time, which then still writes its figures."""
    try:
        with open(f"/proc/{wrapper.pid}/task/{wrapper.pid}/children") as source:
            children = [int(pid) for pid in source.read().split()]
    except OSError:
        children = []
    for child in children:
        try:
            os.kill(child, signal_number)
        except ProcessLookupError:
            pass
    if signal_number == signal.SIGKILL and wrapper.poll() is None:
        wrapper.kill()


# ------------------------------------------------------------------- figures

def title_time(events, wanted):
    return next(t for t, _, title in events if title == wanted)


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "runs": values}


FEH_SHOW = ["-D", "1", "--on-last-slide", "quit"]
# feh sizes its scaled window to the picture (1620 x 1080 here, which openbox
# then trims to fit the screen); the player's maximized window fills the
# screen. A fixed screen-sized window asks feh for the same work without a
# second render after a window-manager resize.
FEH_SCALED = ["-.", "-g", f"{SCREEN[0]}x{SCREEN[1]}"]


def figure_picture(bench, runs, picture, maximized, full_screen=False):
    """Time beyond the holds, peak memory and processor time, for one picture."""
    # The player's window is maximized as it is mapped, which may come after
    # the first picture is placed: a tiny picture first makes sure the one
    # measured goes into the maximized window. Full screen is asked for on
    # the command line, so the first picture already fills the screen.
    lines = (["tiny.bmp, 1"] if maximized else []) + [f"{picture}, 1", "end"]
    feh_arguments = FEH_SHOW + (["-F"] if full_screen else FEH_SCALED if maximized else []) + [picture]
    options = ["--fullscreen"] if full_screen else []
    figures = {key: [] for key in ("vimbra", "feh", "vimbra_memory", "feh_memory", "vimbra_cpu", "feh_cpu")}
    # One unmeasured turn each first: it warms the caches and looks at the
    # windows, which would cost the programs time in a measured turn.
    windows = {"vimbra": bench.vimbra(lines, inspect=True, options=options)[3],
               "feh": bench.feh(feh_arguments, inspect=True)[4]}
    for _ in range(runs):
        started, events, usage, _ = bench.vimbra(lines, options=options)
        figures["vimbra"].append(title_time(events, "end") - started - HOLD * (len(lines) - 1))
        figures["vimbra_memory"].append(usage["peak"])
        figures["vimbra_cpu"].append(usage["cpu"])
        started, ended, _, usage, _ = bench.feh(feh_arguments)
        figures["feh"].append(ended - started - HOLD)
        figures["feh_memory"].append(usage["peak"])
        figures["feh_cpu"].append(usage["cpu"])
    return {**{key: summary(values) for key, values in figures.items()}, "windows": windows}


def figure_hold(bench, runs):
    """Each slide's time on screen, from one title change to the next, against its hold."""
    slides = [f"slide{i:02d}.jpg" for i in range(1, make_photos.SLIDES + 1)]
    player, viewer = [], []
    for _ in range(runs):
        started, events, _, _ = bench.vimbra(["tiny.bmp, 1", *(f"{s}, 1" for s in slides), "end"])
        times = [title_time(events, name) for name in slides + ["end"]]
        player += [b - a - HOLD for a, b in zip(times, times[1:])]
        started, ended, events, _, _ = bench.feh(FEH_SHOW + FEH_SCALED + slides)
        # feh's title ends in the file name; its last slide ends when it quits.
        times = [next(t for t, _, title in events if title.endswith(" - " + name)) for name in slides] + [ended]
        viewer += [b - a - HOLD for a, b in zip(times, times[1:])]
    return {"vimbra": _deviations(player), "feh": _deviations(viewer)}


def _deviations(values):
    absolute = [abs(v) for v in values]
    return {"median": statistics.median(absolute), "worst": max(absolute), "signed": values}


def step_throughput(path):
    """Lines per second from the owner's Google Benchmark JSON, or None."""
    try:
        with open(path) as source:
            report = json.load(source)
    except (OSError, ValueError):
        return None
    rows = [b for b in report.get("benchmarks", []) if "items_per_second" in b]
    if not rows:
        return None
    medians = [b for b in rows if b.get("aggregate_name") == "median"]
    chosen = (medians or rows)[0]
    return {"name": chosen.get("name"), "lines_per_second": chosen["items_per_second"]}


# --------------------------------------------------------------------- table

def build_rows(results):
    """The table's rows; each also carries figure / target for the plot, where <= 1 meets the target."""
    first, maxi, hold, small = (results.get(k) for k in ("first_picture", "maximized", "hold", "startup"))
    rows = []

    def row(name, player, viewer, ratio, target, met, player_score, viewer_score):
        rows.append({"figure": name, "vimbra": player, "feh": viewer, "ratio": ratio, "target": target, "met": met,
                     "vimbra_score": player_score, "feh_score": viewer_score})

    def against_feh(name, player, viewer, limit, text):
        ratio = player / viewer
        row(name, text(player), text(viewer), f"{ratio:.2f}", f"<= {limit:g} x feh" if limit != 1 else "<= feh",
            ratio <= limit, ratio / limit, 1 / limit)

    seconds = "{:.3f} s".format
    mib = lambda value: f"{value / MIB:.0f} MiB"
    if first:
        against_feh("first picture (24 MP JPEG, normal state), time beyond the hold", first["vimbra"]["median"],
                    first["feh"]["median"], 0.6, seconds)
    if maxi:
        against_feh("maximized picture (24 MP JPEG, 1920 x 1080), time beyond the hold", maxi["vimbra"]["median"],
                    maxi["feh"]["median"], 0.5, seconds)
    if hold:
        for key in ("median", "worst"):
            player, viewer = hold["vimbra"][key], hold["feh"][key]
            row(f"hold accuracy, {key} distance of time on screen from the hold (20 slides, maximized)",
                f"{player * 1000:.0f} ms", f"{viewer * 1000:.0f} ms", f"{player / viewer:.2f}", "<= 20 ms",
                player <= 0.020, player / 0.020, viewer / 0.020)
    if maxi:
        against_feh("memory, maximized: peak resident", maxi["vimbra_memory"]["median"],
                    maxi["feh_memory"]["median"], 0.5, mib)
    # Full screen has the maximized targets.
    for width, height in FULL_SCREENS:
        full = results.get(f"full_screen_{width}x{height}")
        if full:
            against_feh(f"full-screen picture (24 MP JPEG, {width} x {height}), time beyond the hold",
                        full["vimbra"]["median"], full["feh"]["median"], 0.5, seconds)
            against_feh(f"memory, full screen {width} x {height}: peak resident", full["vimbra_memory"]["median"],
                        full["feh_memory"]["median"], 0.5, mib)
    if first:
        player, viewer = first["vimbra_memory"]["median"], first["feh_memory"]["median"]
        row("memory, normal state: peak resident", mib(player), mib(viewer), f"{player / viewer:.2f}",
            f"<= {mib(NORMAL_MEMORY_BUDGET)}", player <= NORMAL_MEMORY_BUDGET, player / NORMAL_MEMORY_BUDGET,
            viewer / NORMAL_MEMORY_BUDGET)
    if small:
        against_feh("start-up (800 x 600 JPEG), time beyond the hold", small["vimbra"]["median"],
                    small["feh"]["median"], 1, seconds)
    name = "step throughput, lines of kind other per second (in-process, Qt host)"
    step = results.get("step_throughput")
    if step:
        rate = step["lines_per_second"]
        row(name, f"{rate:,.0f} lines/s", "", "", f">= {STEP_TARGET:,}", rate >= STEP_TARGET, STEP_TARGET / rate, None)
    else:
        row(name, "not measured", "", "", f">= {STEP_TARGET:,}", None, None, None)
    return rows


def spread_notes(results):
    """The range of the runs behind each median, to judge the noise by."""
    parts = []
    full_screens = [(f"full_screen_{w}x{h}", f"full screen {w} x {h}") for w, h in FULL_SCREENS]
    for key, label in (("first_picture", "first picture"), ("maximized", "maximized"), ("startup", "start-up"),
                       *full_screens):
        if key in results:
            r = results[key]
            parts.append(f"{label} {r['vimbra']['min']:.3f}-{r['vimbra']['max']:.3f} s "
                         f"against {r['feh']['min']:.3f}-{r['feh']['max']:.3f} s")
    for key, label in (("maximized", "memory maximized"), ("first_picture", "memory normal")):
        if key in results:
            r = results[key]
            parts.append(f"{label} {r['vimbra_memory']['min'] / MIB:.0f}-{r['vimbra_memory']['max'] / MIB:.0f} MiB "
                         f"against {r['feh_memory']['min'] / MIB:.0f}-{r['feh_memory']['max'] / MIB:.0f} MiB")
    cpu = [f"{label} {results[key]['vimbra_cpu']['median']:.2f} s against {results[key]['feh_cpu']['median']:.2f} s"
           for key, label in (("first_picture", "first picture"), ("maximized", "maximized"), ("startup", "start-up"))
           if key in results]
    if "hold" in results:
        signed = results["hold"]["vimbra"]["signed"]
        parts.append(f"vimbra's slides stayed {min(signed) * 1000:+.0f} to {max(signed) * 1000:+.0f} ms "
                     f"beyond their hold")
    notes = ["Range over the runs (vimbra against feh): " + "; ".join(parts) + "."] if parts else []
    if cpu:
        notes.append("Processor time, user and system, whole process (median; less swayed by the machine's load): "
                     + "; ".join(cpu) + ".")
    return notes


def markdown(rows, notes):
    lines = ["| figure | vimbra | feh | ratio | target | met? |", "|---|---|---|---|---|---|"]
    for row in rows:
        met = {True: "yes", False: "**no**", None: ""}[row["met"]]
        lines.append(f"| {row['figure']} | {row['vimbra']} | {row['feh']} | {row['ratio']} | {row['target']} | {met} |")
    return "\n".join(lines) + "\n\n" + "\n".join(notes) + "\n"


def plot(rows, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    shown = [row for row in rows if row["vimbra_score"] is not None]
    fig, axis = plt.subplots(figsize=(11, 0.9 * len(shown) + 1.6), dpi=100)
    height = 0.38
    for index, row in enumerate(shown):
        y = len(shown) - 1 - index
        for offset, key, colour, name in ((height / 2, "vimbra", "#d95f02", "vimbra"),
                                          (-height / 2, "feh", "#7570b3", "feh")):
            score = row[key + "_score"]
            if score is None:
                continue
            axis.barh(y + offset, score, height=height, color=colour, label=name if index == 0 else None)
            axis.text(score * 1.04, y + offset, row[key], va="center", fontsize=8,
                      bbox={"facecolor": "white", "edgecolor": "none", "pad": 0.5})
    axis.axvline(1.0, color="black", linestyle="--", linewidth=1)
    axis.text(1.0, len(shown) - 0.35, " target", fontsize=8)
    axis.set_xscale("log")
    low = min(min(r["vimbra_score"], r["feh_score"] or r["vimbra_score"]) for r in shown)
    high = max(max(r["vimbra_score"], r["feh_score"] or 0) for r in shown)
    axis.set_xlim(min(0.1, low / 2), max(10, high * 3))
    axis.set_yticks(range(len(shown)))
    axis.set_yticklabels([_wrap(r["figure"] + "\n(target " + r["target"] + ")") for r in reversed(shown)],
                         fontsize=8)
    axis.set_xlabel("figure / target, for throughput target / figure (log scale): "
                    "left of the dashed line meets the target")
    axis.set_title("vimbra and feh against the performance targets (lower is better)")
    axis.legend(loc="lower right")
    axis.grid(axis="x", which="both", alpha=0.25)
    fig.tight_layout()
    fig.savefig(path)
    plt.close(fig)


def _wrap(text, width=44):
    out, line = [], ""
    for part in text.split("\n"):
        for word in part.split():
            if line and len(line) + 1 + len(word) > width:
                out.append(line)
                line = word
            else:
                line = f"{line} {word}".strip()
        out.append(line)
        line = ""
    return "\n".join(out)


# ---------------------------------------------------------------------- main

def machine_notes(args, started, load_before):
    revision = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"], capture_output=True,
                              text=True).stdout.strip() or "unknown"
    load_after = os.getloadavg()[0]
    return [f"Measured {datetime.date.today().isoformat()} on {os.cpu_count()} cores under Xvfb "
            f"{SCREEN[0]} x {SCREEN[1]} with openbox, source {revision}; times are medians of {args.runs} runs "
            f"(hold accuracy: all slides of {args.hold_runs} runs), player and feh taking turns. "
            f"Load average {load_before:.1f} before, {load_after:.1f} after; the whole comparison took "
            f"{time.monotonic() - started:.0f} s.",
            "feh is run as `feh -D 1 --on-last-slide quit PICTURE` (normal state), with "
            f"`{' '.join(FEH_SCALED)}` added (maximized figures), and with `-F` added against "
            "`vimbra --fullscreen` (full-screen figures, each on a screen of its size)."]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vimbra", default=os.path.join(ROOT, "build-bench", "vimbra"), help="the player to measure")
    parser.add_argument("--photos", default=os.path.join(ROOT, "build-bench", "photos"),
                        help="where the pictures are drawn and kept")
    parser.add_argument("--results", default=os.path.join(HERE, "results"),
                        help="where latest.md, .json and .png go, and step_throughput.json is read")
    parser.add_argument("--runs", type=int, default=5, help="runs behind each single-picture median")
    parser.add_argument("--hold-runs", type=int, default=3, help="20-slide shows for the hold accuracy")
    parser.add_argument("--only", choices=["first", "maximized", "hold", "startup", "fullscreen"], action="append",
                        help="run only these figures (repeatable) and print their table, leaving the latest "
                             "results as they are")
    args = parser.parse_args()
    for tool in ("feh", "/usr/bin/time", "cjpeg", "Xvfb", "openbox", "xwininfo", "xprop"):
        if not shutil.which(tool):
            sys.exit(f"compare: {tool} is missing: run tools/install-deps.sh build bench")
    if not os.access(args.vimbra, os.X_OK):
        sys.exit(f"compare: no player at {args.vimbra}")
    vimbra = os.path.abspath(args.vimbra)
    wanted = set(args.only or ["first", "maximized", "hold", "startup", "fullscreen"])
    started, load_before = time.monotonic(), os.getloadavg()[0]
    make_photos.make(args.photos)
    results = {}

    def progress(text):
        print(f"compare: {text} ({time.monotonic() - started:.0f} s)", file=sys.stderr, flush=True)

    if wanted & {"first", "startup"}:
        bench = Bench(vimbra, args.photos, maximizing=False)
        try:
            if "first" in wanted:
                progress("first picture and memory in the normal state")
                results["first_picture"] = figure_picture(bench, args.runs, "big.jpg", maximized=False)
            if "startup" in wanted:
                progress("start-up")
                results["startup"] = figure_picture(bench, args.runs, "small.jpg", maximized=False)
        finally:
            bench.close()
    if wanted & {"maximized", "hold"}:
        bench = Bench(vimbra, args.photos, maximizing=True)
        try:
            if "maximized" in wanted:
                progress("maximized picture and its memory")
                results["maximized"] = figure_picture(bench, args.runs, "big.jpg", maximized=True)
            if "hold" in wanted:
                progress("hold accuracy")
                results["hold"] = figure_hold(bench, args.hold_runs)
        finally:
            bench.close()
    if "fullscreen" in wanted:
        for width, height in FULL_SCREENS:
            bench = Bench(vimbra, args.photos, maximizing=False, screen=(width, height))
            try:
                progress(f"full-screen picture and its memory at {width} x {height}")
                results[f"full_screen_{width}x{height}"] = figure_picture(bench, args.runs, "big.jpg",
                                                                         maximized=False, full_screen=True)
            finally:
                bench.close()
    results["step_throughput"] = step_throughput(os.path.join(args.results, "step_throughput.json"))

    rows = build_rows(results)
    notes = machine_notes(args, started, load_before) + spread_notes(results)
    table = markdown(rows, notes)
    if args.only:
        print(table)
        return
    os.makedirs(args.results, exist_ok=True)
    with open(os.path.join(args.results, "latest.md"), "w") as out:
        out.write(table)
    with open(os.path.join(args.results, "latest.json"), "w") as out:
        json.dump({"results": results, "rows": rows, "notes": notes}, out, indent=1)
    plot(rows, os.path.join(args.results, "latest.png"))
    print(table)


if __name__ == "__main__":
    main()

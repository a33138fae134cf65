#!/usr/bin/env python3
"""A long show: 300 pictures of mixed kinds and sizes, held 1 s each, with a
wave sound every ten pictures, played once in a maximized window and once
in the normal state, each on a private Xvfb screen of 1920 x 1080 with
openbox (the session, the maximizing rule and the title watcher of
compare.py).

What a short benchmark cannot see shows here: memory that creeps up picture
by picture, holds that drift, a decoder or prefetch that falls behind on a
mix of kinds, warnings that only come now and then. The figures:

- memory: the player's resident set (VmRSS), read from /proc as each
  picture's title arrives; the mean of the last 48 pictures is to stay
  within 5 % of the mean of pictures 24-71 (the first two rounds fill
  caches). Both are four whole rounds of the show, from its first kind:
  the resident set in the normal state follows each picture's size, so a
  window holding more of one kind than the other would be no comparison.
- time on screen: from the moment a picture's pixels reach the X server to
  the moment the next picture's do (the end box's title, for the last),
  less the hold; its 99th percentile, either way, is to stay within 20 ms.
  The pixels are seen through the X DAMAGE extension on the harness's own
  connection: a picture is on screen when the last drawing into the
  player's window after its title has arrived. The same figure read from
  the titles alone, as compare.py does, is given beside it: the player sets
  the title before it paints, and a large window can take much longer to
  paint than a title takes to change.
- the step's own time, per kind of picture (median and 95th percentile):
  from one picture's title to the next less the hold. The player sends its
  title as a step ends and counts a hold from when its interval is set, at
  the same step's end, so the gap beyond the hold is the next step's own
  work (and the timer's lateness). A player that counts a hold from the
  tick that began its step hides its steps in the holds: there the figure
  reads the difference of two steps, not one.
- the whole show, from just before the process is started until the end
  box's title arrives, less the sum of its holds: reported, no target (a
  show lasts its holds plus its steps).
- standard error is to hold nothing but the end of the script.

Sounds go to SDL's disk audio driver, so no sound device is needed. The
pictures are drawn once into PHOTOS/soak and kept (36 files, each kind
and size in three variants, the show going round them 25 times).

    soak.py [--vimbra PATH] [--photos DIR] [--results DIR] [--pictures N] [--only STATE]

Prints the table, writes soak.md and soak.json into the results folder
(only for the full show in both states) and exits with status 1 when a
figure misses its target.
"""

import argparse
import ctypes
import datetime
import json
import math
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import time
import types

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

import compare  # noqa: E402
import make_media  # noqa: E402
import make_photos  # noqa: E402
import xsession  # noqa: E402
from xsession import Player, memory_kib  # noqa: E402

PICTURES = 300
HOLD = compare.HOLD
SOUND_EVERY = 10
SOUND = "soak/chime.wav"
END_LINE = "vimbra: 62: Input past end of file"
# SDL's disk driver announces itself on standard error as it opens; these
# lines come from the harness's choice of driver, not from the player.
DISK_DRIVER_LINES = re.compile(r"CRITICAL: (You are using the SDL disk i/o audio driver!| Writing to file \[.*\]\.)")
# In the normal state the first picture larger than the screen is told, once, by design.
SIZE_NOTICE = re.compile(r"vimbra: line \d+: \".*\" is \d+x\d+, larger than the screen .*")
MIB = 1024 * 1024

MEMORY_TOLERANCE = 0.05
ON_SCREEN_TARGET = 0.020

# One round of the show. Three variants of each, so that no file follows
# itself and the decoder and the prefetch work on every picture; the two
# 24 MP baseline JPEG places get variants of their own (six files). The
# progressive JPEG and the large BMP are the slow steps: a multi-scan JPEG
# cannot be decoded at a reduced scale as cheaply, and a BMP is read whole;
# each is followed by a small picture, whose hold a slow step used to cut.
CYCLE = [("jpeg", 6000, 4000), ("jpeg", 800, 600), ("bmp", 1600, 1200), ("jpeg", 4000, 3000), ("gif", 1024, 768),
         ("png", 3000, 2000), ("progressive", 6000, 4000), ("jpeg", 800, 600), ("jpeg", 3000, 4000),
         ("bmp", 6000, 4000), ("jpeg", 6000, 4000), ("gif", 1600, 1200)]
VARIANTS = 3
# PNG content goes in a file named .jpg: only jpg, bmp and gif lines are
# pictures, and the player plays what the content is.
MEMORY_EARLY = (2 * len(CYCLE), 6 * len(CYCLE))
MEMORY_LATE = 4 * len(CYCLE)
EXTENSION = {"jpeg": "jpg", "progressive": "jpg", "png": "jpg", "bmp": "bmp", "gif": "gif"}
LABEL = {"jpeg": "JPEG", "progressive": "progressive JPEG", "png": "PNG", "bmp": "BMP", "gif": "GIF"}


def kind_label(kind, width, height):
    return f"{LABEL[kind]} {width} x {height}"


# ----------------------------------------------------------------- pictures

def cycle_names():
    """For each place of CYCLE, its variants' file names, relative to the photos folder."""
    seen, names = {}, []
    for kind, width, height in CYCLE:
        first = seen.get((kind, width, height), 0)
        seen[(kind, width, height)] = first + VARIANTS
        names.append([f"soak/{kind}-{width}x{height}-{first + v + 1}.{EXTENSION[kind]}" for v in range(VARIANTS)])
    return names


def write_gif(path, pixels):
    """A GIF in a 6 x 6 x 6 colour cube whose LZW stream is literal codes only,
    a clear code before every 200 so the codes stay 9 bits wide; built with
    numpy, where drawing it pixel by pixel would take minutes."""
    height, width, _ = pixels.shape
    index = (np.rint(pixels / 51.0).astype(np.uint16) * np.array([36, 6, 1], np.uint16)).sum(axis=2).ravel()
    runs = -(-index.size // 200)
    padded = np.full(runs * 200, 0xFFFF, np.uint16)
    padded[:index.size] = index
    codes = np.concatenate([np.full((runs, 1), 256, np.uint16), padded.reshape(runs, 200)], axis=1).ravel()
    codes = np.append(codes[codes != 0xFFFF], np.uint16(257))
    bits = ((codes[:, None] >> np.arange(9, dtype=np.uint16)) & 1).astype(np.uint8).ravel()
    data = np.packbits(bits, bitorder="little").tobytes()
    cube = np.arange(256)
    palette = np.stack([cube // 36 % 6, cube // 6 % 6, cube % 6], axis=1) * 51
    palette[216:] = 0
    with open(path, "wb") as out:
        out.write(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF7, 0, 0) + palette.astype(np.uint8).tobytes())
        out.write(b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0) + b"\x08")
        out.write(b"".join(bytes((len(data[i:i + 255]),)) + data[i:i + 255] for i in range(0, len(data), 255)))
        out.write(b"\x00\x3b")


def _rows(pixels):
    """The pixels as make_media's writers take a picture."""
    height, width, _ = pixels.shape
    return types.SimpleNamespace(width=width, height=height, rows=[row.tobytes() for row in pixels])


def make_pictures(folder):
    """Draws what is missing of the show's pictures and its sound into folder/soak."""
    os.makedirs(os.path.join(folder, "soak"), exist_ok=True)
    sound = os.path.join(folder, SOUND)
    if not os.path.exists(sound):
        make_media.write_wav(sound + ".part")
        os.replace(sound + ".part", sound)
    wanted = [(picture, name, 100 + 10 * place + v) for place, picture in enumerate(CYCLE)
              for v, name in enumerate(cycle_names()[place])]
    missing = [item for item in wanted if not os.path.exists(os.path.join(folder, item[1]))]
    if not missing:
        return
    started = time.monotonic()
    # Parts of moved, mirrored and tinted copies of one camera-sized
    # photograph: every size keeps a camera's per-pixel noise, which is
    # what makes a file weigh and decode like a photograph.
    base = make_photos.photo(*make_photos.BIG, seed=1)
    encoding = []
    for (kind, width, height), name, seed in missing:
        path = os.path.join(folder, name)
        pixels = np.ascontiguousarray(make_photos.variant(base, seed)[:height, :width])
        if kind in ("jpeg", "progressive"):
            encoding.append(make_photos.encode(path, pixels, progressive=kind == "progressive"))
            if len(encoding) == 2:  # two encoders at a time: the machine has two cores
                make_photos.finish(encoding.pop(0))
            continue
        writer = {"bmp": lambda p: make_media.write_bmp(p, _rows(pixels)),
                  "png": lambda p: make_media.write_png(p, _rows(pixels)), "gif": lambda p: write_gif(p, pixels)}
        writer[kind](path + ".part")
        os.replace(path + ".part", path)
    for encoder in encoding:
        make_photos.finish(encoder)
    print(f"soak: drew {len(missing)} pictures in {time.monotonic() - started:.0f} s", file=sys.stderr)


def script_lines(count):
    """The show: count pictures going round the cycle, a sound before every tenth."""
    names = cycle_names()
    lines, pictures = [], []
    for i in range(count):
        if i % SOUND_EVERY == 0:
            lines.append(SOUND)
        name = names[i % len(CYCLE)][i // len(CYCLE) % VARIANTS]
        pictures.append(name)
        lines.append(f"{name}, {HOLD:g}")
    return lines, pictures


# ------------------------------------------------------------------ watching

_xdamage = ctypes.CDLL("libXdamage.so.1")
_xdamage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                           ctypes.POINTER(ctypes.c_int)]
_xdamage.XDamageCreate.restype = ctypes.c_ulong
_xdamage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_DAMAGE_RAW_RECTANGLES = 0


class _XDamageNotifyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("drawable", ctypes.c_ulong), ("damage", ctypes.c_ulong)]


class ShowWatcher(compare.TitleWatcher):
    """Titles as TitleWatcher sees them, the player's resident memory as each
    arrives, and the time of every drawing into any top-level window."""

    def __init__(self, display):
        super().__init__(display)
        self.pid = None
        self.resident = {}  # index into events: VmRSS in KiB as that title arrived
        self.load = []  # the machine's load average as each title arrived
        self.drawn = []  # (monotonic time, window)
        self.damage_event = None

    def _connected(self, display):
        base, error_base = ctypes.c_int(), ctypes.c_int()
        if _xdamage.XDamageQueryExtension(display, ctypes.byref(base), ctypes.byref(error_base)):
            self.damage_event = base.value  # DamageNotify is the extension's first event

    def _created(self, display, window):
        # Raw rectangles: an event for every drawing, none of them merged
        # away, and nothing to acknowledge.
        if self.damage_event is not None:
            _xdamage.XDamageCreate(display, window, _DAMAGE_RAW_RECTANGLES)

    def _other(self, event, now):
        if event.type == self.damage_event:
            self.drawn.append((now, ctypes.cast(ctypes.byref(event), ctypes.POINTER(_XDamageNotifyEvent))[0].drawable))

    def _note(self, now, window, title):
        count = len(self.events)
        super()._note(now, window, title)
        if len(self.events) > count and self.pid:
            self.resident[count] = memory_kib(self.pid, "VmRSS")
            self.load.append(os.getloadavg()[0])


class ShowFailed(Exception):
    pass


def processor_seconds(pid):
    """User and system time of a running process so far, all its threads."""
    with open(f"/proc/{pid}/stat") as source:
        fields = source.read().rpartition(")")[2].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def play(bench, lines, pictures):
    """Plays the show to its end box and dismisses it; returns what was seen."""
    watcher = bench.watcher
    player = Player(bench.session, [bench.script("soak.txt", lines)], bench.photos)
    watcher.pid = player.process.pid
    started = player.started
    expected = set(pictures)

    def box(events):
        """The end box: a window titled Vimbra that is not the one showing pictures."""
        showing = {window for _, window, title in events if title in expected}
        return next((t for t, window, title in events if title == "Vimbra" and window not in showing), None)
    try:
        ended = watcher.wait(started, box, player.process, timeout=len(pictures) * HOLD + 120)
        if ended is None and player.process.poll() is None:
            raise ShowFailed(f"no end box {len(pictures) * HOLD + 120:.0f} s after the start")
        if ended is not None:
            cpu = processor_seconds(player.process.pid)
            player.dismiss_box()
        status, _, errors = player.wait()
    finally:
        player.close()
    with watcher.changed:
        events = list(enumerate(watcher.events))
        drawn = list(watcher.drawn)
        resident = dict(watcher.resident)
        load = list(watcher.load)
    if ended is None:
        raise ShowFailed(f"the player ended (status {status}) without its end box: {errors.strip()[-2000:]}")
    if watcher.damage_event is None:
        raise ShowFailed("the X server has no DAMAGE extension: the pictures cannot be seen arriving")

    # Each picture's title, in order: names never repeat back to back, so
    # every picture changes the title once.
    titles, window = [], None
    for index, (at, win, title) in events:
        if at < started or len(titles) == len(pictures) or title != pictures[len(titles)]:
            continue
        if window is None:
            window = win
        if win == window:
            titles.append((at, resident.get(index)))
    if len(titles) < len(pictures):
        raise ShowFailed(f"the show stopped after {len(titles)} of {len(pictures)} pictures "
                         f"(status {status}): {errors.strip()[-2000:]}")

    times = [at for at, _ in titles] + [ended]
    drawings = sorted(at for at, win in drawn if win == window)
    shown = []
    for title_at, next_at in zip(times, times[1:]):
        within = [at for at in drawings if title_at <= at < next_at]
        shown.append(within[-1] if within else None)
    return {"started": started, "ended": ended, "status": status, "errors": errors.splitlines(), "cpu": cpu,
            "load": statistics.mean(load) if load else None,
            "title": [at - started for at in times[:-1]],
            "shown": [None if at is None else at - started for at in shown],
            "resident_kib": [kib for _, kib in titles], "end": ended - started}


# ------------------------------------------------------------------- figures

def percentile(values, share):
    """By nearest rank: the smallest of the values that at least that share of them do not exceed."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


def figures(run, pictures):
    count = len(pictures)
    ends = run["shown"] + [run["end"]]
    on_screen = [None if a is None or b is None else b - a - HOLD for a, b in zip(ends, ends[1:])]
    titles = run["title"] + [run["end"]]
    by_title = [b - a - HOLD for a, b in zip(titles, titles[1:])]
    drawn = [abs(v) for v in on_screen if v is not None]
    lag = [s - t for s, t in zip(run["shown"], run["title"]) if s is not None]
    result = {
        "pictures": count,
        "never_drawn": sum(v is None for v in run["shown"]),
        "on_screen_p99": percentile(drawn, 0.99) if drawn else None,
        "on_screen_median": statistics.median(drawn) if drawn else None,
        "on_screen_worst": max(drawn) if drawn else None,
        "by_title_p99": percentile([abs(v) for v in by_title], 0.99),
        "paint_after_title_p99": percentile(lag, 0.99) if lag else None,
        "paint_after_title_worst": max(lag) if lag else None,
        "show_beyond_holds": run["end"] - count * HOLD,
        "start_to_first_title": run["title"][0],
        "other_errors": [line for line in run["errors"] if line != END_LINE and not DISK_DRIVER_LINES.fullmatch(line)
                         and not SIZE_NOTICE.fullmatch(line)],
        "reached_end": END_LINE in run["errors"],
        "status": run["status"],
        "cpu": run["cpu"],
        "load": run["load"],
        "on_screen": on_screen,
        "by_title": by_title,
        "step": step_by_kind(by_title, on_screen),
    }
    resident = run["resident_kib"]
    early, late = resident[slice(*MEMORY_EARLY)], resident[-MEMORY_LATE:]
    if count >= MEMORY_EARLY[1] + MEMORY_LATE and None not in early + late:
        result["memory_early"] = statistics.mean(early) * 1024
        result["memory_late"] = statistics.mean(late) * 1024
        result["memory_change"] = result["memory_late"] / result["memory_early"] - 1
    result["memory_peak"] = max((kib for kib in resident if kib), default=0) * 1024
    result["resident_kib"] = resident
    # The pictures that stayed furthest from their hold, to tell a kind or size apart.
    order = sorted((i for i, v in enumerate(on_screen) if v is not None), key=lambda i: -abs(on_screen[i]))
    result["furthest"] = [{"picture": i, "name": pictures[i], "on_screen": on_screen[i],
                           "paint_after_title": run["shown"][i] - run["title"][i]} for i in order[:5]]
    return result


def step_by_kind(by_title, on_screen):
    """Per kind of picture: its step's own time, read from the gap between the
    title before it and its own, beyond the hold (see the module's notes),
    and its time on screen against its hold."""
    kinds = {}
    for index in range(1, len(by_title)):
        place = kinds.setdefault(kind_label(*CYCLE[index % len(CYCLE)]), {"step": [], "on_screen": []})
        place["step"].append(by_title[index - 1])
    for index, value in enumerate(on_screen):
        if value is not None:
            kinds[kind_label(*CYCLE[index % len(CYCLE)])]["on_screen"].append(value)
    return {label: {"step_median": statistics.median(v["step"]), "step_p95": percentile(v["step"], 0.95),
                    "on_screen_p99": percentile([abs(x) for x in v["on_screen"]], 0.99) if v["on_screen"] else None,
                    "count": len(v["step"])}
            for label, v in kinds.items()}


STATES = (("maximized", True), ("normal", False))


def build_rows(results):
    """One row a figure: its target, each state's value and whether it is met (None: no target)."""
    rows = []

    def row(name, target, text, met):
        values = {state: text(results[state]) for state in results}
        meets = {state: met(results[state]) for state in results} if met else {}
        rows.append({"figure": name, "target": target, "values": values, "met": meets})

    ms = lambda value: "not measured" if value is None else f"{value * 1000:.0f} ms"
    row(f"resident memory, mean of the last {MEMORY_LATE} pictures against pictures {MEMORY_EARLY[0]}-"
        f"{MEMORY_EARLY[1] - 1}", "within 5 %",
        lambda r: (f"{r['memory_change'] * 100:+.1f} % ({r['memory_early'] / MIB:.0f} to "
                   f"{r['memory_late'] / MIB:.0f} MiB)") if "memory_change" in r else "not measured",
        lambda r: abs(r["memory_change"]) <= MEMORY_TOLERANCE if "memory_change" in r else None)
    row("time on screen, distance from the hold, 99th percentile (pixels, X DAMAGE)", "<= 20 ms",
        lambda r: ms(r["on_screen_p99"]) + (f", {r['never_drawn']} never drawn" if r["never_drawn"] else ""),
        lambda r: r["on_screen_p99"] is not None and r["on_screen_p99"] <= ON_SCREEN_TARGET and not r["never_drawn"])
    row("time on screen, distance from the hold, worst", "", lambda r: ms(r["on_screen_worst"]), None)
    row("the same from the titles alone, 99th percentile", "", lambda r: ms(r["by_title_p99"]), None)
    row("whole show beyond the sum of its holds (its steps and start-up)", "",
        lambda r: f"{r['show_beyond_holds']:.3f} s", None)
    row("standard error", "the end only",
        lambda r: ("the end only" if not r["other_errors"] else f"{len(r['other_errors'])} other lines")
        + ("" if r["reached_end"] else ", no end line"),
        lambda r: not r["other_errors"] and r["reached_end"])
    return rows


def markdown(rows, states, notes):
    header = {"maximized": "maximized", "normal": "normal state"}
    lines = ["| figure | target | " + " | ".join(header[s] for s in states) + " | met? |",
             "|---|---|" + "---|" * len(states) + "---|"]
    for row in rows:
        missed = [header[s] for s in states if row["met"].get(s) is False]
        judged = [s for s in states if row["met"].get(s) is not None]
        met = f"**no** ({', '.join(missed)})" if missed else "yes" if judged else ""
        lines.append(f"| {row['figure']} | {row['target']} | " + " | ".join(row["values"][s] for s in states)
                     + f" | {met} |")
    return "\n".join(lines) + "\n\n" + "\n".join(notes) + "\n"


def step_table(results):
    """The step's own time and the time on screen, per kind of picture, in each state."""
    states = list(results)
    header = {"maximized": "maximized", "normal": "normal state"}
    lines = ["| picture | " + " | ".join(f"step, {header[s]}: median / 95th pct. | on screen, {header[s]}: "
                                          f"99th pct. from the hold" for s in states) + " |",
             "|---|" + "---|---|" * len(states)]
    ms = lambda value: "-" if value is None else f"{value * 1000:.0f} ms"
    for kind in dict.fromkeys(kind_label(*place) for place in CYCLE):
        cells = []
        for state in states:
            figure = results[state]["step"].get(kind)
            if figure is None:
                cells += ["-", "-"]
                continue
            cells += [f"{ms(figure['step_median'])} / {ms(figure['step_p95'])}", ms(figure["on_screen_p99"])]
        lines.append(f"| {kind} | " + " | ".join(cells) + " |")
    lines.append("\nThe step's time is read from the gap between two titles beyond the hold: the step's own only "
                 "where a hold counts from when its interval is set. Where it counts from the tick that began the "
                 "step, the gap is this step's time less the one before, and a negative median shows it.")
    return "\n".join(lines) + "\n"


def notes_for(results, count, started, load_before):
    revision = subprocess.run(["git", "-C", ROOT, "describe", "--always", "--dirty"], capture_output=True,
                              text=True).stdout.strip() or "unknown"
    kinds = ", ".join(kind_label(*place) for place in CYCLE)
    notes = [f"Measured {datetime.date.today().isoformat()} on {os.cpu_count()} cores under Xvfb "
             f"{compare.SCREEN[0]} x {compare.SCREEN[1]} with openbox, source {revision}: {count} pictures held "
             f"{HOLD:g} s, round after round of {kinds} (PNG content in files named .jpg), three variants of "
             f"each; a wave sound every {SOUND_EVERY} pictures to SDL's disk driver. Load average "
             f"{load_before:.1f} before, {os.getloadavg()[0]:.1f} after; {time.monotonic() - started:.0f} s "
             f"in all."]
    for state, r in results.items():
        furthest = "; ".join(f"{f['name']} (#{f['picture']}) {f['on_screen'] * 1000:+.0f} ms, painted "
                             f"{f['paint_after_title'] * 1000:.0f} ms after its title" for f in r["furthest"][:3])
        notes.append(f"{state.capitalize()}: peak resident {r['memory_peak'] / MIB:.0f} MiB; pictures painted "
                     f"up to {r['paint_after_title_worst'] * 1000:.0f} ms after their title "
                     f"(99th percentile {r['paint_after_title_p99'] * 1000:.0f} ms); first title "
                     f"{r['start_to_first_title']:.3f} s after the start; {r['cpu']:.0f} s of processor time "
                     f"(user and system); load average {r['load']:.1f} on the mean during the show; "
                     f"exit status {r['status']}. "
                     f"Furthest from the hold: {furthest}.")
        if r["other_errors"]:
            notes.append(f"{state.capitalize()}, standard error: " + " / ".join(r["other_errors"][:5]))
    return notes


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vimbra", default=os.path.join(ROOT, "build-bench", "vimbra"), help="the player to measure")
    parser.add_argument("--photos", default=os.path.join(ROOT, "build-bench", "photos"),
                        help="the folder whose soak/ holds the show's pictures, drawn there once")
    parser.add_argument("--results", default=os.path.join(HERE, "results"), help="where soak.md and soak.json go")
    parser.add_argument("--pictures", type=int, default=PICTURES,
                        help=f"pictures in the show ({PICTURES}; memory needs at least 120)")
    parser.add_argument("--only", choices=[s for s, _ in STATES], action="append",
                        help="play only in this state (repeatable); the results files are left alone")
    args = parser.parse_args()
    for tool in ("cjpeg", "Xvfb", "openbox", "xdotool", "xprop", "xwininfo"):
        if not shutil.which(tool):
            sys.exit(f"soak: {tool} is missing: run tools/install-deps.sh build bench")
    if not os.access(args.vimbra, os.X_OK):
        sys.exit(f"soak: no player at {args.vimbra}")
    xsession.VIMBRA = os.path.abspath(args.vimbra)
    started, load_before = time.monotonic(), os.getloadavg()[0]
    photos = os.path.abspath(args.photos)
    make_pictures(photos)
    lines, pictures = script_lines(args.pictures)

    results = {}
    for state, maximizing in STATES:
        if args.only and state not in args.only:
            continue
        print(f"soak: {len(pictures)} pictures, {state} ({time.monotonic() - started:.0f} s)", file=sys.stderr,
              flush=True)
        bench = compare.Bench(xsession.VIMBRA, photos, maximizing, watcher=ShowWatcher)
        try:
            results[state] = figures(play(bench, lines, pictures), pictures)
        except ShowFailed as failure:
            sys.exit(f"soak: {state}: {failure}")
        finally:
            bench.close()

    rows = build_rows(results)
    table = (markdown(rows, list(results), notes_for(results, len(pictures), started, load_before)) + "\n"
             + step_table(results))
    if not args.only and args.pictures == PICTURES:
        os.makedirs(args.results, exist_ok=True)
        with open(os.path.join(args.results, "soak.md"), "w") as out:
            out.write(table)
        with open(os.path.join(args.results, "soak.json"), "w") as out:
            json.dump({"results": results, "rows": rows, "script": lines}, out, indent=1)
    print(table)
    if any(met is False for row in rows for met in row["met"].values()):
        sys.exit(1)


if __name__ == "__main__":
    main()

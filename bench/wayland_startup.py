#!/usr/bin/env python3
"""Start-up and memory of the player native on Wayland beside X11.

The same show, the demo's lake.jpg (800 x 533) held for good, is started
in turn under Xvfb with openbox (Qt's xcb plugin), under headless sway
(Qt's Wayland plugin, sway drawing the title bar) and under headless sway
with Qt drawing the title bar itself, as it must on a compositor that
draws none (GNOME, weston). Start-up is the time from just before the
process starts until its window's title names the picture, seen as an
event (X11 property changes; sway's window events); memory is the peak
resident size (VmHWM) a second after that, once the picture is drawn.
Each figure is the median of several runs taken in turn.

    wayland_startup.py [--vimbra PATH] [--runs N] [--results DIR]

Writes wayland.md and wayland.json into the results folder and prints the
table. Needs the test packages (sway, Xvfb, openbox).
"""

import argparse
import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, HERE)

from compare import TitleWatcher  # noqa: E402
from wsession import AS_USER, WaylandSession  # noqa: E402
from xsession import XSession, memory_kib  # noqa: E402

DEMO = os.path.join(ROOT, "demo")
PICTURE = "lake.jpg"
DEADLINE = 60.0


def settle_memory(pid):
    time.sleep(1.0)
    return memory_kib(pid, "VmHWM")


def run_x11(session, vimbra, script):
    watcher = TitleWatcher(session.display)
    watcher.start()
    watcher.ready.wait(10)
    try:
        start = time.monotonic()
        process = subprocess.Popen([vimbra, script], cwd=DEMO, env=session.env(SDL_AUDIODRIVER="dummy"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seen = watcher.wait(start, lambda events: next((t for t, _, title in events if title == PICTURE), None),
                            process)
        memory = settle_memory(process.pid)
    finally:
        watcher.stop()
    return finish(process, seen and seen - start, memory)


def run_sway(session, script, **env):
    events = subprocess.Popen([*AS_USER, "swaymsg", "-r", "-m", "-t", "subscribe", '["window"]'],
                              env=session.env(), stdout=subprocess.PIPE, text=True)
    try:
        time.sleep(0.2)  # subscribed before the player starts
        start = time.monotonic()
        process = subprocess.Popen([*AS_USER, session.vimbra, script], cwd=session.media,
                                   env=session.env(SDL_AUDIODRIVER="dummy", **env), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE)
        seen = None
        buffer = ""
        end = start + DEADLINE
        while seen is None and time.monotonic() < end and process.poll() is None:
            ready, _, _ = select.select([events.stdout], [], [], 0.5)
            if not ready:
                continue
            buffer += os.read(events.stdout.fileno(), 65536).decode(errors="replace")
            now = time.monotonic()
            decoder = json.JSONDecoder()
            while buffer.strip():
                try:
                    event, used = decoder.raw_decode(buffer.lstrip())
                except ValueError:
                    break
                buffer = buffer.lstrip()[used:]
                if (event.get("container") or {}).get("name") == PICTURE:
                    seen = now
        memory = settle_memory(process.pid)
    finally:
        events.kill()
        events.wait()
    return finish(process, seen and seen - start, memory)


def finish(process, startup, memory):
    process.kill()
    _, err = process.communicate()
    return {"startup": startup, "memory_kib": memory, "stderr": err.decode(errors="replace")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vimbra", default=os.path.join(ROOT, "build", "vimbra"))
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--results", default=os.path.join(HERE, "results"))
    args = parser.parse_args()
    vimbra = os.path.abspath(args.vimbra)

    folder = tempfile.mkdtemp(prefix="vimbra-bench-wayland-")
    os.chmod(folder, 0o755)
    script = os.path.join(folder, "show.txt")
    with open(script, "w") as out:
        out.write(f"{PICTURE}, 0\n")
    os.chmod(script, 0o644)

    x11 = XSession(1920, 1080)
    sway = WaylandSession(1920, 1080, vimbra=vimbra, media=DEMO)
    kinds = {
        "X11 (Xvfb, openbox)": lambda: run_x11(x11, vimbra, script),
        "Wayland (sway draws the title bar)": lambda: run_sway(sway, script),
        "Wayland (Qt draws the title bar, as on GNOME or weston)":
            lambda: run_sway(sway, script, QT_WAYLAND_DISABLE_WINDOWDECORATION="0"),
    }
    runs = {kind: [] for kind in kinds}
    try:
        for _ in range(args.runs):
            for kind, run in kinds.items():
                runs[kind].append(run())
    finally:
        x11.close()
        sway.close()

    results = {}
    for kind, done in runs.items():
        startups = [r["startup"] for r in done if r["startup"] is not None]
        memories = [r["memory_kib"] for r in done if r["memory_kib"] is not None]
        stderr = sorted({line for r in done for line in r["stderr"].splitlines()})
        results[kind] = {
            "startup_s": statistics.median(startups) if startups else None,
            "startup_range_s": [min(startups), max(startups)] if startups else None,
            "peak_resident_mib": statistics.median(memories) / 1024 if memories else None,
            "runs": len(done), "seen": len(startups), "stderr": stderr,
        }
    base = results["X11 (Xvfb, openbox)"]
    lines = ["| session | start-up to the first title | range | peak resident | against X11 | standard error |",
             "|---|---|---|---|---|---|"]
    for kind, figures in results.items():
        ratio = "" if figures is base or not figures["startup_s"] or not base["startup_s"] else (
            f"{figures['startup_s'] / base['startup_s']:.2f} x time, "
            f"{figures['peak_resident_mib'] / base['peak_resident_mib']:.2f} x memory")
        low, high = figures["startup_range_s"] or (0, 0)
        lines.append(f"| {kind} | {figures['startup_s'] * 1000:.0f} ms | {low * 1000:.0f}-{high * 1000:.0f} ms "
                     f"| {figures['peak_resident_mib']:.1f} MiB | {ratio} | "
                     f"{'; '.join(figures['stderr']) or 'nothing'} |")
    load = os.getloadavg()[0]
    table = "\n".join(lines)
    text = (f"# Start-up and memory, Wayland beside X11\n\n{args.runs} runs each, in turn; load average "
            f"{load:.1f} at the end.\n\n{table}\n")
    os.makedirs(args.results, exist_ok=True)
    with open(os.path.join(args.results, "wayland.md"), "w") as out:
        out.write(text)
    with open(os.path.join(args.results, "wayland.json"), "w") as out:
        json.dump({"runs": args.runs, "load_average": load, "results": results}, out, indent=2)
    print(text)


if __name__ == "__main__":
    main()

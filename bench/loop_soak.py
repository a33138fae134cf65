#!/usr/bin/env python3
"""A show left to run: a script of 23 pictures played with --loop and
--keep-going on a private Xvfb screen of 1920 x 1080 with openbox, flipped
on by the next key (Space) 20 times a second, 10,000 pictures in all. Each
picture holds 30 s, so only the keys move the show on and the decoding
ahead is at work for every picture.

What a long unattended show must not do: grow. After every hundred keys
the harness waits for the title the count of keys says must be on show (a
picture missed or shown twice puts every later title off by one; 23 is
prime, so no round hides it), then reads the player's resident memory
(VmRSS), its open file descriptors (/proc/PID/fd) and its threads. The
targets: the mean of each over the last 1,000 pictures within 5 % of its
mean over pictures 1,000-1,999; no title missed; nothing on standard error.

    loop_soak.py [--vimbra PATH] [--results DIR] [--pictures N] [--rate PER_SECOND]

Prints the table, writes loop_soak.md and loop_soak.json into the results
folder (for the full 10,000 only) and exits with status 1 when a figure
misses its target.
"""

import argparse
import datetime
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tools"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import make_media  # noqa: E402
import xsession  # noqa: E402
from xsession import Player, memory_kib, wait_for  # noqa: E402

PICTURES_IN_SCRIPT = 23
BATCH = 100


def make_show(folder):
    """23 pictures of different sizes and kinds, and the script naming them."""
    names = []
    for i in range(PICTURES_IN_SCRIPT):
        width, height = 320 + 40 * (i % 7), 240 + 30 * (i % 5)
        colour = ((37 * i) % 256, (91 * i) % 256, (151 * i) % 256)
        picture = make_media.Picture(width, height, lambda x, y, c=colour: (c[0], (c[1] + x) % 256, (c[2] + y) % 256))
        name = f"p{i:02d}.{'jpg' if i % 2 else 'bmp'}"
        (make_media.write_jpeg if i % 2 else make_media.write_bmp)(os.path.join(folder, name), picture)
        names.append(name)
    with open(os.path.join(folder, "show.txt"), "w") as out:
        out.write("".join(f"{name}, 30\n" for name in names))
    return names


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def threads(pid):
    with open(f"/proc/{pid}/status") as status:
        return next(int(line.split()[1]) for line in status if line.startswith("Threads:"))


def mean_between(samples, first, last):
    values = [value for shown, value in samples if first <= shown <= last]
    return statistics.mean(values) if values else float("nan")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vimbra", default=os.path.join(ROOT, "build-bench", "vimbra"))
    parser.add_argument("--results", default=os.path.join(HERE, "results"))
    parser.add_argument("--pictures", type=int, default=10000)
    parser.add_argument("--rate", type=float, default=20.0, help="next keys a second")
    args = parser.parse_args()
    if args.pictures < 3000 and args.pictures != 10000:
        print("loop_soak: under 3,000 pictures the show's two halves are compared", file=sys.stderr)
    xsession.VIMBRA = os.path.abspath(args.vimbra)

    folder = tempfile.mkdtemp(prefix="vimbra-loop-soak-")
    session = xsession.XSession(1920, 1080)
    try:
        names = make_show(folder)
        player = Player(session, ["--loop", "--keep-going", os.path.join(folder, "show.txt")], folder)
        window = player.window_titled(names[0])
        session.x("xdotool", "windowactivate", "--sync", str(window))
        pid = player.process.pid
        # xdotool waits --delay between a key's press and release and
        # --repeat-delay between repetitions: 50 ms a key at 20 a second.
        pause_ms = str(max(0, round(1000 / args.rate) - 5))
        samples = {"rss_kib": [], "fds": [], "threads": []}
        missed = []
        started = time.monotonic()
        shown = 1  # pictures shown so far, the first included
        while shown < args.pictures:
            keys = min(BATCH, args.pictures - shown)
            session.x("xdotool", "key", "--delay", "5", "--repeat", str(keys), "--repeat-delay", pause_ms, "space")
            shown += keys
            expected = names[(shown - 1) % PICTURES_IN_SCRIPT]
            try:
                wait_for(f"picture {shown}", lambda: player.title(window) == expected, timeout=30)
            except AssertionError:
                missed.append((shown, expected, player.title(window)))
                break
            samples["rss_kib"].append((shown, memory_kib(pid, "VmRSS")))
            samples["fds"].append((shown, descriptors(pid)))
            samples["threads"].append((shown, threads(pid)))
        elapsed = time.monotonic() - started
        session.x("xdotool", "key", "q")
        status, _, err = player.wait()
        player.close()
    finally:
        session.close()
        shutil.rmtree(folder, ignore_errors=True)

    if args.pictures >= 3000:
        early, last = (1000, 1999), (args.pictures - 999, args.pictures)
    else:  # a short trial: its halves
        early, last = (1, args.pictures // 2), (args.pictures // 2 + 1, args.pictures)
    rows, failures = [], []
    for key, label in (("rss_kib", "resident memory (KiB)"), ("fds", "open file descriptors"),
                       ("threads", "threads")):
        before, after = mean_between(samples[key], *early), mean_between(samples[key], *last)
        change = (after - before) / before * 100 if before else float("nan")
        ok = abs(change) <= 5.0
        rows.append({"figure": label, "early": before, "last": after, "change_percent": change, "ok": ok})
        if not ok:
            failures.append(f"{label} changed {change:+.1f} %")
    if missed:
        failures.append("picture {} should have been {} but the title was {!r}".format(*missed[0]))
    if status != 0:
        failures.append(f"exit status {status}")
    if err.strip():
        failures.append(f"standard error: {err.strip()[:500]}")

    table = [f"| figure | pictures {early[0]}-{early[1]} | pictures {last[0]}-{last[1]} | change | target 5 % |",
             "|---|---|---|---|---|"]
    for row in rows:
        table.append(f"| {row['figure']} | {row['early']:.1f} | {row['last']:.1f} | {row['change_percent']:+.2f} % | "
                     f"{'met' if row['ok'] else 'MISSED'} |")
    summary = (f"{args.pictures} pictures in {elapsed:.0f} s ({args.pictures / elapsed:.1f} a second asked "
               f"{args.rate:g}); titles missed: {len(missed)}; exit status {status}; standard error: "
               f"{'empty' if not err.strip() else 'NOT empty'}")
    print("\n".join(table))
    print(summary)
    for failure in failures:
        print("loop_soak: MISSED:", failure, file=sys.stderr)

    if args.pictures == 10000:
        os.makedirs(args.results, exist_ok=True)
        when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
        with open(os.path.join(args.results, "loop_soak.md"), "w") as out:
            out.write(f"# Loop soak, {when}\n\n`make loop-soak`: {summary}.\n\n" + "\n".join(table) + "\n")
        with open(os.path.join(args.results, "loop_soak.json"), "w") as out:
            json.dump({"when": when, "pictures": args.pictures, "seconds": elapsed, "rate": args.rate,
                       "figures": rows, "missed": missed, "exit_status": status, "stderr": err,
                       "samples": samples}, out, indent=1)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

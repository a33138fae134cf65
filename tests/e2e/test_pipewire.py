"""The demo's sounds through PipeWire, Debian 12's desktop sound server, as
SDL reaches it on a desktop: through pipewire-pulse, on a private session
bus and runtime folder, into a null sink whose monitor is recorded. Each
sound must start with its line's picture."""

import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from xsession import Player, SessionTest, stop_process, wait_for

DEMO = os.path.join(os.path.dirname(__file__), "../../demo")
RATE, CHANNELS = 44100, 2
WINDOW = 0.01  # seconds a level is taken over
# The demo's sound lines and the picture each starts with.
SOUNDS = [("chime.wav", "lake.jpg"), ("tune.mid", "shapes.gif"), ("chime.wav", "the end.bmp")]
# A sound must start with its picture, not a hold later. How closely is the
# benchmarks' business: on a quiet machine each starts within 0.2 s of its
# title, but the first MIDI file waits for its soundfont to load, which on
# a loaded machine has taken 0.4 s.
TOLERANCE = 1.0


class SoundServer:
    """dbus-daemon, pipewire, wireplumber and pipewire-pulse in a runtime
    folder of their own, with a null sink named vimbra_test."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="vimbra-pipewire-")
        self.processes = []
        bus = self.start("dbus-daemon", "--session", "--nofork", "--print-address=1", stdout=subprocess.PIPE)
        self.bus = bus.stdout.readline().decode().strip()
        for program in ("pipewire", "wireplumber", "pipewire-pulse"):
            self.start(program)
        wait_for("pipewire-pulse", lambda: self.pactl("info"))
        self.pactl("load-module", "module-null-sink", "sink_name=vimbra_test")
        wait_for("the null sink", lambda: "vimbra_test" in self.pactl("list", "short", "sinks"))

    def env(self):
        return {"PATH": os.environ["PATH"], "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
                "DBUS_SESSION_BUS_ADDRESS": getattr(self, "bus", ""), "LANG": "C.UTF-8"}

    def start(self, *command, stdout=subprocess.DEVNULL):
        process = subprocess.Popen(command, env=self.env(), stdout=stdout, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def pactl(self, *arguments):
        done = subprocess.run(["pactl", *arguments], env=self.env(), capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else ""

    def close(self):
        for process in reversed(self.processes):
            stop_process(process)
        shutil.rmtree(self.runtime, ignore_errors=True)


class Recording(threading.Thread):
    """The null sink's monitor, recorded as 16-bit samples in small chunks,
    each stamped with the monotonic time it arrived. The server sends
    nothing while the sink is idle, so a sample's time is taken from its
    own chunk's arrival, never from a count since the start."""

    BYTES_PER_SECOND = 2 * CHANNELS * RATE

    def __init__(self, server):
        super().__init__(daemon=True)
        self.data = bytearray()
        self.chunks = []  # (arrival time, bytes recorded up to the chunk's end)
        self.process = server.start("parecord", "--device=vimbra_test.monitor", "--raw", "--format=s16le",
                                    f"--rate={RATE}", f"--channels={CHANNELS}", "--latency-msec=20",
                                    stdout=subprocess.PIPE)

    def run(self):
        while True:
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                return
            self.data += chunk
            self.chunks.append((time.monotonic(), len(self.data)))

    def time_of(self, offset):
        """When the sample at a byte offset sounded: its chunk's arrival,
        less what of the chunk came after it."""
        for arrived, end in self.chunks:
            if offset < end:
                return arrived - (end - offset) / self.BYTES_PER_SECOND
        return None

    def onsets(self):
        """The times at which a sound starts: a level well above the
        loudest of the 0.2 s before it."""
        samples = memoryview(bytes(self.data[:len(self.data) // 4 * 4])).cast("h")
        size = int(WINDOW * RATE) * CHANNELS
        levels = [max((abs(v) for v in samples[i:i + size]), default=0) for i in range(0, len(samples), size)]
        found, before = [], int(0.2 / WINDOW)
        for i in range(before, len(levels)):
            if levels[i] > 500 and levels[i] > 4 * max(levels[i - before:i]):
                found.append(self.time_of(i * size * 2))
        return found


class PipeWireTest(SessionTest):
    folder_prefix = "vimbra-e2e-pipewire-"

    def setUp(self):
        super().setUp()
        self.server = SoundServer()
        self.addCleanup(self.server.close)

    def test_each_sound_of_the_demo_starts_with_its_picture(self):
        recording = Recording(self.server)
        recording.start()
        wait_for("the recording to run", lambda: recording.chunks)
        env = self.server.env()
        # As a desktop session starts it: SDL finds the sound server by itself.
        wrapper = ("env", f"XDG_RUNTIME_DIR={env['XDG_RUNTIME_DIR']}",
                   f"DBUS_SESSION_BUS_ADDRESS={env['DBUS_SESSION_BUS_ADDRESS']}", "SDL_AUDIODRIVER=pulseaudio",
                   "PULSE_SINK=vimbra_test")
        player = Player(self.session, ["show.txt"], DEMO, wrapper=wrapper)
        self.addCleanup(player.close)
        window = player.window_titled("title.bmp")
        shown = {}

        def follow():
            title = player.title(window)
            shown.setdefault(title, time.monotonic())
            return len(player.windows()) > 1
        wait_for("the end of the demo", follow, timeout=90)
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)
        self.assertNotIn("cannot play", err)
        onsets = recording.onsets()
        for sound, picture in SOUNDS:
            with self.subTest(sound=sound, picture=picture):
                self.assertIn(picture, shown)
                near = [t - shown[picture] for t in onsets if abs(t - shown[picture]) <= TOLERANCE]
                self.assertTrue(near, f"{sound}: no sound starts within {TOLERANCE} s of {picture}; "
                                      f"onsets {[round(t - shown[picture], 2) for t in onsets]}")


if __name__ == "__main__":
    unittest.main()

"""SIGTERM, SIGINT and SIGHUP end the show at once in every state it can be
in, as a shell expects: the process gone, reported as killed by the signal.

The deadline is the promised second with room for a loaded machine; the
time each end took is printed, for a person to read, and left to the
benchmarks to judge."""

import os
import shutil
import signal
import struct
import sys
import tempfile
import time
import zlib

from xsession import FIXTURES, Player, SessionTest, audio_levels, wait_for

SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
# The 1 s, and as much again for a loaded machine.
DEADLINE = 2.0
# Started through env, so that a signal the test runner was started with
# ignored (nohup, a shell's background job) is not ignored by the player.
DEFAULT_SIGNALS = ("env", "--default-signal=HUP,INT,TERM")


def slow_png(path, side=8000):
    """A PNG of random pixels, each row Paeth-filtered: some seconds to decode."""
    row = os.urandom(side * 3)
    compressor = zlib.compressobj(1)
    data = bytearray()
    for y in range(side):
        shift = (y * 3) % len(row)
        data += compressor.compress(b"\x04" + row[shift:] + row[:shift])
    data += compressor.flush()

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", bytes(data)) + chunk(b"IEND", b""))


def process_seconds(pid):
    """The processor time all of the player's threads have used."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class SignalTest(SessionTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.media = tempfile.mkdtemp(prefix="vimbra-signals-")
        # PNG content, shown whatever the name; named as a picture line.
        cls.big = os.path.join(cls.media, "big.bmp")
        slow_png(cls.big)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media, ignore_errors=True)
        super().tearDownClass()

    def start(self, script):
        player = Player(self.session, [self.script(script)], FIXTURES, wrapper=DEFAULT_SIGNALS)
        self.addCleanup(player.close)
        return player

    def end_by(self, player, number, state):
        """Sends the signal and waits, polling, for the player to be gone."""
        sent = time.monotonic()
        os.kill(player.process.pid, number)
        while player.process.poll() is None and time.monotonic() - sent < DEADLINE + 10:
            time.sleep(0.005)
        took = time.monotonic() - sent
        print(f"\n{signal.Signals(number).name} {state}: gone after {took * 1000:.0f} ms", file=sys.stderr)
        self.assertEqual(player.process.poll(), -number, f"{state}: the player did not end by the signal")
        self.assertLess(took, DEADLINE, state)

    def test_a_signal_ends_the_show_while_a_sound_plays(self):
        for number in SIGNALS:
            with self.subTest(signal.Signals(number).name):
                player = self.start("tune.mid\nchime.wav\nred.jpg, 30\n")
                player.window_titled("red.jpg")
                wait_for("the sound to be heard",
                         lambda: os.path.exists(player.audio_file) and max(audio_levels(player.audio_file),
                                                                          default=0) > 1000)
                self.end_by(player, number, "while a sound plays")

    def test_a_signal_ends_the_show_while_the_box_is_open(self):
        for number in SIGNALS:
            with self.subTest(signal.Signals(number).name):
                player = self.start("chime.wav\nred.jpg, 1\n")
                player.window_titled("Vimbra")
                self.end_by(player, number, "while the box is open")

    def test_a_signal_ends_the_show_while_a_picture_decodes_ahead(self):
        # Held for a key, red.jpg has the big picture after it decoded ahead
        # on a worker: the signal comes while that decode runs.
        for number in SIGNALS:
            with self.subTest(signal.Signals(number).name):
                player = self.start(f"chime.wav\nred.jpg, 0\n{self.big}, 30\n")
                player.window_titled("red.jpg")
                before = process_seconds(player.process.pid)
                wait_for("the decode to be under way", lambda: process_seconds(player.process.pid) > before + 0.3)
                self.end_by(player, number, "while a picture decodes")

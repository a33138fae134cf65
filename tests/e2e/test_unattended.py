"""Shows that run on their own: --loop, --keep-going, and the screen kept
awake while a picture holds, by the X server's screen saver and by the
screen saver service on a session bus."""

import ctypes
import ctypes.util
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from screen import grab
import xsession
from xsession import DEADLINE, FIXTURES, Player, SessionTest, wait_for

STANDIN = os.environ.get("VIMBRA_STANDIN", os.path.join(os.path.dirname(__file__),
                                                         "../../build/tests/screensaver_standin"))
FIXTURES = os.path.realpath(FIXTURES)


def said(err):
    """The player's own lines on standard error, without the sound library's."""
    return [line for line in err.splitlines() if line.startswith("vimbra: ")]


class TitleFollower:
    """The player's window titles as they change, each once."""

    def __init__(self, player, window):
        self.player, self.window = player, window
        self.titles = [player.title(window)]

    def until(self, what, enough, timeout=DEADLINE * 2):
        def follow():
            title = self.player.title(self.window)
            if title and title != self.titles[-1]:
                self.titles.append(title)
            return enough(self.titles)
        wait_for(what, follow, timeout, interval=0.01)


class LoopAndKeepGoingTest(SessionTest):

    def test_a_loop_plays_round_after_round_without_a_box(self):
        player = self.play("--loop", self.script("red.jpg, 1\ntune.mid\ngreen.bmp, 1\nnotes\nblue.gif, 1\n"))
        window = player.window_titled("red.jpg")
        follower = TitleFollower(player, window)
        follower.until("four rounds", lambda titles: len(titles) >= 12)
        self.assertEqual(follower.titles[:12], ["red.jpg", "green.bmp", "blue.gif"] * 4)
        self.assertEqual(len(player.windows()), 1, "no box between rounds")
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, []))

    def test_an_edit_between_rounds_shows_from_the_next_round_on(self):
        path = self.script("red.jpg, 1\nblue.gif, 3\n")
        player = self.play("--loop", path)
        window = player.window_titled("red.jpg")
        follower = TitleFollower(player, window)
        follower.until("the last picture of the round", lambda titles: titles[-1] == "blue.gif")
        self.script("green.bmp, 1\nblue.gif, 3\n")
        follower.until("the next round", lambda titles: len(titles) >= 4)
        self.assertEqual(follower.titles[:4], ["red.jpg", "blue.gif", "green.bmp", "blue.gif"])
        player.press(window, "q")
        self.assertEqual(player.wait()[0], 0)

    def test_a_missing_picture_is_said_and_the_next_one_follows_its_hold(self):
        script = self.script("red.jpg, 1\nmissing.jpg, 30\ngreen.bmp, 1\n")
        player = self.play("--keep-going", script)
        player.window_titled("red.jpg")
        shown = time.monotonic()
        player.window_titled("green.bmp")
        # After the hold of red.jpg, not the missing picture's as well; how
        # exactly is the benchmarks' business.
        self.assertLess(time.monotonic() - shown, 20)
        player.window_titled("Vimbra")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 0)
        self.assertEqual(said(err)[0], f'vimbra: line 2: "missing.jpg": 53: File not found '
                                              f"(looked in {FIXTURES} and {os.path.dirname(script)})")
        self.assertEqual(said(err)[1:], ["vimbra: 62: Input past end of file"])

    def test_every_picture_missing_ends_the_show_with_the_last_failure(self):
        for options in (["--keep-going"], ["--keep-going", "--loop"]):
            with self.subTest(options=options):
                player = self.play(*options, self.script("gone.jpg\nchime.wav\n/nowhere/none.bmp\n"))
                box = player.window_titled("Vimbra")

                def drawn():  # a light box with dark text on it
                    shot = grab(self.session.display, box)
                    shades = {sum(shot.pixel(x, y)) // 3 for x in range(0, shot.width, 2)
                              for y in range(0, shot.height, 2)}
                    return max(shades) > 200 and min(shades) < 80 and shot
                self.keep(wait_for("the box to be drawn", drawn), "every-picture-missing-box.png")
                player.dismiss_box()
                status, _, err = player.wait()
                self.assertEqual(status, 1)
                lines = said(err)
                self.assertEqual(len(lines), 3, err)
                self.assertTrue(lines[0].startswith('vimbra: line 1: "gone.jpg": 53: File not found'), lines[0])
                self.assertEqual(lines[1:], ['vimbra: line 3: "/nowhere/none.bmp": 76: Path not found',
                                             "vimbra: no picture line of the script could be shown; the show ends"])


class XSaverInfo(ctypes.Structure):
    _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("event_mask", ctypes.c_ulong)]


class XScreenSaver:
    """The X server's screen saver, read through the MIT-SCREEN-SAVER extension."""

    ON = 1

    def __init__(self, display):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xss = ctypes.CDLL(ctypes.util.find_library("Xss") or "libXss.so.1")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XSaverInfo)]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"cannot open {display}")

    def on(self):
        info = XSaverInfo()
        if not self.xss.XScreenSaverQueryInfo(self.display, self.x11.XDefaultRootWindow(self.display),
                                              ctypes.byref(info)):
            raise RuntimeError("no MIT-SCREEN-SAVER extension")
        return info.state == self.ON

    def close(self):
        self.x11.XCloseDisplay(self.display)


class XScreenSaverTest(SessionTest):
    """No desktop: the player holds off the X server's own screen saver."""

    def setUp(self):
        super().setUp()
        self.session.x("xset", "s", "2", "0")
        self.addCleanup(self.session.x, "xset", "s", "off")
        self.assertIn("timeout:  2", self.session.x("xset", "q"))
        self.saver = XScreenSaver(self.session.display)
        self.addCleanup(self.saver.close)

    def test_a_show_of_long_holds_keeps_it_off_and_a_pause_lets_it_start(self):
        player = self.play(self.script("red.jpg, 5\ngreen.bmp, 5\n"))
        window = player.window_titled("red.jpg")
        self.session.x("xset", "s", "reset")  # counted from here, whatever happened before
        self.assertFalse(self.saver.on())
        # Idle for over twice the saver's time, across a change of picture.
        end = time.monotonic() + 6.0
        while time.monotonic() < end:
            self.assertFalse(self.saver.on(), "the saver started during a hold")
            time.sleep(0.1)
        self.assertEqual(player.title(window), "green.bmp")
        player.press(window, "p")
        wait_for("the saver to start while paused", self.saver.on, timeout=DEADLINE)
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, []))


class SessionBusTest(SessionTest):
    """A desktop: a stand-in for its screen saver service on a private
    session bus records what the player asks of it."""

    standin_mode = ()

    def setUp(self):
        super().setUp()
        if shutil.which("dbus-daemon") is None:
            self.fail("dbus-daemon is missing: tools/install-deps.sh test installs it")
        self.bus_folder = tempfile.mkdtemp(prefix="vimbra-bus-")
        self.addCleanup(shutil.rmtree, self.bus_folder, ignore_errors=True)
        self.address = f"unix:path={self.bus_folder}/bus"
        self.daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                        f"--address={self.address}"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, self.daemon)
        wait_for("the bus", lambda: os.path.exists(f"{self.bus_folder}/bus"))
        self.record = os.path.join(self.bus_folder, "calls")
        self.standin = subprocess.Popen([STANDIN, self.address, self.record, *self.standin_mode],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(self.stop, self.standin)
        wait_for("the stand-in's name", lambda: "ready" in self.calls())

    @staticmethod
    def stop(process):
        process.send_signal(signal.SIGTERM)
        try:
            process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()

    def calls(self):
        try:
            with open(self.record) as record:
                return record.read().splitlines()
        except FileNotFoundError:
            return []

    def play_on_bus(self, *arguments):
        player = Player(self.session, arguments, FIXTURES, env={"DBUS_SESSION_BUS_ADDRESS": self.address})
        self.addCleanup(player.close)
        return player

    def test_the_inhibition_is_taken_and_the_screen_woken_at_each_hold_and_released_at_pause_and_at_the_end(self):
        player = self.play_on_bus(self.script("red.jpg, 30\ngreen.bmp, 1\n"))
        window = player.window_titled("red.jpg")
        wait_for("the inhibition", lambda: len(self.calls()) >= 3)
        self.assertEqual(self.calls(), ["ready", "Inhibit Vimbra 1", "SimulateUserActivity"])
        player.press(window, "p")
        wait_for("the release at pause", lambda: len(self.calls()) >= 4)
        player.press(window, "p")
        wait_for("the inhibition again", lambda: len(self.calls()) >= 6)
        player.press(window, "n")  # green.bmp, then the end of the script
        player.window_titled("Vimbra")
        wait_for("the release at the end", lambda: len(self.calls()) >= 7)
        self.assertEqual(self.calls(), ["ready", "Inhibit Vimbra 1", "SimulateUserActivity", "UnInhibit 1",
                                        "Inhibit Vimbra 2", "SimulateUserActivity", "UnInhibit 2"])
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, ["vimbra: 62: Input past end of file"]))
        self.assertEqual(len(self.calls()), 7, "nothing more at quit: it was let go")

    def test_quitting_during_a_hold_releases_it(self):
        player = self.play_on_bus("--loop", self.script("red.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        wait_for("the inhibition", lambda: len(self.calls()) >= 3)
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, []))
        self.assertEqual(self.calls(), ["ready", "Inhibit Vimbra 1", "SimulateUserActivity", "UnInhibit 1"])


class PortalTest(SessionBusTest):
    """A desktop that offers the portal's inhibition alone."""

    standin_mode = ("portal",)

    def test_the_inhibition_is_asked_of_the_portal_and_its_request_closed_at_pause(self):
        player = self.play_on_bus(self.script("red.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        wait_for("the inhibition", lambda: len(self.calls()) >= 2)
        request = "/org/freedesktop/portal/desktop/request/1/vimbra1"
        self.assertEqual(self.calls(), ["ready", f"Inhibit flags 8 reason A show is playing -> {request}"])
        player.press(window, "p")
        wait_for("the release at pause", lambda: len(self.calls()) >= 3)
        self.assertEqual(self.calls()[2], f"Close {request}")
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, []))
        self.assertEqual(len(self.calls()), 3)

    # The service's own tests do not apply to a desktop without it.
    test_the_inhibition_is_taken_and_the_screen_woken_at_each_hold_and_released_at_pause_and_at_the_end = None
    test_quitting_during_a_hold_releases_it = None


class SlowServiceTest(SessionBusTest):
    """A screen saver service that answers late: the show never waits for it."""

    standin_mode = ("slow",)

    def test_the_show_plays_on_while_the_inhibition_is_asked_and_a_pause_meanwhile_releases_it(self):
        player = self.play_on_bus(self.script("red.jpg, 30\ngreen.bmp, 30\n"))
        window = player.window_titled("red.jpg")
        wait_for("the inhibition asked", lambda: "Inhibit Vimbra 1" in self.calls())
        player.press(window, "n")
        player.window_titled("green.bmp")
        self.assertNotIn("answered 1", self.calls(), "the next picture waited for the service's answer")
        player.press(window, "p")  # let go while the answer is still on its way
        wait_for("the release of what the answer brings", lambda: "UnInhibit 1" in self.calls())
        self.assertEqual(self.calls(), ["ready", "Inhibit Vimbra 1", "SimulateUserActivity", "answered 1", "UnInhibit 1"])
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, []))

    test_the_inhibition_is_taken_and_the_screen_woken_at_each_hold_and_released_at_pause_and_at_the_end = None
    test_quitting_during_a_hold_releases_it = None


class NoWayTest(SessionTest):
    """No desktop and no X server to ask: said once, and the show plays on."""

    def test_no_way_to_keep_the_screen_awake_is_said_once(self):
        # Qt's offscreen platform reaches no X server; the session bus named
        # (the runtime folder's) does not exist.
        errors = os.path.join(self.folder, "stderr")
        with open(errors, "wb") as err:
            process = subprocess.Popen(
                [xsession.VIMBRA, self.script("red.jpg, 1\ngreen.bmp, 1\nblue.gif, 1\n")], cwd=FIXTURES,
                stdout=subprocess.DEVNULL, stderr=err, env=self.session.env(QT_QPA_PLATFORM="offscreen"))
        self.addCleanup(self.stop, process)

        def said_lines():
            with open(errors, errors="replace") as source:
                return said(source.read())
        # Three holds, then the end of the script, whose box nobody can close here.
        lines = wait_for("the end of the script", lambda: "vimbra: 62: Input past end of file" in said_lines()
                         and said_lines())
        self.assertEqual(lines, [
            "vimbra: found no way to keep the screen awake (tried the screen saver service on the session bus, "
            "the desktop portal, the X server's screen saver): the screen saver may start during the show",
            "vimbra: 62: Input past end of file"])

    @staticmethod
    def stop(process):
        process.kill()
        process.wait()

if __name__ == "__main__":
    unittest.main()

"""A show left to run on a kiosk's screen: the screen woken when a picture's
hold starts, and nothing the player set on the X server left behind when it
is killed. (Xvfb has no power saving to read: that the player no longer
touches the server's DPMS setting is not seen here.)"""

import signal
import time
import unittest

from test_remote import PrivateBus
from test_unattended import XScreenSaver, said
from xsession import DEADLINE, FIXTURES, Player, SessionTest, wait_for


class ScreenWakeTest(SessionTest):
    """No desktop: the X server's own screen saver, on after 2 s idle."""

    def setUp(self):
        super().setUp()
        self.session.x("xset", "s", "2", "0")
        self.addCleanup(self.session.x, "xset", "s", "off")
        self.saver = XScreenSaver(self.session.display)
        self.addCleanup(self.saver.close)

    def saver_on(self):
        self.session.x("xset", "s", "reset")
        wait_for("the saver to start", self.saver.on, timeout=DEADLINE)

    def test_a_saver_already_on_goes_off_at_the_first_picture(self):
        self.saver_on()
        player = self.play(self.script("red.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        wait_for("the saver to go off", lambda: not self.saver.on())
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, []))

    def test_a_resume_over_mpris_wakes_the_screen_the_pause_let_blank(self):
        bus = PrivateBus()  # no screen saver service on it: the X server's is taken
        self.addCleanup(bus.close)
        player = Player(self.session, [self.script("red.jpg, 30\n")], FIXTURES,
                        env={"DBUS_SESSION_BUS_ADDRESS": bus.address})
        self.addCleanup(player.close)
        window = player.window_titled("red.jpg")
        name = f"org.mpris.MediaPlayer2.vimbra.instance{player.process.pid}"

        def call(method):
            return bus.run("dbus-send", "--session", "--print-reply", f"--dest={name}", "/org/mpris/MediaPlayer2",
                           f"org.mpris.MediaPlayer2.Player.{method}")[0] == 0
        wait_for("the player on the bus", lambda: call("Pause"))
        wait_for("the saver to start while paused", self.saver.on)
        self.assertTrue(call("Play"))
        wait_for("the saver to go off at the resume", lambda: not self.saver.on())
        player.press(window, "q")
        self.assertEqual(player.wait()[0], 0)

    def test_a_player_killed_mid_hold_leaves_the_saver_as_it_was(self):
        player = self.play(self.script("red.jpg, 30\n"))
        player.window_titled("red.jpg")
        self.session.x("xset", "s", "reset")
        end = time.monotonic() + 3.0  # over the saver's time: held off
        while time.monotonic() < end:
            self.assertFalse(self.saver.on(), "the saver started during a hold")
            time.sleep(0.1)
        player.process.send_signal(signal.SIGKILL)
        player.process.wait(DEADLINE)
        self.saver_on()


if __name__ == "__main__":
    unittest.main()

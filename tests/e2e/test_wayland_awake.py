"""The screen kept awake natively on Wayland, under headless sway, with no
desktop service and no portal on the session bus: the compositor's own idle
inhibition holds while a picture does, and is let go at pause and at the
box."""

import os
import shutil
import subprocess
import tempfile
import unittest

from xsession import stop_process, wait_for
from wsession import AS_USER, WaylandPlayer, WaylandSession, give_away


def said(err):
    """The player's own lines on standard error, without the sound library's."""
    return [line for line in err.splitlines() if line.startswith("vimbra: ")]


class WaylandAwakeTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.session = WaylandSession()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vimbra-wayland-awake-", dir=self.session.root)
        os.chmod(self.folder, 0o755)
        # A private session bus of the session's user, on which nothing
        # offers the screen saver service or the portal.
        self.bus_folder = os.path.join(self.folder, "bus")
        os.mkdir(self.bus_folder)
        give_away(self.bus_folder)
        self.address = f"unix:path={self.bus_folder}/socket"
        self.bus = subprocess.Popen([*AS_USER, "dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     f"--address={self.address}"], env=self.session.base_env(),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, self.bus)
        wait_for("the bus", lambda: os.path.exists(f"{self.bus_folder}/socket"))

    def script(self, text):
        path = os.path.join(self.folder, "show.txt")
        with open(path, "w") as out:
            out.write(text)
        os.chmod(path, 0o644)
        return path

    def play(self, *arguments):
        player = WaylandPlayer(self.session, arguments, env={"DBUS_SESSION_BUS_ADDRESS": self.address})
        self.addCleanup(player.close)
        return player

    @staticmethod
    def inhibiting(player):
        """Whether sway counts any of the player's windows as keeping the session from idling."""
        return any(view.get("inhibit_idle") for view in player.views())

    def wait_inhibiting(self, player, expected, what):
        wait_for(what, lambda: self.inhibiting(player) == expected)

    def test_the_inhibition_holds_with_a_picture_and_is_let_go_at_pause_and_at_the_box(self):
        player = self.play(self.script("red.jpg, 30\ngreen.bmp, 1\n"))
        window = player.window_titled("red.jpg")
        self.wait_inhibiting(player, True, "the inhibition at the first picture")
        player.press(window, "p")
        self.wait_inhibiting(player, False, "the release at pause")
        player.press(window, "p")
        self.wait_inhibiting(player, True, "the inhibition again")
        player.press(window, "n")  # green.bmp, then the end of the script
        player.window_titled("Vimbra")
        self.wait_inhibiting(player, False, "the release at the box")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, ["vimbra: 62: Input past end of file"]))

    def test_the_inhibition_is_kept_through_full_screen_and_back(self):
        # Sway and Qt 6.4 keep the window's surface through full screen; a
        # compositor that had it remade would find the inhibitor made again.
        player = self.play(self.script("red.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        self.wait_inhibiting(player, True, "the inhibition")
        player.press(window, "F11")
        wait_for("full screen", lambda: player.full_screen(window))
        self.wait_inhibiting(player, True, "the inhibition in full screen")
        player.press(window, "Escape")
        wait_for("the normal state", lambda: not player.full_screen(window))
        self.wait_inhibiting(player, True, "the inhibition after full screen")
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, []))


if __name__ == "__main__":
    unittest.main()

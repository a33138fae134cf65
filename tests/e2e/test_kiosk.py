"""A show left to run on a kiosk's screen: a folder of pictures played as
the script, the screen woken when a picture's hold starts, and nothing the
player set on the X server left behind when it is killed. (Xvfb has no power saving to read: that the player no longer
touches the server's DPMS setting is not seen here.)"""

import os
import shutil
import signal
import subprocess
import time
import unittest

from screen import grab
from test_remote import PrivateBus
from test_unattended import TitleFollower, XScreenSaver, said
from xsession import DEADLINE, FIXTURES, VIMBRA, Player, SessionTest, wait_for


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


class FolderTest(SessionTest):
    """A camera's or a shared folder's pictures, played with no script."""

    def photos(self):
        """A folder as a camera and a person fill it: numbered names, upper-case
        endings, a sub-folder, and files that are not pictures."""
        folder = os.path.join(self.folder, "photos")
        os.makedirs(os.path.join(folder, "trip"))
        for source, name in [("red.jpg", "10.jpg"), ("green.bmp", "2.JPG"), ("blue.gif", "DSC_0001.GIF"),
                             ("red.jpg", "trip/1.jpeg"), ("chime.wav", "chime.wav"), ("tune.mid", "tune.mid")]:
            shutil.copy(os.path.join(FIXTURES, source), os.path.join(folder, name))
        return folder

    def test_a_folder_plays_in_natural_order_and_a_picture_dropped_in_shows_in_the_next_round(self):
        folder = self.photos()
        player = self.play("--loop", "--hold", "1", folder)
        window = player.window_titled("2.JPG")
        # Copied in whole under another name, as a person's file manager would
        # not leave a half-written picture to be listed.
        shutil.copy(os.path.join(FIXTURES, "red.jpg"), os.path.join(folder, ".partial"))
        os.rename(os.path.join(folder, ".partial"), os.path.join(folder, "3.jpg"))
        follower = TitleFollower(player, window)
        follower.until("the next round", lambda titles: len(titles) >= 9)
        self.assertEqual(follower.titles[:9], ["2.JPG", "10.jpg", "DSC_0001.GIF", "trip/1.jpeg",
                                               "2.JPG", "3.jpg", "10.jpg", "DSC_0001.GIF", "trip/1.jpeg"])
        shot = grab(self.session.display, window)
        self.keep(shot, "folder.png")
        self.assertGreater(max(shot.pixel(shot.width // 2, shot.height // 2)), 150, "a picture on show")
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, []))

    def test_an_empty_folder_ends_as_an_empty_script_does(self):
        folder = os.path.join(self.folder, "empty")
        os.mkdir(folder)
        player = self.play(folder)
        player.window_titled("Vimbra")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, ["vimbra: 62: Input past end of file"]))

    def test_check_lists_what_a_folder_would_play(self):
        folder = self.photos()
        done = subprocess.run([VIMBRA, "--check", "--hold", "3", folder], capture_output=True, text=True,
                              timeout=DEADLINE, env={"PATH": os.environ["PATH"], "LANG": "C.UTF-8"})
        self.assertEqual(done.stdout.splitlines(), ["1\tpicture\t3\t2.JPG", "2\tpicture\t3\t10.jpg",
                                                     "3\tpicture\t3\tDSC_0001.GIF", "4\tpicture\t3\ttrip/1.jpeg"])
        self.assertEqual((done.returncode, done.stderr),
                         (0, "vimbra: 4 pictures, 0 sounds, 12 s; plays to the end\n"))


class StartOverTest(SessionTest):
    """SIGUSR1, as a service manager's reload sends it, and Ctrl+R."""

    def test_sigusr1_and_ctrl_r_start_over_from_the_script_as_edited(self):
        path = self.script("red.jpg, 30\ngreen.bmp, 30\n")
        player = self.play(path)
        window = player.window_titled("red.jpg")
        player.press(window, "n")
        player.window_titled("green.bmp")
        self.script("blue.gif, 30\nred.jpg, 30\n")
        player.process.send_signal(signal.SIGUSR1)
        player.window_titled("blue.gif")
        player.press(window, "n")
        player.window_titled("red.jpg")
        self.script("green.bmp, 30\n")
        player.press(window, "ctrl+r")
        player.window_titled("green.bmp")
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (0, []))

    def test_a_script_gone_at_the_start_over_ends_the_show_with_its_failure(self):
        path = self.script("red.jpg, 30\n")
        player = self.play(path)
        player.window_titled("red.jpg")
        os.remove(path)
        player.process.send_signal(signal.SIGUSR1)
        player.window_titled("Vimbra")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual((status, said(err)), (1, [f'vimbra: script "{path}": 53: File not found']))


class JournalTest(SessionTest):
    """What a show left to loop for days says on standard error: each thing once."""

    def test_a_failing_line_is_said_once_over_rounds_and_an_edited_line_once_as_edited(self):
        path = self.script("red.jpg, 1\ngone.jpg, 1\ngreen.bmp, 1\n")
        player = self.play("--loop", "--keep-going", path)
        window = player.window_titled("red.jpg")
        follower = TitleFollower(player, window)
        follower.until("five rounds", lambda titles: titles.count("red.jpg") >= 6)
        self.script('red.jpg, 1\n"k1.jpg", 3\ngreen.bmp, 1\n')
        rounds = follower.titles.count("red.jpg")
        follower.until("three rounds more", lambda titles: titles.count("red.jpg") >= rounds + 3)
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual(status, 0)
        lines = said(err)
        self.assertEqual(len(lines), 2, err)
        self.assertTrue(lines[0].startswith('vimbra: line 2: "gone.jpg": 53: File not found'), lines[0])
        self.assertTrue(lines[1].startswith('vimbra: line 2: ""k1.jpg"" is passed over'), lines[1])


class OwnWordsTest(SessionTest):
    """A system service: no sound device, no runtime folder."""

    def test_no_library_speaks_on_standard_error_and_the_player_says_once_what_it_could_not_do(self):
        errors = os.path.join(self.folder, "stderr")
        with open(errors, "wb") as err:
            process = subprocess.Popen(
                [VIMBRA, "--loop", self.script("chime.wav\nred.jpg, 1\nchime.wav\ngreen.bmp, 1\n")], cwd=FIXTURES,
                stdout=subprocess.DEVNULL, stderr=err,
                env=self.session.env(SDL_AUDIODRIVER="alsa", ALSA_CARD="vimbra-no-such-card", XDG_RUNTIME_DIR=""))
        self.addCleanup(lambda: process.poll() is None and (process.kill(), process.wait()))

        def titled(name):
            return self.session.x("xdotool", "search", "--all", "--onlyvisible", "--pid", str(process.pid),
                                  "--name", f"^{name}$")
        for name in ("green.bmp", "red.jpg", "green.bmp"):  # both sound lines met, then a round more
            wait_for(f"{name} on show", lambda: titled(name))
        process.terminate()
        process.wait(DEADLINE)
        with open(errors, errors="replace") as source:
            lines = source.read().splitlines()
        self.assertEqual([line for line in lines if not line.startswith("vimbra: ")], [], lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith('vimbra: line 1: "chime.wav": no audio device: '), lines[0])


if __name__ == "__main__":
    unittest.main()

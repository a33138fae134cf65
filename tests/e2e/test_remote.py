"""Remote control as the desktop does it: the player on a private session
bus, driven and read with playerctl (the desktop's own MPRIS client) and
dbus-send, and the keyboard's media keys in its window."""

import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse

from xsession import DEADLINE, FIXTURES, Player, SessionTest, wait_for


class PrivateBus:
    """A session bus of the test's own, at its own address, that starts no
    services: nothing on the machine's own buses is touched or asked."""

    CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={path}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="vimbra-bus-")
        config = os.path.join(self.folder, "bus.conf")
        with open(config, "w") as out:
            out.write(self.CONFIG.format(path=os.path.join(self.folder, "bus")))
        self.daemon = subprocess.Popen(["dbus-daemon", "--config-file", config, "--nofork",
                                        "--print-address"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.daemon.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def run(self, *command):
        """(exit status, standard output, standard error) of a client of this bus."""
        env = {"PATH": os.environ["PATH"], "DBUS_SESSION_BUS_ADDRESS": self.address, "LANG": "C.UTF-8"}
        done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=DEADLINE)
        return done.returncode, done.stdout.strip(), done.stderr.strip()

    def close(self):
        if self.daemon.poll() is None:
            self.daemon.terminate()
            self.daemon.wait(10)
        self.daemon.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class RemoteTest(SessionTest):

    def setUp(self):
        super().setUp()
        self.bus = PrivateBus()
        self.addCleanup(self.bus.close)

    def play_here(self, script, folder=FIXTURES, *options):
        player = Player(self.session, [*options, script], folder, env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        self.addCleanup(player.close)
        return player

    @staticmethod
    def name(player):
        return f"vimbra.instance{player.process.pid}"

    def on_bus(self, player):
        """Waits until playerctl lists the player; its name there."""
        name = self.name(player)
        wait_for(f"{name} on the bus", lambda: name in self.bus.run("playerctl", "--list-all")[1].split())
        return name

    def ctl(self, player, *command):
        """playerctl's output for the player; fails when playerctl does."""
        status, out, err = self.bus.run("playerctl", "--player", self.name(player), *command)
        self.assertEqual(status, 0, f"playerctl {' '.join(command)}: {err}")
        return out

    def metadata(self, player):
        """The player's metadata as playerctl lists it, key: value."""
        rows = (line.split(None, 2) for line in self.ctl(player, "metadata").splitlines())
        return {row[1]: row[2] if len(row) > 2 else "" for row in rows}

    def call(self, player, interface, method):
        """dbus-send's (status, error) for a method of the player's."""
        status, _, err = self.bus.run("dbus-send", "--session", "--print-reply",
                                      f"--dest=org.mpris.MediaPlayer2.{self.name(player)}",
                                      "/org/mpris/MediaPlayer2", f"org.mpris.MediaPlayer2.{interface}{method}")
        return status, err

    def property(self, player, name):
        return self.bus.run("dbus-send", "--session", "--print-reply", f"--dest=org.mpris.MediaPlayer2.{self.name(player)}",
                            "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties.Get",
                            "string:org.mpris.MediaPlayer2.Player", f"string:{name}")[1]

    def wait_status(self, player, status):
        wait_for(f"status {status}", lambda: self.ctl(player, "status") == status)

    def test_status_and_metadata_at_two_pictures_then_the_end(self):
        # A name that must be percent-encoded, found from the working folder;
        # the first picture is held for good, so only next moves the show on.
        os.mkdir(os.path.join(self.folder, "sub dir"))
        second = os.path.join(self.folder, "sub dir", "été #1%.jpg")
        shutil.copy(os.path.join(FIXTURES, "green.bmp"), second)
        shutil.copy(os.path.join(FIXTURES, "red.jpg"), self.folder)
        player = self.play_here(self.script("a note\nred.jpg, 0\nsub dir/été #1%.jpg, 1\n"), self.folder)
        window = player.window_titled("red.jpg")
        self.on_bus(player)
        self.assertEqual(self.ctl(player, "status"), "Playing")
        first = self.metadata(player)
        url = "file://" + urllib.parse.quote(os.path.join(self.folder, "red.jpg"))
        self.assertEqual(first, {"mpris:trackid": "'/org/vimbra/line/2'", "xesam:title": "red.jpg",
                                 "xesam:url": url, "mpris:artUrl": url})
        self.assertIn("boolean false", self.property(player, "CanGoPrevious"), "at the first picture")

        self.ctl(player, "next")
        player.window_titled("sub dir/été #1%.jpg")
        now = self.metadata(player)
        self.assertEqual(now["mpris:trackid"], "'/org/vimbra/line/3'")
        self.assertEqual(now["xesam:title"], "sub dir/été #1%.jpg")
        self.assertEqual(now["mpris:length"], "1000000", "the hold in microseconds")
        self.assertEqual(now["xesam:url"], now["mpris:artUrl"])
        self.assertTrue(now["xesam:url"].startswith("file:///"), now["xesam:url"])
        self.assertNotIn(" ", now["xesam:url"])
        self.assertNotIn("#", now["xesam:url"])
        self.assertTrue(os.path.samefile(urllib.parse.unquote(now["xesam:url"][len("file://"):]), second))

        self.wait_status(player, "Stopped")  # the box that ends the show is open
        self.assertIn("boolean false", self.property(player, "CanGoNext"))
        # playerctl would not ask: it reads CanGoNext first, and tells no
        # metadata of a stopped player.
        self.assertEqual(self.call(player, "Player.", "Next")[0], 0)  # does nothing behind the box
        self.assertIn('object path "/org/vimbra/line/3"', self.property(player, "Metadata"))
        self.assertEqual(player.title(window), "sub dir/été #1%.jpg")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual((status, err), (0, "vimbra: 62: Input past end of file\n"))

    def test_a_show_that_ends_at_its_first_step_is_stopped_with_no_track(self):
        player = self.play_here(self.script("notes\nmissing.jpg, 5\n"))
        player.window_titled("Vimbra")  # the box
        self.on_bus(player)
        self.assertEqual(self.ctl(player, "status"), "Stopped")
        metadata = self.property(player, "Metadata")
        self.assertIn('object path "/org/mpris/MediaPlayer2/TrackList/NoTrack"', metadata)
        self.assertNotIn("xesam:title", metadata)
        self.assertNotEqual(self.call(player, "Player.", "Previous")[0], 0)
        player.dismiss_box()
        self.assertEqual(player.wait()[0], 1)

    def test_next_previous_pause_play_and_stop(self):
        # Green is held for good: only a command moves the show on.
        player = self.play_here(self.script("green.bmp, 0\nred.jpg, 20\n"))
        window = player.window_titled("green.bmp")
        self.on_bus(player)
        self.assertNotIn("mpris:length", self.metadata(player), "a hold of 0 has no length")
        self.ctl(player, "next")
        player.window_titled("red.jpg")
        self.ctl(player, "play-pause")
        self.wait_status(player, "Paused")
        self.ctl(player, "previous")  # back also ends the pause, as the key does
        player.window_titled("green.bmp")
        self.wait_status(player, "Playing")
        self.assertEqual(self.metadata(player)["mpris:trackid"], "'/org/vimbra/line/1'")
        self.ctl(player, "next")
        player.window_titled("red.jpg")

        # Some of the hold gone, then paused: the count stands still.
        wait_for("a second of the hold", lambda: float(self.ctl(player, "position")) >= 1.0)
        self.ctl(player, "pause")
        self.wait_status(player, "Paused")
        held = float(self.ctl(player, "position"))
        self.assertTrue(1.0 <= held < 20.0, held)
        paused = time.monotonic()
        while time.monotonic() < paused + 1.0:
            self.assertEqual(float(self.ctl(player, "position")), held, "the count ran on while paused")
        self.ctl(player, "pause")  # pausing again changes nothing
        self.assertEqual(self.ctl(player, "status"), "Paused")
        # Play goes on with what was left of the hold, not all of it again.
        self.ctl(player, "play")
        self.wait_status(player, "Playing")
        self.assertGreaterEqual(float(self.ctl(player, "position")), held)
        self.ctl(player, "play")  # playing already: nothing
        self.assertEqual(self.ctl(player, "status"), "Playing")
        self.assertEqual(player.title(window), "red.jpg")

        self.ctl(player, "stop")
        status, _, err = player.wait()
        self.assertEqual((status, err), (0, ""))

    def test_previous_is_refused_where_back_cannot_go(self):
        shutil.copy(os.path.join(FIXTURES, "red.jpg"), self.folder)
        shutil.copy(os.path.join(FIXTURES, "green.bmp"), self.folder)
        read_end, write_end = os.pipe()
        os.write(write_end, b"red.jpg, 0\ngreen.bmp, 30\n")
        os.close(write_end)
        player = Player(self.session, [f"/dev/fd/{read_end}"], self.folder, pass_fds=(read_end,),
                        env={"DBUS_SESSION_BUS_ADDRESS": self.bus.address})
        self.addCleanup(player.close)
        os.close(read_end)
        window = player.window_titled("red.jpg")
        self.on_bus(player)
        self.ctl(player, "next")
        player.window_titled("green.bmp")
        self.assertIn("boolean false", self.property(player, "CanGoPrevious"))
        status, err = self.call(player, "Player.", "Previous")
        self.assertNotEqual(status, 0)
        self.assertIn("org.freedesktop.DBus.Error.NotSupported", err)
        self.assertEqual(player.title(window), "green.bmp")
        self.assertIsNone(player.process.poll())

    def test_raise_full_screen_and_quit(self):
        player = self.play_here(self.script("red.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        name = self.on_bus(player)
        dest = f"--dest=org.mpris.MediaPlayer2.{name}"
        get = ("dbus-send", "--session", "--print-reply", dest, "/org/mpris/MediaPlayer2",
               "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2")
        self.assertIn('string "Vimbra"', self.bus.run(*get, "string:Identity")[1])
        self.assertIn('string "vimbra"', self.bus.run(*get, "string:DesktopEntry")[1])
        self.assertIn("boolean false", self.bus.run(*get, "string:Fullscreen")[1])
        self.session.x("xdotool", "windowminimize", "--sync", str(window))
        self.assertEqual(self.call(player, "", "Raise")[0], 0)
        wait_for("the window restored", lambda: "HIDDEN" not in player.net_wm_state(window)
                 and window in player.windows())
        # Another window over it, with the focus.
        cover = subprocess.Popen(["xlogo", "-geometry", "1920x1080+0+0"], env=self.session.env())
        self.addCleanup(cover.wait)
        self.addCleanup(cover.kill)
        wait_for("the cover to take the focus", lambda: self.session.x("xdotool", "getwindowfocus").strip()
                 in self.session.x("xdotool", "search", "--onlyvisible", "--class", "xlogo").split())
        self.assertEqual(self.call(player, "", "Raise")[0], 0)
        wait_for("the window raised", lambda: self.session.x("xdotool", "getwindowfocus").strip() == str(window))
        status, _, err = self.bus.run("dbus-send", "--session", "--print-reply", dest, "/org/mpris/MediaPlayer2",
                                      "org.freedesktop.DBus.Properties.Set", "string:org.mpris.MediaPlayer2",
                                      "string:Fullscreen", "variant:boolean:true")
        self.assertEqual(status, 0, err)
        wait_for("full screen", lambda: "FULLSCREEN" in player.net_wm_state(window))
        wait_for("Fullscreen said", lambda: "boolean true" in self.bus.run(*get, "string:Fullscreen")[1])
        # Full screen left by its key is signalled too.
        messages = self.follow("dbus-monitor", "--session")
        wait_for("the monitor to listen", lambda: any("NameAcquired" in line for line in messages))
        player.press(window, "F11")
        wait_for("PropertiesChanged for Fullscreen", lambda: any(
            name == 'string "Fullscreen"' and value.endswith("boolean false")
            for name, value in zip(messages, messages[1:])))
        self.assertEqual(self.call(player, "", "Quit")[0], 0)
        status, _, err = player.wait()
        self.assertEqual((status, err), (0, ""))

    def follow(self, *command):
        """The lines a client that follows the bus prints, as they come."""
        env = {"PATH": os.environ["PATH"], "DBUS_SESSION_BUS_ADDRESS": self.bus.address, "LANG": "C.UTF-8"}
        client = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, text=True)
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(line.strip() for line in client.stdout), daemon=True)
        reader.start()
        self.addCleanup(client.stdout.close)
        self.addCleanup(reader.join, DEADLINE)
        self.addCleanup(client.wait)
        self.addCleanup(client.kill)
        return lines

    def test_changes_are_signalled_to_a_client_that_follows(self):
        # playerctl's follower hears of changes only through PropertiesChanged.
        player = self.play_here(self.script("red.jpg, 0\ngreen.bmp, 1\n"))
        player.window_titled("red.jpg")
        name = self.on_bus(player)
        lines = self.follow("playerctl", "--player", name, "--follow", "metadata", "--format",
                            "{{mpris:trackid}} {{xesam:title}}")
        statuses = self.follow("playerctl", "--player", name, "--follow", "status")
        wait_for("the first picture followed", lambda: "'/org/vimbra/line/1' red.jpg" in lines)
        wait_for("the status followed", lambda: statuses == ["Playing"])
        self.ctl(player, "next")
        wait_for("the next picture followed", lambda: "'/org/vimbra/line/2' green.bmp" in lines)
        self.ctl(player, "pause")
        wait_for("the pause followed", lambda: statuses[-1:] == ["Paused"])
        self.ctl(player, "play")
        wait_for("the end followed", lambda: statuses[-1:] == ["Stopped"])
        self.assertEqual(statuses, ["Playing", "Paused", "Playing", "Stopped"])

    def test_the_bus_going_away_leaves_the_show_playing(self):
        player = self.play_here(self.script("red.jpg, 1\ngreen.bmp, 2\n"))
        player.window_titled("red.jpg")
        self.on_bus(player)
        self.bus.close()
        player.window_titled("green.bmp")
        wait_for("the box at the end", lambda: len(player.windows()) == 2)
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual((status, err), (0, "vimbra: 62: Input past end of file\n"))

    def test_two_players_at_once_have_a_name_each(self):
        one = self.play_here(self.script("red.jpg, 30\n", name="one.txt"))
        two = self.play_here(self.script("green.bmp, 30\n", name="two.txt"))
        one.window_titled("red.jpg")
        two.window_titled("green.bmp")
        self.assertNotEqual(self.on_bus(one), self.on_bus(two))
        self.assertEqual(self.metadata(one)["xesam:title"], "red.jpg")
        self.assertEqual(self.metadata(two)["xesam:title"], "green.bmp")
        self.ctl(two, "stop")
        self.assertEqual(two.wait()[0], 0)
        self.assertIsNone(one.process.poll())

    def test_media_keys_in_the_window(self):
        # As a keyboard's own keys: Xvfb's map gives XF86AudioPause at the
        # Play key's shifted level too, which xdotool would send with Shift.
        self.session.x("xmodmap", "-e", "keycode 172 = XF86AudioPlay")
        player = self.play_here(self.script("red.jpg, 0\ngreen.bmp, 0\n"))
        window = player.window_titled("red.jpg")
        self.on_bus(player)
        player.press(window, "XF86AudioNext")
        player.window_titled("green.bmp")
        player.press(window, "XF86AudioPrev")
        player.window_titled("red.jpg")
        # A keyboard's play/pause key is XF86AudioPlay: it pauses and plays.
        for key, status in (("XF86AudioPlay", "Paused"), ("XF86AudioPlay", "Playing"), ("XF86AudioPause", "Paused"),
                            ("XF86AudioPlay", "Playing")):
            player.press(window, key)
            self.wait_status(player, status)
        player.press(window, "XF86AudioStop")
        status, _, err = player.wait()
        self.assertEqual((status, err), (0, ""))


if __name__ == "__main__":
    unittest.main()

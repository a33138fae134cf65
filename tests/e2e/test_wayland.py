"""The player native on Wayland, under headless sway, as a person meets it:
the same table as under X11, the demo, every key, full screen on and off,
the box over full screen, a second output, a picture's pixels. Each key and
each option is one row of a table below."""

import os
import shutil
import tempfile
import unittest

from xsession import audio_levels, wait_for
from wsession import WaylandPlayer, WaylandSession, WestonSession, keep

DEMO = os.path.join(os.path.dirname(__file__), "../../demo")
RED, GREEN, BLUE, BLACK = (220, 30, 30), (30, 200, 30), (30, 30, 220), (0, 0, 0)

# A show of three pictures held long; each key row starts at the second.
STEPS = "red.jpg, 30\ngreen.bmp, 30\nblue.gif, 30\n"
# key: the picture it leads to from green.bmp
STEP_KEYS = [
    ("space", "blue.gif"), ("Right", "blue.gif"), ("Down", "blue.gif"), ("Next", "blue.gif"), ("n", "blue.gif"),
    ("Left", "red.jpg"), ("Up", "red.jpg"), ("Prior", "red.jpg"), ("BackSpace", "red.jpg"), ("Home", "red.jpg"),
]
QUIT_KEYS = ["q", "ctrl+q", "ctrl+w"]
# (into full screen, out of it); the picture changes while full screen, and
# the window must fit the new one after
FULL_SCREEN_KEYS = [("F11", "Escape"), ("f", "f"), ("F11", "F11")]
# options that start the window full screen: the output it must fill
FULL_SCREEN_OPTIONS = [
    (["--fullscreen"], 0),
    (["--fullscreen", "--screen", "1"], 1),
    (["--fullscreen", "--screen", "HEADLESS-2"], 1),
]


def near(colour, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class WaylandTest(unittest.TestCase):
    outputs = 2
    size = (1920, 1080)

    @classmethod
    def setUpClass(cls):
        cls.session = WaylandSession(*cls.size, outputs=cls.outputs)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vimbra-wayland-scripts-", dir=self.session.root)
        os.chmod(self.folder, 0o755)
        # Sway opens a window on the output it focuses, which the window
        # before may have moved.
        self.session.sway("focus", "output", "HEADLESS-1")

    def script(self, text, name="show.txt"):
        path = os.path.join(self.folder, name)
        with open(path, "w") as out:
            out.write(text)
        os.chmod(path, 0o644)
        return path

    def play(self, *arguments):
        player = WaylandPlayer(self.session, arguments)
        self.addCleanup(player.close)
        return player

    def assert_fills(self, player, window, output, colour):
        """Waits until the window is full screen on the output, the picture's
        colour in its middle."""
        x, y, width, height = self.session.outputs()[output]

        def check():
            if not player.full_screen(window) or player.geometry(window) != (x, y, width, height):
                return False
            shot = player.screenshot()
            return near(shot.pixel(x + width // 2, y + height // 2), colour) and shot
        return wait_for(f"the window full screen on output {output}", check)

    def assert_fitted(self, player, window, size, colour, placed=True):
        """Waits until the window's client area is the picture's size with
        the picture's colour in its corners; `placed`: where the compositor
        put the window is on screen."""
        def check():
            x, y, width, height = player.geometry(window)
            if (width, height) != size or player.full_screen(window):
                return False
            if not placed:
                return True
            shot = player.screenshot()
            corners = [shot.pixel(x + 2, y + 2), shot.pixel(x + width - 3, y + height - 3)]
            return all(near(c, colour) for c in corners) and shot
        try:
            return wait_for(f"the window fitted to {size}", check)
        except AssertionError:
            raise AssertionError(f"the window is {player.geometry(window)}, not fitted to {size}") from None


class Sway(WaylandTest):

    def test_the_demo_plays_to_its_end_with_its_sounds(self):
        demo = os.path.join(self.folder, "demo")
        shutil.copytree(DEMO, demo)
        os.chmod(demo, 0o755)
        player = WaylandPlayer(self.session, ["show.txt"], cwd=demo)
        self.addCleanup(player.close)
        window = player.window_titled("title.bmp")
        seen = ["title.bmp"]
        sizes = set()  # of the window while its title is lake.jpg

        def follow():
            title = player.title(window)
            if title != seen[-1] and title:
                seen.append(title)
            if title == "lake.jpg":  # the title and the size reach sway apart
                sizes.add(player.geometry(window)[2:])
            return any(v["name"] == "Vimbra" for v in player.views())
        wait_for("the end of the demo", follow, timeout=90)
        self.assertEqual(seen, ["title.bmp", "lake.jpg", "shapes.gif", "small.jpg", "the end.bmp"])
        self.assertIn((800, 533), sizes)
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)
        self.assertIn("vimbra: 62: Input past end of file\n", err)
        levels = audio_levels(player.audio_file)
        self.assertTrue([level for level in levels if level > 1000], "no sound was played")

    def test_sway_draws_the_title_bar_and_no_opengl_is_set_up(self):
        player = self.play(self.script("red.jpg, 0\n"))
        window = player.window_titled("red.jpg")
        self.assert_fitted(player, window, (320, 200), RED)
        self.assertGreater(player.view(window)["deco_rect"]["height"], 0, "no title bar")
        with open(f"/proc/{player.process.pid}/maps") as maps:
            loaded = {line.split("/")[-1].strip() for line in maps if "/" in line}
        # libEGL itself comes linked with Qt; an EGL vendor and a driver only
        # once EGL is set up.
        drivers = [name for name in loaded if name.startswith("libEGL_") or name.endswith("_dri.so")]
        self.assertEqual(drivers, [])

    def test_a_picture_shows_pixel_for_pixel(self):
        player = self.play(self.script("checker.bmp, 0\n"))
        window = player.window_titled("checker.bmp")

        def check():
            x, y, width, height = player.geometry(window)
            if (width, height) != (200, 120):
                return False
            shot = player.screenshot()
            for py in range(y + 10, y + 110, 7):
                for px in range(x + 10, x + 190, 7):
                    here, right, below = shot.pixel(px, py), shot.pixel(px + 1, py), shot.pixel(px, py + 1)
                    if here not in (BLACK, (255, 255, 255)) or here == right or here == below:
                        return False
            return shot
        keep(wait_for("a checkerboard on screen", check), "wayland-checker.png")

    def test_each_key_that_steps(self):
        for key, expected in STEP_KEYS:
            with self.subTest(key=key):
                player = self.play(self.script(STEPS))
                window = player.window_titled("red.jpg")
                player.press(window, "space")
                player.window_titled("green.bmp")
                player.press(window, key)
                player.window_titled(expected)
                player.close()

    def test_each_key_that_quits(self):
        for key in QUIT_KEYS:
            with self.subTest(key=key):
                player = self.play(self.script("red.jpg, 30\n"))
                window = player.window_titled("red.jpg")
                player.press(window, key)
                status, _, err = player.wait()
                self.assertEqual((status, err), (0, ""))

    def test_pause_shows_its_mark(self):
        player = self.play(self.script("red.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        player.press(window, "p")

        def mark_shown():
            x, y, width, _ = player.geometry(window)
            shot = player.screenshot()
            return any(min(shot.pixel(px, py)) > 200 for px in range(x + width - 48, x + width - 4, 2)
                       for py in range(y + 4, y + 48, 2)) and shot
        keep(wait_for("the pause mark", mark_shown), "wayland-paused.png")

    def test_full_screen_on_and_off_fits_the_picture_shown_since(self):
        for enter, leave in FULL_SCREEN_KEYS:
            with self.subTest(enter=enter, leave=leave):
                player = self.play(self.script("wide.jpg, 30\nred.jpg, 30\n"))
                window = player.window_titled("wide.jpg")
                self.assert_fitted(player, window, (400, 100), RED)
                player.press(window, enter)
                self.assert_fills(player, window, 0, RED)
                player.press(window, "space")
                player.window_titled("red.jpg")
                player.press(window, leave)
                self.assert_fitted(player, window, (320, 200), RED)
                player.close()

    def test_each_full_screen_option_fills_its_output(self):
        for arguments, output in FULL_SCREEN_OPTIONS:
            with self.subTest(arguments=arguments):
                player = self.play(*arguments, self.script("panorama.jpg, 30\nred.jpg, 30\n"))
                window = player.window_titled("panorama.jpg")
                keep(self.assert_fills(player, window, output, GREEN), f"wayland-fullscreen-{output}.png")
                # Leaving it: the window fits the picture, whatever size the
                # compositor had kept for it. Where it goes is the
                # compositor's choice: sway may put it partly off screen.
                player.press(window, "space")
                player.window_titled("red.jpg")
                player.press(window, "Escape")
                self.assert_fitted(player, window, (320, 200), RED, placed=False)
                player.close()

    def test_the_box_over_full_screen_is_seen_and_answered(self):
        player = self.play("--fullscreen", self.script("red.jpg, 1\nmissing.jpg\n"))
        window = player.window_titled("missing.jpg")
        keep(wait_for("the box drawn over the full-screen window", lambda: box_drawn(self.session, player, window)),
             "wayland-box.png")
        self.session.key("Return")
        status, _, err = player.wait()
        self.assertEqual(status, 1)
        self.assertIn('vimbra: line 2: "missing.jpg": 53: File not found', err)


def box_drawn(session, player, window=None):
    """The screenshot when a light box with dark text on it shows in the
    middle of the first output, the window still full screen."""
    if window is not None and not player.full_screen(window):
        return None
    width, height = session.output_size
    shot = session.screenshot()
    if shot is None:
        return None
    shades = {sum(shot.pixel(x, y)) // 3 for x in range(width // 2 - 100, width // 2 + 100, 2)
              for y in range(height // 2 - 20, height // 2 + 20, 2)}
    return max(shades) > 200 and min(shades) < 80 and shot


class Weston(WaylandTest):
    """What weston shows and sway cannot: maximizing, and a box stacked
    over a full-screen window. Weston reads no keys from a test: the
    player is ended by the test."""

    @classmethod
    def setUpClass(cls):
        cls.session = WestonSession(*cls.size)

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vimbra-wayland-scripts-", dir=self.session.root)
        os.chmod(self.folder, 0o755)

    def test_maximized_and_full_screen_scale_the_picture_to_the_screen(self):
        width, height = self.size
        for arguments in (["--maximized"], ["--fullscreen"]):
            with self.subTest(arguments=arguments):
                player = self.play(*arguments, self.script("panorama.jpg, 0\n"))

                def scaled():
                    shot = self.session.screenshot()
                    if shot is None:
                        return None
                    row = [shot.pixel(x, height // 2) for x in (width // 20, width // 2, width - width // 20)]
                    return all(near(c, e, 45) for c, e in zip(row, (RED, GREEN, BLUE))) and shot
                keep(wait_for("the panorama across the screen", scaled), f"weston{arguments[0][1:]}.png")
                self.assertIsNone(player.process.poll())
                player.close()

    def test_the_box_over_full_screen_is_seen(self):
        player = self.play("--fullscreen", self.script("red.jpg, 1\nmissing.jpg\n"))
        keep(wait_for("the box drawn over the full-screen window", lambda: box_drawn(self.session, player)),
             "weston-box.png")


if __name__ == "__main__":
    unittest.main()

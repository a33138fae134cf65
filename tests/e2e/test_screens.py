"""Shows on the screens people have: a panorama maximized and full screen at
1920 x 1080, 2560 x 1440 and 3840 x 2160 (at scale 2, a high-density screen)
and on the second of two monitors; the window's state changing during a
picture; the keys and clicks that drive a show; the message box over a
full-screen window. One X session per screen, shared by its tests."""

import re
import time
import unittest

from screen import grab
from xsession import SessionTest, wait_for


RED, GREEN, BLUE, BLACK = (220, 30, 30), (30, 200, 30), (30, 30, 220), (0, 0, 0)


def near(colour, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def settle(what, check, timeout=None):
    """Polls check() until it returns (True, value) and returns the value;
    on giving up, says what was wrong the last time."""
    last = ["never checked"]

    def attempt():
        ok, value = check()
        if not ok:
            last[0] = value
        return ok and (value or True)
    try:
        return wait_for(what, attempt, **({"timeout": timeout} if timeout else {}))
    except AssertionError as error:
        raise AssertionError(f"{error}: {last[0]}") from None


class ScreenTest(SessionTest):
    folder_prefix = "vimbra-e2e-screens-"

    def assert_no_failure(self, player):
        self.assertIsNone(player.process.poll(), "the player ended")
        self.assertEqual(len(player.windows()), 1, "a message box is open")

    def panorama_placed(self, player, window, area=None):
        """Waits until the panorama fills the client area's width, centred
        on black, all three thirds of it shown; with `area`, the client area
        must be exactly that."""
        def check():
            cx, cy, cw, ch = geometry = player.geometry(window)
            if area is not None and geometry != area:
                return False, f"client area {geometry}, not {area}"
            if cw < self.size[0] * 0.9:
                return False, f"client area {geometry} does not fill the screen"
            height = round(cw / 3)
            top = cy + (ch - height) // 2
            middle = top + height // 2
            shot = player.screenshot()
            samples = {
                "left third": (shot.pixel(cx + 4, middle), RED),
                "middle": (shot.pixel(cx + cw // 2, middle), GREEN),
                "right third": (shot.pixel(cx + cw - 5, middle), BLUE),
                "top edge": (shot.pixel(cx + cw // 2, top + 4), GREEN),
                "bottom edge": (shot.pixel(cx + cw // 2, top + height - 5), GREEN),
            }
            if top - 4 >= cy:
                samples["black above"] = (shot.pixel(cx + cw // 2, top - 4), BLACK)
                samples["black below"] = (shot.pixel(cx + cw // 2, top + height + 3), BLACK)
            wrong = {name: colour for name, (colour, expected) in samples.items() if not near(colour, expected, 45)}
            return not wrong, shot if not wrong else f"client area {geometry}: {wrong}"
        return settle("the panorama scaled and centred", check)

    def title_bar_double_click(self, window, player):
        # The title comes before the window is mapped: first the title bar.
        def title_bar_height():
            found = re.search(r"= (\d+), (\d+), (\d+), (\d+)",
                              self.session.x("xprop", "-id", str(window), "_NET_FRAME_EXTENTS"))
            return found and int(found.group(3)) > 0
        wait_for("the window's title bar", title_bar_height)
        x, y, width, _ = player.geometry(window)
        self.session.x("xdotool", "mousemove", str(x + width // 2), str(max(y - 8, 2)), "click", "--repeat", "2",
                       "--delay", "80", "1")


class PanoramaOnEveryScreen:
    """The panorama maximized and full screen: scaled to the width, centred
    on black, no failure."""

    def test_a_panorama_maximized(self):
        player = self.play("--maximized", self.script("panorama.jpg, 0\n"))
        window = player.window_titled("panorama.jpg")
        wait_for("the maximized state", lambda: "MAXIMIZED_HORZ" in player.net_wm_state(window))
        self.keep(self.panorama_placed(player, window), "maximized.png")
        self.assert_no_failure(player)

    def test_a_panorama_full_screen(self):
        player = self.play("--fullscreen", self.script("panorama.jpg, 0\n"))
        window = player.window_titled("panorama.jpg")
        wait_for("the full-screen state", lambda: "FULLSCREEN" in player.net_wm_state(window))
        self.keep(self.panorama_placed(player, window, area=self.session.monitors()[0]), "fullscreen.png")
        self.assert_no_failure(player)


class At1920By1080(PanoramaOnEveryScreen, ScreenTest):

    def test_maximizing_during_the_first_picture_rescales_it_at_once(self):
        player = self.play(self.script("panorama.jpg, 30\nred.jpg\n"))
        window = player.window_titled("panorama.jpg")
        self.title_bar_double_click(window, player)
        wait_for("the maximized state", lambda: "MAXIMIZED_HORZ" in player.net_wm_state(window))
        self.panorama_placed(player, window)
        self.assertEqual(player.title(window), "panorama.jpg", "rescaled only at the next picture")

    def test_restoring_fits_the_window_to_the_picture_at_the_origin(self):
        player = self.play("--maximized", self.script("wide.jpg, 30\nred.jpg\n"))
        window = player.window_titled("wide.jpg")
        wait_for("the maximized state", lambda: "MAXIMIZED_HORZ" in player.net_wm_state(window))
        self.title_bar_double_click(window, player)
        wait_for("the normal state", lambda: "MAXIMIZED" not in player.net_wm_state(window))

        def check():
            x, y, width, height = player.geometry(window)
            if (width, height) != (400, 100):
                return False, f"client area {width} x {height}"
            shot = player.screenshot()
            corners = [shot.pixel(x + 2, y + 2), shot.pixel(x + 397, y + 97)]
            return all(near(c, RED) for c in corners), shot if all(near(c, RED) for c in corners) else corners
        self.keep(settle("the picture at the origin of a fitted window", check), "restored.png")
        self.assertEqual(player.title(window), "wide.jpg")

    def test_next_and_back_keys_and_clicks(self):
        player = self.play(self.script("red.jpg, 30\ngreen.bmp, 30\ntune.mid\nblue.gif, 30\n"))
        window = player.window_titled("red.jpg")
        player.press(window, "space")
        player.window_titled("green.bmp")
        player.press(window, "Right")
        player.window_titled("blue.gif")
        # Back twice: the picture before this one, then the one before that.
        player.press(window, "Left")
        player.window_titled("green.bmp")
        player.press(window, "BackSpace")
        player.window_titled("red.jpg")
        for next_key, back_key in (("Down", "Up"), ("Next", "Prior"), ("n", "Left")):
            player.press(window, next_key)
            player.window_titled("green.bmp")
            player.press(window, back_key)
            player.window_titled("red.jpg")
        for button, title in ((1, "green.bmp"), (3, "red.jpg")):
            x, y, width, height = player.geometry(window)
            self.session.click(x + width // 2, y + height // 2, button)
            player.window_titled(title)
        self.assert_no_failure(player)

    def test_pause_holds_past_the_hold_time_then_resumes(self):
        player = self.play(self.script("red.jpg, 3\ngreen.bmp, 30\n"))
        window = player.window_titled("red.jpg")
        player.press(window, "p")
        paused = time.monotonic()
        x, y, width, _ = player.geometry(window)

        def mark_shown(shown):
            def check():
                shot = player.screenshot()
                # The mark: light bars in the top right corner of the picture.
                light = any(min(shot.pixel(px, py)) > 200 for px in range(x + width - 48, x + width - 4, 2)
                            for py in range(y + 4, y + 48, 2))
                return light == shown, shot if light == shown else f"mark shown: {light}"
            return check
        self.keep(settle("the pause mark", mark_shown(True)), "paused.png")
        while time.monotonic() < paused + 4.5:
            self.assertEqual(player.title(window), "red.jpg", "the hold ran on while paused")
            time.sleep(0.1)
        player.press(window, "p")
        player.window_titled("green.bmp")
        settle("the pause mark to go", mark_shown(False))

    def test_quit_keys_close_the_window_with_status_0(self):
        for key in ("q", "ctrl+q", "ctrl+w"):
            player = self.play(self.script("red.jpg, 30\n"))
            window = player.window_titled("red.jpg")
            player.press(window, key)
            status, _, err = player.wait()
            self.assertEqual(status, 0, f"{key}: {err}")
            self.assertEqual(err, "", key)

    def test_full_screen_keys(self):
        player = self.play(self.script("wide.jpg, 30\n"))
        window = player.window_titled("wide.jpg")
        # F5 and Escape: a presenter remote's start button.
        for enter, leave in (("F11", "Escape"), ("f", "f"), ("F11", "F11"), ("F5", "Escape")):
            player.press(window, enter)
            wait_for("full screen", lambda: "FULLSCREEN" in player.net_wm_state(window))
            wait_for("the screen filled", lambda: player.geometry(window) == (0, 0, *self.size))
            player.press(window, leave)
            wait_for("full screen to end", lambda: "FULLSCREEN" not in player.net_wm_state(window))
            wait_for("the window fitted", lambda: player.geometry(window)[2:] == (400, 100))
        # Outside full screen Escape does nothing: the F5 after it still finds the window.
        player.press(window, "Escape", "F5")
        wait_for("full screen", lambda: "FULLSCREEN" in player.net_wm_state(window))
        self.assert_no_failure(player)


class At2560By1440(PanoramaOnEveryScreen, ScreenTest):
    size = (2560, 1440)


class At3840By2160Scale2(PanoramaOnEveryScreen, ScreenTest):
    size = (3840, 2160)
    scale = 2

    def test_a_one_pixel_checkerboard_stays_a_checkerboard(self):
        player = self.play(self.script("checker.bmp, 0\n"))
        window = player.window_titled("checker.bmp")

        def check():
            x, y, width, height = player.geometry(window)
            if (width, height) != (200, 120):
                return False, f"client area {width} x {height} device pixels, not the picture's 200 x 120"
            shot = player.screenshot()
            for py in range(y + 10, y + 110, 7):
                for px in range(x + 10, x + 190, 7):
                    here, right, below = shot.pixel(px, py), shot.pixel(px + 1, py), shot.pixel(px, py + 1)
                    if here not in (BLACK, (255, 255, 255)) or here == right or here == below:
                        return False, f"at {px - x}, {py - y}: {here}, right {right}, below {below}"
            return True, shot
        self.keep(settle("a checkerboard on screen", check), "checker.png")


class TwoMonitors(ScreenTest):
    monitors = 2

    def test_full_screen_and_maximized_on_the_second_monitor(self):
        second = self.session.monitors()[1]
        for arguments in (["--fullscreen", "--screen", "1"], ["--fullscreen", "--screen", "M1"]):
            player = self.play(*arguments, self.script("panorama.jpg, 0\n"))
            window = player.window_titled("panorama.jpg")
            self.keep(self.panorama_placed(player, window, area=second), "fullscreen.png")
            self.assert_no_failure(player)
            player.close()
        player = self.play("--maximized", "--screen", "1", self.script("panorama.jpg, 0\n"))
        window = player.window_titled("panorama.jpg")
        wait_for("the maximized state", lambda: "MAXIMIZED_HORZ" in player.net_wm_state(window))
        settle("the window on the second monitor",
               lambda: (player.geometry(window)[0] >= second[0], player.geometry(window)))
        self.keep(self.panorama_placed(player, window), "maximized.png")

    def test_an_unknown_screen_is_a_usage_error_naming_the_screens(self):
        for screen in ("2", "-1", "HDMI-9"):
            player = self.play("--screen", screen, self.script("red.jpg\n"))
            status, _, err = player.wait()
            self.assertEqual(status, 2, screen)
            self.assertEqual(err.count("\n"), 1, err)
            self.assertIn(f"vimbra: no screen {screen}", err)
            self.assertIn("0 (M0, 1920x1080), 1 (M1, 1920x1080)", err)

    def test_the_message_box_is_centred_on_the_full_screen_window_and_above_it(self):
        second = self.session.monitors()[1]
        player = self.play("--fullscreen", "--screen", "1", self.script("red.jpg, 1\nmissing.jpg\n"))
        window = player.window_titled("missing.jpg")
        box = player.window_titled("Vimbra")

        def check():
            x, y, width, height = player.geometry(box)
            if width < 280:
                return False, f"the box is {width} pixels wide, too narrow for its title"
            centre = (x + width // 2, y + height // 2)
            expected = (second[0] + second[2] // 2, second[1] + second[3] // 2)
            if abs(centre[0] - expected[0]) > 40 or abs(centre[1] - expected[1]) > 40:
                return False, f"box centred at {centre}, not {expected}"
            # The window manager's stacking, bottom first: the box on top.
            stacking = self.session.x("xprop", "-root", "_NET_CLIENT_LIST_STACKING").replace(",", " ").split()
            order = [int(w, 16) for w in stacking if w.startswith("0x")]
            if window not in order or box not in order or order.index(box) < order.index(window):
                return False, f"the box is not above the window: {stacking}"
            shot = grab(self.session.display, box)  # a light box with dark text on it
            shades = {sum(shot.pixel(px, py)) // 3 for px in range(0, shot.width, 2) for py in range(0, shot.height, 2)}
            drawn = max(shades) > 200 and min(shades) < 80
            return drawn, shot if drawn else "the box is not drawn"
        self.keep(settle("the box centred on the second monitor, above the window", check), "box.png")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 1)
        self.assertIn("53: File not found", err)


if __name__ == "__main__":
    unittest.main()

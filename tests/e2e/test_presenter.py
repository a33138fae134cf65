"""The presenter view, end to end: beside the show on one screen for a
rehearsal, on a screen of its own with two; the next picture and the
notes in it before the show reaches them; its keys driving the show."""

from screen import grab
from xsession import SessionTest, wait_for

RED, GREEN = (220, 30, 30), (30, 200, 30)
VIEW = "Vimbra presenter view"


def near(colour, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class PresenterTest(SessionTest):
    folder_prefix = "vimbra-e2e-presenter-"
    SCRIPT = "red.jpg, 0\nSay hello to the room\nchime.wav\ngreen.bmp, 0\nblue.gif, 0\n"

    def halves_show(self, player, view, left, right):
        """Waits until the view's left half shows `left` and its right half
        `right` at their centres, and returns the screenshot."""
        def check():
            x, y, width, height = player.geometry(view)
            shot = grab(self.session.display)
            # The pictures fill the upper part of the view, side by side.
            row = y + height * 3 // 10
            found = shot.pixel(x + width // 4, row), shot.pixel(x + width * 3 // 4, row)
            return shot if near(found[0], left) and near(found[1], right) else None
        return wait_for(f"the view showing {left} then {right}", check)

    def test_one_screen_gives_two_windows_and_the_view_looks_ahead(self):
        player = self.play("--presenter", self.script(self.SCRIPT))
        show = player.window_titled("red.jpg")
        view = player.window_titled(VIEW)
        self.assertNotEqual(show, view)
        # Green is shown in the view while the show still holds red.
        shot = self.halves_show(player, view, RED, GREEN)
        self.keep(shot, "one-screen.png")
        self.assertEqual(player.title(show), "red.jpg")
        # The view's keys drive the show.
        player.press(view, "space")
        player.window_titled("green.bmp")
        self.halves_show(player, view, GREEN, (0, 0, 255))
        player.press(view, "q")
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)


class TwoScreensPresenterTest(SessionTest):
    folder_prefix = "vimbra-e2e-presenter2-"
    monitors = 2

    def test_the_show_fills_one_screen_and_the_view_the_other(self):
        for arguments, show_on in (((), None), (("--screen", "0"), 0)):
            player = self.play("--presenter", *arguments, self.script(PresenterTest.SCRIPT))
            show = player.window_titled("red.jpg")
            view = player.window_titled(VIEW)
            monitors = self.session.monitors()
            placed = wait_for("both windows full screen", lambda: (
                (player.geometry(show), player.geometry(view))
                if {player.geometry(show), player.geometry(view)} == set(monitors) else None))
            if show_on is not None:
                self.assertEqual(placed[0], monitors[show_on], "the show on the screen named")
            self.keep(PresenterTest.halves_show(self, player, view, RED, GREEN), f"two-screens{len(arguments)}.png")
            # A double click takes the view out of full screen, to be moved.
            x, y, width, height = placed[1]
            self.session.x("xdotool", "mousemove", str(x + width // 2), str(y + height - 20), "click", "--repeat", "2",
                           "--delay", "80", "1")
            wait_for("the view out of full screen", lambda: "FULLSCREEN" not in player.net_wm_state(view))
            self.assertEqual(player.title(show), "red.jpg", "a click in the view is not a step")
            player.press(show, "q")
            self.assertEqual(player.wait()[0], 0)

"""--fade as a person sees it on the screen: a red picture, then a blue one,
read at the screen's centre every few milliseconds. Without the option
nothing between the two colours ever shows; with it the mixes show for about
the fade's length, the blue picture's hold stays what its line says, a key
ends the fade at once, and pause freezes it."""

import time

from screen import PixelProbe
from xsession import SessionTest, wait_for

RED, BLUE, GREEN = (220, 30, 30), (0, 0, 255), (30, 200, 30)


def near(colour, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def between(colour):
    """A mix of the red and the blue picture, neither one whole."""
    red, _, blue = colour
    return not near(colour, RED) and not near(colour, BLUE) and red > 20 and blue > 20


class FadeTest(SessionTest):
    size = (800, 600)

    def setUp(self):
        super().setUp()
        self.probe = PixelProbe(self.session.display)
        self.addCleanup(self.probe.close)
        self.centre = (self.size[0] // 2, self.size[1] // 2)

    def seen(self):
        return time.monotonic(), self.probe.pixel(*self.centre)

    def watch(self, until, timeout=60.0):
        """(time, colour) readings of the centre until one satisfies `until`."""
        readings, end = [], time.monotonic() + timeout
        while True:
            readings.append(self.seen())
            if until(readings[-1][1]):
                return readings
            if time.monotonic() > end:
                raise AssertionError(f"gave up after {timeout:.0f} s; last seen {readings[-1][1]}")
            time.sleep(0.002)

    def start(self, *options, script):
        player = self.play("--maximized", *options, self.script(script))
        window = player.window_titled("red.jpg")
        self.watch(lambda colour: near(colour, RED))
        return player, window

    def test_without_the_option_no_mix_ever_shows(self):
        self.start(script="red.jpg, 1\nblue.gif, 30\n")
        readings = self.watch(lambda colour: near(colour, BLUE))
        self.assertEqual([c for _, c in readings if not near(c, RED) and not near(c, BLUE)], [])

    def test_the_mixes_show_for_about_the_fade_and_the_hold_is_unchanged(self):
        self.start("--fade", "1000", script="red.jpg, 1\nblue.gif, 3\ngreen.bmp, 30\n")
        readings = self.watch(lambda colour: near(colour, BLUE))
        mixes = [t for t, c in readings if between(c)]
        self.assertGreater(len(mixes), 5, "few mixes seen")
        faded_for = readings[-1][0] - mixes[0]
        self.assertGreater(faded_for, 0.6)
        self.assertLess(faded_for, 2.5)
        # The blue picture is set when its fade starts; its 3 s count from there.
        left_blue = self.watch(lambda colour: not near(colour, BLUE) and not between(colour))[-1][0]
        held = left_blue - mixes[0]
        self.assertGreater(held, 2.9)
        self.assertLess(held, 3.8, "the fade lengthened the hold")

    def test_a_key_during_the_fade_ends_it_at_once(self):
        player, window = self.start("--fade", "5000", script="red.jpg, 1\nblue.gif, 30\n")
        player.press(window)  # the focus, before the clock starts
        self.watch(between)
        # Escape leaves a full screen, and there is none: it only ends the fade.
        pressed = time.monotonic()
        self.session.key("Escape")
        readings = self.watch(lambda colour: near(colour, BLUE, tolerance=3))
        # Left alone, the fade would take most of 5 s more.
        self.assertLess(readings[-1][0] - pressed, 2.5)

    def test_pause_freezes_the_fade_and_going_on_resumes_it(self):
        player, window = self.start("--fade", "5000", script="red.jpg, 1\nblue.gif, 30\n")
        player.press(window)
        self.watch(between)
        self.session.key("p")

        def settled():
            first = self.seen()[1]
            time.sleep(0.3)
            return first if self.seen()[1] == first else None
        frozen = wait_for("the fade to stop", settled)
        self.assertTrue(between(frozen), frozen)
        # For longer than the whole fade, nothing changes.
        readings, end = set(), time.monotonic() + 6.0
        while time.monotonic() < end:
            readings.add(self.seen()[1])
            time.sleep(0.01)
        self.assertEqual(readings, {frozen})
        self.session.key("p")
        self.watch(lambda colour: near(colour, BLUE, tolerance=3))

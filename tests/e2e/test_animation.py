"""An animated GIF as a person sees it: its frames following each other in
a real window under Xvfb and openbox, scaled to fill a maximized window."""

import os
import unittest

from xsession import Player, SessionTest, wait_for

FIXTURES = os.environ.get("VIMBRA_FIXTURES", os.path.join(os.path.dirname(__file__), "../../build/tests/fixtures"))
SHOTS = os.environ.get("VIMBRA_SHOTS")  # where to keep screenshots for a person to look at

# frames.gif: 120 x 90, red, green and blue frames, looping forever.
FRAMES = {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255)}


def colour_name(rgb):
    for name, frame in FRAMES.items():
        if all(abs(a - b) <= 40 for a, b in zip(rgb, frame)):
            return name
    return None


class AnimationTest(SessionTest):

    def test_a_maximized_window_shows_the_frames_in_turn_scaled_and_centred_on_black(self):
        script = os.path.join(self.folder, "show.txt")
        with open(script, "w") as out:
            out.write("blue.gif, 3\nframes.gif, 30\n")
        player = Player(self.session, [script], FIXTURES)
        self.addCleanup(player.close)
        window = player.window_titled("blue.gif")
        x, y, width, _ = player.geometry(window)
        # A double click on the title bar maximizes under openbox.
        self.session.x("xdotool", "mousemove", str(x + width // 2), str(y - 8), "click", "--repeat", "2",
                       "--delay", "80", "1")
        wait_for("the maximized state", lambda: "MAXIMIZED_HORZ" in player.net_wm_state(window))
        player.window_titled("frames.gif")
        cx, cy, cw, ch = player.geometry(window)
        self.assertGreater(cw, 1800)
        # 4 by 3 in a wide window: the height is filled, black left and right.
        shown_width = round(ch * 120 / 90)
        left = cx + (cw - shown_width) // 2

        seen = {}

        def two_frames():
            shot = player.screenshot()
            name = colour_name(shot.pixel(cx + cw // 2, cy + ch // 2))
            if name and name not in seen:
                seen[name] = shot
            return len(seen) >= 2
        wait_for("two different frames", two_frames)

        for name, shot in seen.items():
            if SHOTS:
                os.makedirs(SHOTS, exist_ok=True)
                shot.save_png(os.path.join(SHOTS, f"animation-{name}.png"))
            # The whole frame is one colour: the same one at its corners.
            for px, py in ((left + 3, cy + 3), (left + shown_width - 4, cy + ch - 4)):
                self.assertEqual(colour_name(shot.pixel(px, py)), name, f"{name} at {px},{py}")
            self.assertEqual(shot.pixel(left - 4, cy + ch // 2), (0, 0, 0))
            self.assertEqual(shot.pixel(left + shown_width + 3, cy + ch // 2), (0, 0, 0))


if __name__ == "__main__":
    unittest.main()

"""The built player as a person meets it: a real window under Xvfb and
openbox, its titles, geometry and pixels, the message box, the exit status,
and the sound SDL's disk driver wrote."""

import os
import re
import shutil
import struct
import subprocess
import time
import unittest
import zlib

from screen import PixelProbe, grab
from xsession import AS_ANYONE, FIXTURES, VIMBRA, FileReads, Player, SessionTest, audio_levels, wait_for



def bmp(width, height, rgb):
    """A 24-bit BMP of one colour."""
    row = bytes((rgb[2], rgb[1], rgb[0])) * width
    row += b"\0" * (-len(row) % 4)
    return (b"BM" + struct.pack("<IHHI", 54 + len(row) * height, 0, 0, 54)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(row) * height, 2835, 2835, 0, 0)
            + row * height)


def big_progressive_jpeg(path, rgb):
    """A 24 MP progressive JPEG of one colour: seconds to decode on a loaded
    machine, as every scan is read before the first row comes out."""
    ppm = path + ".ppm"
    with open(ppm, "wb") as out:
        out.write(b"P6\n6000 4000\n255\n" + bytes(rgb) * (6000 * 4000))
    subprocess.run(["cjpeg", "-progressive", "-quality", "90", "-outfile", path, ppm], check=True)
    os.remove(ppm)


def near(colour, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class PlayerTest(SessionTest):

    def test_the_window_starts_black_at_312_by_213_pixels(self):
        player = self.play(self.script("notes about the show\n"))
        window = player.window_titled("notes about the show")
        self.assertEqual(player.geometry(window)[2:], (312, 213))
        x, y, width, height = player.geometry(window)
        player.window_titled("Vimbra")
        shot = player.screenshot()
        self.keep(shot, "start.png")
        for px, py in ((x + 2, y + 2), (x + width - 3, y + height - 3)):
            self.assertEqual(shot.pixel(px, py), (0, 0, 0))
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 0)
        self.assertIn("vimbra: 62: Input past end of file", err)

    def test_a_missing_script_is_reported_and_exits_2(self):
        player = self.play(os.path.join(self.folder, "missing.txt"))
        player.window_titled("Vimbra")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 2)
        self.assertIn('missing.txt": 53: File not found', err)

    def test_usage_errors_open_no_window(self):
        for arguments in ([], ["a.txt", "b.txt"], ["--bogus", "a.txt"]):
            done = subprocess.run([VIMBRA, *arguments], env=self.session.env(), capture_output=True, text=True,
                                  timeout=30)
            self.assertEqual(done.returncode, 2, arguments)
            self.assertIn("Usage: vimbra SCRIPT", done.stderr)

    def test_without_a_display_it_says_so_in_one_line(self):
        for display, cause in ((":99999", "could not connect to display :99999"),
                               (None, "no display is named: DISPLAY is not set")):
            env = self.session.env()
            env.pop("DISPLAY")
            if display:
                env["DISPLAY"] = display
            done = subprocess.run([VIMBRA, self.script("x.jpg\n")], env=env, capture_output=True, text=True,
                                  timeout=30)
            self.assertEqual((done.returncode, done.stderr), (2, f"vimbra: cannot open a window: {cause}\n"))

    def test_a_line_without_a_name_leaves_the_title_looking_empty(self):
        for line in ("", "   ", ",5"):
            with self.subTest(line=line):
                player = self.play(self.script(f"red.jpg, 1\n{line}\n"))
                window = player.window_titled("red.jpg")
                player.window_titled("Vimbra")
                names = self.session.x("xprop", "-id", str(window), "_NET_WM_NAME", "WM_NAME")
                self.assertEqual(re.findall(r'= "(.*)"', names), [" ", " "], names)
                player.dismiss_box()
                self.assertEqual(player.wait()[0], 0)

    def test_a_show_plays_its_pictures_and_sounds_in_order_and_on_time(self):
        path = self.script("chime.wav\nred.jpg, 1\ntune.mid\ngreen.bmp, 1\nnotes\nblue.gif, 1\n", newline="\r\n")
        player = self.play(path)
        window = player.window_titled("red.jpg")
        titles = [("red.jpg", time.monotonic())]
        sizes = {"red.jpg": player.geometry(window)[2:]}

        def follow():
            title = player.title(window)
            if title and title != titles[-1][0]:
                titles.append((title, time.monotonic()))
                if title in ("green.bmp", "blue.gif"):
                    sizes[title] = player.geometry(window)[2:]
            return len(player.windows()) > 1 and player.window_titled("Vimbra", timeout=1)
        wait_for("the closing box", follow, timeout=60)

        self.assertEqual([t for t, _ in titles], ["red.jpg", "green.bmp", "blue.gif"])
        self.assertEqual(sizes, {"red.jpg": (320, 200), "green.bmp": (200, 300), "blue.gif": (160, 120)})
        # Each picture is held, not passed over; how exactly is the benchmarks'
        # business: on a loaded machine a title may be seen late, which makes
        # the gap before it look longer and the one after it shorter.
        for (_, shown), (_, next_shown) in zip(titles, titles[1:]):
            self.assertGreaterEqual(next_shown - shown, 0.5)
            self.assertLess(next_shown - shown, 3.0)
        # The application's icon, which the window gets once its first picture is placed.
        self.assertIn("Icon (128 x 128)", self.session.x("xprop", "-id", str(window), "_NET_WM_ICON"))

        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)

        # The chime starts with the device; the tune a hold time (1 s) later,
        # after the chime (0.6 s) has died away.
        levels = audio_levels(player.audio_file)
        loud = [i for i, level in enumerate(levels) if level > 1000]
        self.assertTrue(loud and loud[0] <= 4, f"no chime at the start: {levels[:20]}")
        gap = [i for i in range(loud[0], len(levels)) if levels[i] < 50]
        self.assertTrue(gap, "the chime never stops")
        later = [i for i in loud if i > gap[0]]
        self.assertTrue(later, "no tune after the chime")
        self.assertGreater(later[0] * 0.05, 0.7)

    def test_a_missing_picture_ends_the_show_with_53(self):
        player = self.play(self.script("red.jpg, 1\nnowhere.jpg, 1\n"))
        player.window_titled("nowhere.jpg")
        box = player.window_titled("Vimbra")

        def drawn():  # a light box with dark text on it
            shot = grab(self.session.display, box)
            shades = {sum(shot.pixel(x, y)) // 3 for x in range(0, shot.width, 2) for y in range(0, shot.height, 2)}
            return max(shades) > 200 and min(shades) < 80 and shot
        self.keep(wait_for("the box to be drawn", drawn), "box.png")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 1)
        # Standard error names the line, and where the name was looked for.
        self.assertIn(f'vimbra: line 2: "nowhere.jpg": 53: File not found (looked in {os.path.realpath(FIXTURES)} and '
                      f'{os.path.realpath(self.folder)})\n',
                      err)

    def changed_while_shown_before(self, change, wrapper=()):
        """Plays red.jpg and then slide.bmp (green), and makes `change` to
        slide.bmp once it has been read ahead, while red.jpg shows."""
        slide = os.path.join(self.folder, "slide.bmp")
        with open(slide, "wb") as out:
            out.write(bmp(200, 300, (30, 200, 30)))
        reads = FileReads(slide)
        self.addCleanup(reads.close)
        player = Player(self.session, [self.script(f"red.jpg, 4\n{slide}, 30\n")], FIXTURES, wrapper=wrapper)
        self.addCleanup(player.close)
        player.window_titled("red.jpg")
        reads.wait("slide.bmp to be read ahead")
        change(slide)
        return player

    def test_a_picture_rewritten_while_the_one_before_shows_is_shown_as_it_is_now(self):
        def rewrite(slide):
            # Same size, same times: only the content and the status change time differ.
            info = os.stat(slide)
            with open(slide, "r+b") as out:
                out.write(bmp(200, 300, (30, 30, 220)))
            os.utime(slide, ns=(info.st_atime_ns, info.st_mtime_ns))
        player = self.changed_while_shown_before(rewrite)
        window = player.window_titled(".*slide.bmp")
        x, y, width, height = player.geometry(window)

        def drawn():
            colour = player.screenshot().pixel(x + width // 2, y + height // 2)
            return (near(colour, (30, 30, 220)) or near(colour, (30, 200, 30))) and colour
        self.assertTrue(near(wait_for("slide.bmp to be drawn", drawn), (30, 30, 220)), "the old content is shown")

    def test_a_picture_made_unreadable_while_the_one_before_shows_fails_at_its_step(self):
        player = self.changed_while_shown_before(lambda slide: os.chmod(slide, 0), wrapper=AS_ANYONE)
        player.window_titled(".*slide.bmp")
        player.window_titled("Vimbra")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 1)
        self.assertIn(f'vimbra: line 2: "{self.folder}/slide.bmp": 70: Permission denied\n', err)

    def test_a_maximized_window_shows_pictures_scaled_and_centred_on_black(self):
        player = self.play(self.script("blue.gif, 4\nwide.jpg, 3\ntall.bmp, 30\n"))
        window = player.window_titled("blue.gif")
        x, y, width, _ = player.geometry(window)
        # A double click on the title bar maximizes under openbox.
        self.session.x("xdotool", "mousemove", str(x + width // 2), str(y - 8), "click", "--repeat", "2",
                       "--delay", "80", "1")
        wait_for("the maximized state", lambda: "MAXIMIZED_HORZ" in player.net_wm_state(window))

        for name, colour, wide in (("wide.jpg", (220, 30, 30), True), ("tall.bmp", (30, 200, 30), False)):
            player.window_titled(name)
            cx, cy, cw, ch = player.geometry(window)
            self.assertGreater(cw, 1800)

            def placed():
                shot = player.screenshot()
                return near(shot.pixel(cx + cw // 2, cy + ch // 2), colour) and shot
            shot = wait_for(f"{name} to be drawn", placed)
            self.keep(shot, f"maximized-{name}.png")
            if wide:  # fills the width, black above and below
                picture_height = round(cw * 100 / 400)
                top = cy + (ch - picture_height) // 2
                self.assertTrue(near(shot.pixel(cx + 3, top + 3), colour))
                self.assertTrue(near(shot.pixel(cx + cw - 4, top + picture_height - 4), colour))
                self.assertEqual(shot.pixel(cx + cw // 2, top - 4), (0, 0, 0))
                self.assertEqual(shot.pixel(cx + cw // 2, top + picture_height + 3), (0, 0, 0))
            else:  # fills the height, black left and right
                picture_width = round(ch * 100 / 400)
                left = cx + (cw - picture_width) // 2
                self.assertTrue(near(shot.pixel(left + 3, cy + 3), colour))
                self.assertTrue(near(shot.pixel(left + picture_width - 4, cy + ch - 4), colour))
                self.assertEqual(shot.pixel(left - 4, cy + ch // 2), (0, 0, 0))
                self.assertEqual(shot.pixel(left + picture_width + 3, cy + ch // 2), (0, 0, 0))

    def test_closing_the_window_ends_the_show_at_once(self):
        player = self.play(self.script("red.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        self.session.x("xdotool", "windowactivate", "--sync", str(window))
        self.session.key("alt+F4")
        status, _, _ = player.wait()
        self.assertEqual(status, 0)

    def test_closing_the_window_while_the_box_is_open_ends_the_show(self):
        player = self.play(self.script("red.jpg, 1\nmissing.gif\n"))
        window = player.window_titled("missing.gif")
        player.window_titled("Vimbra")
        self.session.x("xdotool", "windowactivate", "--sync", str(window))
        self.session.key("alt+F4")
        status, _, err = player.wait()
        self.assertEqual(status, 1)
        self.assertIn("53: File not found", err)


if __name__ == "__main__":
    unittest.main()


class HoldTest(SessionTest):
    """Each picture stays its whole hold, however long its step took."""

    def test_a_slow_first_picture_and_the_quick_one_after_it_each_stay_their_whole_hold(self):
        # A 24 MP progressive JPEG (its every scan decoded before its first
        # row), then a small BMP, then a third picture that ends the second's
        # time; each of one colour, told apart at one point of the screen.
        big_progressive_jpeg(os.path.join(self.folder, "big.jpg"), (220, 30, 30))
        with open(os.path.join(self.folder, "small.bmp"), "wb") as out:
            out.write(bmp(400, 300, (30, 200, 30)))
        with open(os.path.join(self.folder, "last.bmp"), "wb") as out:
            out.write(bmp(400, 300, (30, 30, 220)))
        hold = 2.0
        path = self.script("big.jpg, 2\nsmall.bmp, 2\nlast.bmp, 1\n")
        player = Player(self.session, [path], self.folder)
        self.addCleanup(player.close)

        # The step sends a picture's title before its load and sets its hold
        # as it places it: the next picture must not reach the screen sooner
        # than a hold after that title. The window manager moves a window
        # larger than the screen to its corner; from there on it keeps its
        # place.
        window = wait_for("the window", lambda: (player.windows() or [None])[0], timeout=60)
        probe = PixelProbe(self.session.display)
        self.addCleanup(probe.close)
        untitled = [time.monotonic()]

        def first_title():
            before = time.monotonic()
            if probe.title(window) == "big.jpg":
                return True
            untitled[0] = before
            return False
        wait_for("the first picture's title", first_title, timeout=60, interval=0.002)
        wait_for("the window fitted to the first picture", lambda: player.geometry(window)[2] > 1000, timeout=60)
        x, y = player.geometry(window)[:2]
        colours = {"big.jpg": (220, 30, 30), "small.bmp": (30, 200, 30), "last.bmp": (30, 30, 220)}
        samples = [(untitled[0], "", None)]  # (time, title, which picture the pixels show)

        def sample():
            now = time.monotonic()
            title = probe.title(window)
            pixel = probe.pixel(x + 10, y + 10)
            samples.append((now, title, next((name for name, rgb in colours.items() if near(pixel, rgb)), None)))
            return samples[-1][2] == "last.bmp"
        wait_for("the last picture", sample, timeout=60, interval=0.002)
        self.assertEqual(player.geometry(window)[:2], (x, y), "the window kept its place")

        for name, after in (("big.jpg", "small.bmp"), ("small.bmp", "last.bmp")):
            titled = next(i for i, (_, title, _) in enumerate(samples) if title == name)
            next_seen = next(i for i, (_, _, seen) in enumerate(samples) if seen == after)
            # The last sample before the title is no later than the hold's set.
            held = samples[next_seen][0] - samples[titled - 1][0]
            # How long the picture's own pixels were seen, for a person to read.
            seen = [t for t, _, shown in samples if shown == name]
            if os.environ.get("VIMBRA_E2E_VERBOSE"):
                print(f"{name}: next picture {held:.3f} s after its hold was set; "
                      f"its pixels seen for {seen[-1] - seen[0]:.3f} s")
            self.assertGreaterEqual(held, hold - 0.05, f"{after} came {held:.3f} s after {name}'s hold was set")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)


class QuitWhileASoundLoadsTest(SessionTest):
    """The end never waits for a sound being loaded."""

    def test_q_while_a_long_wave_sound_loads(self):
        # 400 MB of silence, which takes the sound library a while to read.
        samples = 400 << 20
        sound = os.path.join(self.folder, "long.wav")
        with open(sound, "wb") as out:
            out.write(b"RIFF" + struct.pack("<I", 36 + samples) + b"WAVEfmt "
                      + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) + b"data" + struct.pack("<I", samples))
            out.truncate(44 + samples)
        shutil.copy(os.path.join(FIXTURES, "red.jpg"), self.folder)
        player = self.play(self.script("long.wav\nred.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)
        self.assertNotIn("long.wav", err)


def huge_png(folder, name="huge.jpg", side=9000):
    """A PNG of side x side named .jpg, the heaviest decode there is."""
    raw = (b"\0" + bytes((200, 200, 30)) * side) * side

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(os.path.join(folder, name), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
                  + chunk(b"IDAT", zlib.compress(raw, 1)) + chunk(b"IEND", b""))


def bmp_pictures(folder, *names):
    """400 x 300 pictures of one colour each, red, green, blue and yellow in turn."""
    colours = ((220, 30, 30), (30, 200, 30), (30, 30, 220), (220, 220, 30))
    for name, rgb in zip(names, colours * (len(names) // 4 + 1)):
        with open(os.path.join(folder, name), "wb") as out:
            out.write(bmp(400, 300, rgb))


class SlowPictureTitleTest(SessionTest):
    """A picture's name is on the title bar for as long as it loads."""

    def test_the_name_of_a_slow_picture_is_on_the_title_bar_while_it_loads(self):
        # A small picture held until a key, then a slow one, still being
        # decoded ahead when the key comes: the key's step waits for it.
        green, red = (30, 200, 30), (220, 30, 30)
        with open(os.path.join(self.folder, "small.bmp"), "wb") as out:
            out.write(bmp(400, 300, green))
        big = os.path.join(self.folder, "big.jpg")
        big_progressive_jpeg(big, red)
        player = self.play(self.script("small.bmp, 0\nbig.jpg, 1\n"))
        window = player.window_titled("small.bmp", timeout=60)
        probe = PixelProbe(self.session.display)
        self.addCleanup(probe.close)
        x, y = player.geometry(window)[:2]
        wait_for("the small picture", lambda: near(probe.pixel(x + 10, y + 10), green))
        reads = FileReads(big)
        player.press(window, "Right")
        wait_for("the slow picture's load to begin", reads.begun, timeout=60, interval=0.002)
        # The title went out before the file was opened; a moment for the
        # server to take it in, far less than the load takes.
        soon = time.monotonic() + 0.5
        title = probe.title(window)
        while title != "big.jpg" and time.monotonic() < soon:
            title = probe.title(window)
        loading = near(probe.pixel(x + 10, y + 10), green)
        self.assertEqual(title, "big.jpg", "the old name stayed while the picture loaded")
        self.assertTrue(loading, "the load was over before the title was read: the picture is too quick to tell")
        wait_for("the slow picture", lambda: near(probe.pixel(x + 10, y + 10), red), timeout=120)
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)


class DecodeAheadTest(SessionTest):
    """Keys and the end never wait for a picture being decoded ahead."""

    def test_back_and_quit_while_a_huge_picture_decodes_ahead(self):
        # The huge picture comes after the second one; going back and
        # quitting happen while it decodes ahead.
        huge_png(self.folder)
        bmp_pictures(self.folder, "one.bmp", "two.bmp")
        path = self.script("one.bmp, 30\ntwo.bmp, 30\nhuge.jpg, 1\n")
        player = Player(self.session, [path], self.folder)
        self.addCleanup(player.close)
        window = player.window_titled("one.bmp", timeout=60)
        player.press(window, "n")
        player.window_titled("two.bmp")
        player.press(window, "Left")
        player.window_titled("one.bmp")
        player.press(window, "n")
        player.window_titled("two.bmp")
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "", "nothing said of the decode given up")


class KeysWithoutQueueTest(SessionTest):
    """Keys are answered at once whatever is being decoded, and never queue."""

    def test_a_key_shows_the_next_picture_while_the_one_after_decodes(self):
        huge_png(self.folder)
        bmp_pictures(self.folder, "one.bmp", "two.bmp", "three.bmp")
        path = self.script("one.bmp, 0\ntwo.bmp, 0\nhuge.jpg, 0\nthree.bmp, 0\n")
        player = Player(self.session, [path], self.folder)
        self.addCleanup(player.close)
        window = player.window_titled("one.bmp", timeout=60)
        player.press(window, "n")
        player.window_titled("two.bmp")
        # The huge picture decodes ahead now; a key passes it by.
        player.press(window, "n", "n")
        player.window_titled("three.bmp")
        x, y, width, height = player.geometry(window)
        wait_for("three.bmp's blue on screen",
                 lambda: player.screenshot().pixel(x + width // 2, y + height // 2)[:3] == (30, 30, 220))
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)

    def test_q_after_a_burst_of_keys_ends_the_process(self):
        names = [f"p{i}.bmp" for i in range(12)]
        bmp_pictures(self.folder, *names)
        huge_png(self.folder, "big.jpg", 6000)
        path = self.script("".join(f"{name}, 0\nbig.jpg, 0\n" for name in names))
        player = Player(self.session, [path], self.folder)
        self.addCleanup(player.close)
        window = player.window_titled("p0.bmp", timeout=60)
        player.press(window, *(["n"] * 12 + ["Left"] * 4), "q")
        status, _, err = player.wait(timeout=10)  # a queue of decodes would take far longer
        self.assertEqual(status, 0, err)

    def test_a_hold_runs_its_whole_time_across_escape(self):
        bmp_pictures(self.folder, "one.bmp", "two.bmp")
        path = self.script("one.bmp, 4\ntwo.bmp, 1\n")
        player = Player(self.session, ["--fullscreen", path], self.folder)
        self.addCleanup(player.close)
        window = player.window_titled("one.bmp", timeout=60)
        shown = time.monotonic()
        player.press(window, "Escape")
        wait_for("the normal state", lambda: "FULLSCREEN" not in player.net_wm_state(window))
        player.window_titled("two.bmp", timeout=60)
        # Seeing the first title may come late on a loaded machine; the hold's
        # precision is the benchmarks' (latency.py, Escape during a hold).
        self.assertGreaterEqual(time.monotonic() - shown, 4 - 0.5, "the hold was cut short")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, 0, err)

"""What a presenter meets, end to end: lines passed over said while the show
plays, a script that is not text refused, a missing script named, a picture
larger than the screen told, names found beside the script, the keys of a
presenter remote (blank, first picture, the sounds paused with the show),
a growing window that shows no white, the frame kept on a second screen,
and standard error left to the player's own lines."""

import ctypes
import ctypes.util
import os
import shutil
import struct
import subprocess
import time
import wave
import zlib

from xsession import FIXTURES, VIMBRA, SessionTest, audio_levels, wait_for

RED, GREEN, WHITE, BLACK = (220, 30, 30), (30, 200, 30), (255, 255, 255), (0, 0, 0)


def near(colour, expected, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


class Pixels:
    """Single rows of the screen and windows' places, read straight from the
    X server: fast enough to see what a window shows for a few milliseconds."""

    def __init__(self, display):
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XGetPixel.restype = ctypes.c_ulong
        x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
            [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(display.encode())
        self.root = x11.XDefaultRootWindow(self.display)

    def row(self, x, y, width, step):
        """The colours of every step-th pixel of a row of the screen."""
        image = self.x11.XGetImage(self.display, self.root, x, y, width, 1, 0xFFFFFFFF, 2)
        values = [self.x11.XGetPixel(image, i, 0) for i in range(0, width, step)]
        self.x11.XFree(ctypes.c_void_p(image))  # the pixels leak; a test's worth
        return [((v >> 16) & 255, (v >> 8) & 255, v & 255) for v in values]

    def area(self, window):
        """(x, y, width, height) of a window on the screen."""
        root, x, y = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_int()
        width, height, border, depth = ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint(), ctypes.c_uint()
        self.x11.XGetGeometry(self.display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                              ctypes.byref(width), ctypes.byref(height), ctypes.byref(border), ctypes.byref(depth))
        child = ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                       ctypes.byref(child))
        return x.value, y.value, width.value, height.value

    def close(self):
        self.x11.XCloseDisplay(self.display)


class PresentingTest(SessionTest):
    folder_prefix = "vimbra-e2e-presenting-"

    def client_colour(self, player, window):
        x, y, width, height = player.geometry(window)
        return player.screenshot().pixel(x + width // 2, y + height // 2)

    def shows(self, player, window, colour, what):
        wait_for(what, lambda: near(self.client_colour(player, window), colour))

    def test_lines_passed_over_are_said_once_while_the_show_plays(self):
        player = self.play(self.script("Holiday\nDSC_0001.JPG\nred.jpg, 30\nsong.mp3\ngreen.bmp, 30\n"))
        window = player.window_titled("red.jpg")
        player.press(window, "space")
        player.window_titled("green.bmp")
        player.press(window, "Home")
        player.window_titled("red.jpg")
        player.press(window, "space")
        player.window_titled("green.bmp")
        player.press(window, "q")
        status, _, err = player.wait()
        self.assertEqual((status, err.splitlines()), (0, [
            'vimbra: line 2: "DSC_0001.JPG" is passed over: only lines ending in jpg, bmp or gif are pictures: '
            "rename it to end in jpg",
            'vimbra: line 4: "song.mp3" is passed over: only lines ending in wav or mid are sounds: '
            "convert it to WAVE"]))

    def test_a_picture_given_as_the_script_is_refused_before_any_window(self):
        script = os.path.join(FIXTURES, "red.jpg")
        player = self.play(script)
        status, _, err = player.wait()
        self.assertEqual((status, err), (2, f'vimbra: "{script}" is not a text file (it holds NUL bytes): '
                                            "a script names one picture or sound per line\n"))

    def test_a_script_that_cannot_be_opened_is_named_with_where_it_was_looked_for(self):
        here = os.path.realpath(FIXTURES)
        cases = [("missing.txt", f'script "missing.txt": 53: File not found (looked in {here})'),
                 ("nowhere/show.txt", f'script "nowhere/show.txt": 76: Path not found (looked in {here})')]
        for argument, said in cases:
            player = self.play(argument)
            box = player.window_titled("Vimbra")
            self.assertEqual(player.windows(), [box], "the box alone")
            player.dismiss_box()
            status, _, err = player.wait()
            self.assertEqual((status, err), (2, f"vimbra: {said}\n"), argument)

    def test_a_picture_larger_than_the_screen_is_told_once(self):
        player = self.play(self.script("photo.jpg, 1\nred.jpg, 1\npanorama.jpg, 1\n"))
        player.window_titled("Vimbra", timeout=60)
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual((status, err.splitlines()), (0, [
            'vimbra: line 1: "photo.jpg" is 1600x1200, larger than the screen (1920x1080): only its top left part '
            "shows; F11 or maximizing the window shows it whole",
            "vimbra: 62: Input past end of file"]))
        # The checker says so too, of the largest screen, when a display is at hand.
        done = subprocess.run([VIMBRA, "--check", "--verbose", self.script("photo.jpg\nred.jpg\n", name="c.txt")],
                              env=self.session.env(), cwd=FIXTURES, capture_output=True, text=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr.splitlines()), (0, [
            'vimbra: line 1: info: "photo.jpg" is a 1600x1200 JPEG, larger than the largest screen (1920x1080): '
            "the normal window shows its top left part; F11 or maximizing shows it whole",
            'vimbra: line 2: info: "red.jpg" is a 320x200 JPEG',
            "vimbra: 2 pictures, 0 sounds, 10 s; plays to the end"]))
        # Maximized, every picture shows whole: nothing to tell.
        player = self.play("--maximized", self.script("photo.jpg, 1\n", name="maximized.txt"))
        player.window_titled("Vimbra", timeout=60)
        player.dismiss_box()
        self.assertEqual(player.wait()[2], "vimbra: 62: Input past end of file\n")

    def test_names_are_found_beside_the_script_when_the_working_folder_has_none(self):
        beside = os.path.join(self.folder, "show")
        os.mkdir(beside)
        shutil.copy(os.path.join(FIXTURES, "green.bmp"), os.path.join(beside, "beside.bmp"))
        # Started from the fixtures: red.jpg is found there, beside.bmp beside the script.
        player = self.play(self.script("red.jpg, 30\nbeside.bmp, 30\ngone.jpg\n", name="show/show.txt"))
        window = player.window_titled("red.jpg")
        player.press(window, "space")
        player.window_titled("beside.bmp")
        self.assertEqual(player.geometry(window)[2:], (200, 300))
        self.shows(player, window, GREEN, "the picture beside the script")
        player.press(window, "space")
        player.window_titled("Vimbra")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual((status, err), (1, 'vimbra: line 3: "gone.jpg": 53: File not found '
                                            f"(looked in {os.path.realpath(FIXTURES)} and {os.path.realpath(beside)})\n"))

    def test_a_name_that_is_not_utf8_suggests_saving_the_script_as_utf8(self):
        path = os.path.join(self.folder, "windows.txt")
        with open(path, "wb") as out:
            out.write(b"Geb\xfcrtstag.jpg\r\n")  # Windows-1252, as Notepad once saved
        player = self.play(path)
        player.window_titled("Vimbra")
        player.dismiss_box()
        err = player.wait()[2]
        self.assertIn("53: File not found", err)
        self.assertTrue(err.rstrip().endswith("; the name is not UTF-8: save the script as UTF-8 text"), err)

    def test_blank_keys_cover_the_screen_until_pressed_again_while_the_show_goes_on(self):
        player = self.play(self.script("red.jpg, 30\ngreen.bmp, 30\nred.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        self.shows(player, window, RED, "red.jpg")
        player.press(window, "b")
        self.shows(player, window, BLACK, "the screen blanked black")
        # The show goes on beneath: next picture, still black.
        player.press(window, "space")
        player.window_titled("green.bmp")
        self.assertTrue(near(self.client_colour(player, window), BLACK), "the blank stays over a new picture")
        player.press(window, "period")
        self.shows(player, window, GREEN, "the picture back")
        player.press(window, "w")
        self.shows(player, window, WHITE, "the screen blanked white")
        self.keep(player.screenshot(), "white.png")
        player.press(window, "comma")
        self.shows(player, window, GREEN, "the picture back from white")
        self.assertIsNone(player.process.poll())

    def test_home_goes_back_to_the_first_picture(self):
        player = self.play(self.script("chime.wav\nred.jpg, 30\ngreen.bmp, 30\nnotes\nblue.gif, 30\n"))
        window = player.window_titled("red.jpg")
        player.press(window, "space")
        player.window_titled("green.bmp")
        player.press(window, "space")
        player.window_titled("blue.gif")
        player.press(window, "Home")
        player.window_titled("red.jpg")
        player.press(window, "space")
        player.window_titled("green.bmp")

    def test_pause_holds_the_sound_and_resumes_it_where_it_was(self):
        # Four seconds of a steady tone.
        tone = os.path.join(self.folder, "tone.wav")
        with wave.open(tone, "wb") as out:
            out.setnchannels(1)
            out.setsampwidth(2)
            out.setframerate(22050)
            out.writeframes(b"".join(struct.pack("<h", 8000 if (i // 25) % 2 else -8000) for i in range(22050 * 4)))
        player = self.play(self.script(f"{tone}\nred.jpg, 30\n"))
        window = player.window_titled("red.jpg")

        def levels():
            return audio_levels(player.audio_file) if os.path.exists(player.audio_file) else []
        wait_for("the tone", lambda: any(level > 1000 for level in levels()))
        player.press(window, "p")

        def silent_for_a_second():
            heard = levels()
            start = next(i for i, level in enumerate(heard) if level > 1000)
            quiet = heard[start:]
            return len(quiet) > 20 and all(level < 50 for level in quiet[-20:])
        # Paused early: the tone falls silent long before its four seconds are up.
        wait_for("a second of silence", silent_for_a_second, timeout=3)
        player.press(window, "p")
        paused_at = len(levels())
        wait_for("the tone to go on", lambda: any(level > 1000 for level in levels()[paused_at:]))
        wait_for("the tone to end", lambda: all(level < 50 for level in levels()[-10:]) and len(levels()) > paused_at + 10)
        heard = levels()
        loud = sum(1 for level in heard if level > 1000)
        self.assertGreater(loud * 0.05, 3.0, "the whole tone, in two parts")

    def test_a_growing_window_shows_no_white_where_it_has_grown(self):
        # Openbox grows its frame first, in its theme's colour; the window's
        # own area, once it has its new size, is black until the picture comes.
        player = self.play(self.script("tiny.bmp, 1\nphoto.jpg, 30\n"))
        window = player.window_titled("tiny.bmp")
        pixels = Pixels(self.session.display)
        self.addCleanup(pixels.close)
        white_in_window = []
        end = time.monotonic() + 30
        while time.monotonic() < end:
            before = pixels.area(window)
            rows = [(y, pixels.row(0, y, 1920, 16)) for y in (300, 700)]
            after = pixels.area(window)
            if before == after:
                x, y0, width, height = after
                white_in_window += [(px * 16, y) for y, row in rows for px, colour in enumerate(row)
                                    if x <= px * 16 < x + width and y0 <= y < y0 + height and min(colour) > 240]
            if after[2] == 1600 and any(near(colour, (137, 175, 240), 60) for _, row in rows for colour in row):
                break  # the photo's sky shows
        else:
            self.fail("the photo never showed")
        self.assertEqual(white_in_window, [])

    def test_standard_error_has_the_players_own_lines_only(self):
        # A PNG named .jpg with an ICC profile the PNG library finds too short.
        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
               + chunk(b"iCCP", b"bad\0\0" + zlib.compress(b"\0" * 200))
               + chunk(b"IDAT", zlib.compress(b"\0" + b"\xff\0\0" * 2 + b"\0" + b"\xff\0\0" * 2))
               + chunk(b"IEND", b""))
        path = os.path.join(self.folder, "profile.jpg")
        with open(path, "wb") as out:
            out.write(png)
        player = self.play(self.script(f"{path}, 1\n"))
        player.window_titled("Vimbra")
        player.dismiss_box()
        self.assertEqual(player.wait()[:3:2], (0, "vimbra: 62: Input past end of file\n"))


class OnTheSecondOfTwoMonitors(SessionTest):
    folder_prefix = "vimbra-e2e-presenting-"
    monitors = 2

    def test_the_frame_stays_on_the_screen_asked_for(self):
        second = self.session.monitors()[1]
        player = self.play("--screen", "1", self.script("red.jpg, 30\n"))
        window = player.window_titled("red.jpg")
        pixels = Pixels(self.session.display)
        self.addCleanup(pixels.close)
        frame = int(self.session.x("xwininfo", "-children", "-id", str(window)).split("Parent window id: ")[1]
                    .split()[0], 16)

        def frame_on_screen():
            x, y, width, height = pixels.area(frame)
            client = player.geometry(window)
            return (x >= second[0] and y >= second[1] and client[1] > y) and (x, y, client)
        x, y, client = wait_for("the frame, title bar included, on the second monitor", frame_on_screen)
        self.assertEqual((x, y), second[:2])
        self.keep(player.screenshot(), "second-monitor.png")

"""The built player fed what people and other programs write: scripts from
other systems, pictures cut short or lying about their size, sounds that are
not sounds, names holding anything a file system allows. Whatever it is fed,
it plays the show or ends it with a clear failure, and never crashes, hangs
or writes a file.

Every case makes its own media in a scratch folder, from a few bytes or from
the fixtures, and starts the player there, so that names in the script are
found from the working folder as a person's would be."""

import os
import re
import struct
import subprocess
import tempfile
import threading
import unittest
from collections import namedtuple

from xsession import DEADLINE, VIMBRA, Player, SessionTest, wait_for

FIXTURES = os.environ.get("VIMBRA_FIXTURES", os.path.join(os.path.dirname(__file__), "../../build/tests/fixtures"))

DESCRIPTIONS = {
    6: "Overflow", 7: "Out of memory", 52: "Bad file name or number", 53: "File not found",
    62: "Input past end of file", 75: "Path/File access error", 380: "Invalid property value",
    481: "Invalid picture",
}


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as source:
        return source.read()


# What a case's folder holds besides bytes.
class Folder:
    pass


class Fifo:
    pass


Link = namedtuple("Link", "target")

# The expected end of a show: the failure number, the exit status, and, when
# a picture is shown first, the title it is shown under and the window's
# client size. 62 at exit status 0 is a show played to its end.
Ends = namedtuple("Ends", "number status title size", defaults=(None, None))


def plays(title, size):
    return Ends(62, 0, title, size)


def cut_before_the_scan(jpeg):
    """The JPEG up to its start-of-scan marker: every table, no pixels."""
    return jpeg[:jpeg.index(b"\xff\xda")]


def bmp_claiming(width, height):
    return (b"BM" + struct.pack("<IHHI", 54, 0, 0, 54)
            + struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, 0, 2835, 2835, 0, 0))


class HostileInputTest(SessionTest):
    folder_prefix = "vimbra-hostile-"

    def make(self, media):
        """Puts the named media (name: bytes, Folder, Fifo or Link) into a fresh folder of the case."""
        folder = os.fsencode(tempfile.mkdtemp(dir=self.folder))
        for name, content in media.items():
            path = os.path.join(folder, os.fsencode(name))
            if content is Folder:
                os.mkdir(path)
            elif content is Fifo:
                os.mkfifo(path)
            elif isinstance(content, Link):
                os.symlink(content.target, path)
            else:
                with open(path, "wb") as out:
                    out.write(content)
        return folder

    def play(self, arguments, folder, **options):
        player = Player(self.session, arguments, folder, **options)
        self.addCleanup(player.close)
        return player

    def window(self, player, pattern, timeout=DEADLINE):
        """The player's window titled `pattern`; fails at once when the player has ended."""
        def find():
            if player.process.poll() is not None:
                status, _, err = player.wait()
                raise AssertionError(f"the player ended with {status} before a window titled {pattern!r}: {err}")
            for window in player.windows():
                if re.fullmatch(pattern, player.title(window)):
                    return window
            return None
        return wait_for(f"a window titled {pattern!r}", find, timeout)

    def expect_show(self, player, ends, stderr=()):
        """Follows the show to its box, dismisses it and checks the end."""
        if ends.title is not None:
            window = self.window(player, ends.title)
            if ends.size is not None:
                wait_for(f"the window to take {ends.size}", lambda: player.geometry(window)[2:] == ends.size)
        self.window(player, "Vimbra")
        player.dismiss_box()
        status, _, err = player.wait()
        self.assertEqual(status, ends.status, err)
        # The end of the script and a start-up failure as they stand; any
        # other failure after the line it met.
        # A script that cannot be opened is named.
        place = ("" if ends.number == 62 else r"script \".*\": " if ends.status == 2
                 else r"line \d+: (\".*\": )?")
        self.assertRegex(err, rf"(?m)^vimbra: {place}{ends.number}: {re.escape(DESCRIPTIONS[ends.number])}"
                              r"( \(looked in .*\))?$")
        for line in stderr:
            self.assertIn(line, err)
        return err

    def run_show(self, script, media=None, ends=None, stderr=()):
        folder = self.make({"show.txt": script, **(media or {})})
        return self.expect_show(self.play(["show.txt"], folder), ends, stderr)

    def test_names_reach_the_file_system_byte_for_byte(self):
        wide = fixture("wide.jpg")
        cases = [
            # name in the script, the file's content, the title and size it shows with
            ("my red picture.jpg", fixture("red.jpg"), "my red picture.jpg", (320, 200)),
            ("-green.bmp", fixture("green.bmp"), "-green.bmp", (200, 300)),
            ("a; b $(touch pwned) `touch pwned` | c & d > e.gif", fixture("blue.gif"),
             re.escape("a; b $(touch pwned) `touch pwned` | c & d > e.gif"), (160, 120)),
            ("back\\slash 'single' \"double\".jpg", wide, re.escape("back\\slash 'single' \"double\".jpg"), (400, 100)),
            ("*.jpg", wide, re.escape("*.jpg"), (400, 100)),
            ("tab\there.bmp", fixture("tall.bmp"), "tab\there.bmp", (100, 400)),
            ("café 日本 ☃.bmp", fixture("tall.bmp"), "café 日本 ☃.bmp", (100, 400)),
            # Not at the very start of the script: FF FE there is UTF-16's byte order mark.
            (b"\xe9 latin-1 \xff\xfe.gif", fixture("blue.gif"), ".* latin-1 .*\\.gif", (160, 120)),
            ("a" * 251 + ".jpg", fixture("red.jpg"), "a+\\.jpg", (320, 200)),
        ]
        for name, content, title, size in cases:
            with self.subTest(name=name):
                raw = os.fsencode(name) if isinstance(name, str) else name
                # Decoys: what splitting at blanks, a glob or a lossy decoding would open instead.
                media = {raw: content, "red.jpg": fixture("text.jpg")}
                if isinstance(name, bytes):
                    media[name.decode(errors="replace").encode()] = fixture("text.jpg")
                folder = self.make({"show.txt": raw + b", 1\n", **media})
                self.expect_show(self.play(["show.txt"], folder), plays(title, size))
                self.assertEqual(sorted(os.listdir(folder)), sorted([b"show.txt", *map(os.fsencode, media)]),
                                 "the player made or removed a file")

    def test_script_names_reach_the_file_system_byte_for_byte(self):
        for name in ("-show.txt", "my show; $(touch pwned) `id` | *.txt", "café ☃.txt", b"\xff\xfe.txt"):
            with self.subTest(name=name):
                folder = self.make({name: b"red.jpg, 1\n", "red.jpg": fixture("red.jpg")})
                # "--" ends the options, so that a name with a leading dash is a script.
                self.expect_show(self.play(["--", name], folder), plays("red.jpg", (320, 200)))
                self.assertEqual(len(os.listdir(folder)), 2, "the player made or removed a file")

    def test_a_script_named_like_an_option_is_a_usage_error(self):
        folder = self.make({"-show.txt": b"red.jpg, 1\n"})
        done = subprocess.run([VIMBRA, "-show.txt"], cwd=folder, env=self.session.env(), capture_output=True,
                              text=True, timeout=DEADLINE)
        self.assertEqual(done.returncode, 2)
        self.assertIn("Usage: vimbra", done.stderr)

    def test_hostile_scripts(self):
        red = {"red.jpg": fixture("red.jpg")}
        past_first_block = b"notes\n" * 12000
        cases = [
            # Past the first block, which a script that is not text is known
            # by (a show refuses one with NUL bytes there, as the checker does).
            ("NUL bytes in a line that is passed over", past_first_block + b"\0\0notes\0\0\r\nred.jpg, 1\n", red,
             plays("red.jpg", (320, 200))),
            ("a NUL byte in a picture's name", past_first_block + b"red.jpg\0.jpg, 1\n", red, Ends(52, 1)),
            ("invalid UTF-8 and old Mac line ends", b"\xc0\x80\xff\xfe notes\rred.jpg, 1\r", red,
             plays("red.jpg", (320, 200))),
            ("UTF-16 from a Windows editor", "\ufeffnotes \U0001F600\r\nred.jpg, 1\r\n".encode("utf-16-le"), red,
             plays("red.jpg", (320, 200))),
            ("UTF-16 in big-endian order", "\ufeffred.jpg, 1\n".encode("utf-16-be"), red, plays("red.jpg", (320, 200))),
            ("an unpaired surrogate in UTF-16", b"\xff\xfe\x00\xd8\n\x00" + "red.jpg, 1\n".encode("utf-16-le"), red,
             plays("red.jpg", (320, 200))),
            ("the first comma at position 40000", b"x" * 39999 + b", 1\nred.jpg, 1\n", red, Ends(6, 1)),
            ("a hold time of a thousand digits", b"red.jpg, " + b"9" * 1000 + b"\n", red, Ends(6, 1)),
        ]
        for what, script, media, ends in cases:
            with self.subTest(what):
                self.run_show(script, media, ends)

    def test_an_empty_folder_given_as_the_script_ends_as_an_empty_script(self):
        folder = self.make({"show.txt": Folder})
        self.expect_show(self.play(["show.txt"], folder), Ends(62, 0))

    def test_hostile_pictures(self):
        red = fixture("red.jpg")
        cases = [
            ("a JPEG cut in half shows what it holds", {"cut.jpg": red[:len(red) // 2]},
             plays("cut.jpg", (320, 200))),
            ("a JPEG cut before its pixels", {"cut.jpg": cut_before_the_scan(red)}, Ends(481, 1, "cut.jpg")),
            ("a JPEG of two bytes", {"cut.jpg": red[:2]}, Ends(481, 1, "cut.jpg")),
            ("a BMP claiming 65535 by 65535 pixels", {"huge.bmp": fixture("huge.bmp")}, Ends(7, 1, "huge.bmp")),
            ("a GIF claiming 65535 by 65535 pixels", {"huge.gif": fixture("huge.gif")}, Ends(7, 1, "huge.gif")),
            ("a BMP of 0 by 0 pixels", {"none.bmp": bmp_claiming(0, 0)}, Ends(481, 1, "none.bmp")),
            # X11 measures windows in 16 bits: wider than 32767 pixels it would be cut.
            ("a BMP wider than a window can be", {"wide.bmp": bmp_claiming(33000, 10) + bytes(99000 * 10)},
             Ends(380, 1, "wide.bmp")),
            ("an empty file", {"empty.gif": b""}, Ends(481, 1, "empty.gif")),
            ("text named as a picture", {"text.jpg": fixture("text.jpg")}, Ends(481, 1, "text.jpg")),
            ("a picture that is a folder", {"album.jpg": Folder}, Ends(75, 1, "album.jpg")),
            ("a picture that is a FIFO nobody writes to", {"pipe.jpg": Fifo}, Ends(75, 1, "pipe.jpg")),
            ("a picture that is endless zeros", {"zero.jpg": Link("/dev/zero")}, Ends(75, 1, "zero.jpg")),
            ("a name longer than a file system allows", {}, Ends(75, 1, "a+\\.jpg")),
        ]
        for what, media, ends in cases:
            with self.subTest(what):
                name = next(iter(media), "a" * 300 + ".jpg")
                self.run_show(f"{name}, 1\n".encode(), media, ends)

    def test_unplayable_sounds_are_said_and_the_show_goes_on(self):
        media = {
            "bad.wav": b"RIFF\x24\0\0\0WAVEfmt \x10\0\0\0" + b"\xa5" * 40,
            "text.wav": b"this is not a wave sound\n" * 4,
            "folder.wav": Folder,
            "garbage.mid": b"MThd\0\0\0\x06" + bytes(range(256)),
            "text.mid": b"this is not a MIDI file\n" * 4,
            "red.jpg": fixture("red.jpg"),
        }
        script = b"bad.wav\ntext.wav\nfolder.wav\nmissing.wav\ngarbage.mid\ntext.mid\nmissing.mid\nred.jpg, 1\n"
        self.run_show(script, media, plays("red.jpg", (320, 200)), stderr=[
            f'vimbra: line {line}: "{name}": ' for line, name in ((1, "bad.wav"), (2, "text.wav"), (3, "folder.wav"),
                                                                 (4, "missing.wav"), (6, "text.mid"),
                                                                 (7, "missing.mid"))] + [
            'vimbra: line 2: "text.wav": not a wave sound; the show goes on without this sound',
            'vimbra: line 3: "folder.wav": 75: Path/File access error; the show goes on without this sound',
            'vimbra: line 6: "text.mid": not a MIDI file; the show goes on without this sound'])

    def test_a_midi_file_that_is_a_folder_is_said_and_the_show_goes_on(self):
        self.run_show(b"folder.mid\nred.jpg, 1\n", {"folder.mid": Folder, "red.jpg": fixture("red.jpg")},
                      plays("red.jpg", (320, 200)), stderr=['vimbra: line 1: "folder.mid": 75: '])

    def test_a_sound_that_is_a_fifo_is_said_and_the_show_goes_on(self):
        folder = self.make({"show.txt": b"pipe.wav\nred.jpg, 1\n", "pipe.wav": Fifo, "red.jpg": fixture("red.jpg")})
        player = self.play(["show.txt"], folder)
        self.window(player, "red.jpg", timeout=10)
        self.expect_show(player, plays("red.jpg", (320, 200)), stderr=['vimbra: line 1: "pipe.wav": 75: '])

    def test_a_200_mb_line_without_a_comma_is_passed_over(self):
        folder = self.make({"red.jpg": fixture("red.jpg")})
        script = os.path.join(folder, b"big.txt")
        with open(script, "wb") as out:
            chunk = b"x" * (1 << 20)
            for _ in range(200):
                out.write(chunk)
            out.write(b"\nred.jpg, 1\n")
        self.expect_show(self.play(["big.txt"], folder), plays("red.jpg", (320, 200)))

    def test_the_script_may_be_a_pipe(self):
        folder = self.make({"red.jpg": fixture("red.jpg")})
        # As `vimbra <(...)` passes it: /dev/fd/N of a pipe whose writer may be gone.
        read_end, write_end = os.pipe()
        os.write(write_end, b"notes\nred.jpg, 1\n")
        os.close(write_end)
        player = self.play([f"/dev/fd/{read_end}"], folder, pass_fds=(read_end,))
        os.close(read_end)
        self.expect_show(player, plays("red.jpg", (320, 200)))

        # A named FIFO is waited on until its writer comes.
        folder = self.make({"red.jpg": fixture("red.jpg"), "show.fifo": Fifo})
        player = self.play(["show.fifo"], folder)
        def write():
            with open(os.path.join(folder, b"show.fifo"), "wb") as fifo:
                fifo.write(b"red.jpg, 1\n")
        writer = threading.Thread(target=write, daemon=True)
        writer.start()
        self.expect_show(player, plays("red.jpg", (320, 200)))
        writer.join(DEADLINE)

    def test_closing_the_window_while_a_long_step_runs_ends_the_show(self):
        # Millions of lines that are passed over: one step reads them all.
        folder = self.make({"long.txt": b"notes\n" * 20_000_000})
        player = self.play(["long.txt"], folder)
        window = self.window(player, "Form1")
        self.session.x("xdotool", "windowactivate", "--sync", str(window))
        self.session.key("alt+F4")
        status, _, err = player.wait(timeout=120)
        self.assertIn(status, (0, 1), err)

    def test_closing_the_box_instead_of_pressing_ok_ends_the_show(self):
        for script, status in ((b"red.jpg, 1\n", 0), (None, 2)):  # none: a start-up failure's box
            with self.subTest(status=status):
                folder = self.make({"red.jpg": fixture("red.jpg"), **({"show.txt": script} if script else {})})
                player = self.play(["show.txt"], folder)
                box = self.window(player, "Vimbra")
                self.session.x("xdotool", "windowactivate", "--sync", str(box))
                self.session.key("alt+F4")
                self.assertEqual(player.wait()[0], status)

    def test_a_whole_show_writes_nothing(self):
        work = self.make({
            "show.txt": b"chime.wav\nred.jpg, 1\ntune.mid\nbad.wav\ngreen.bmp, 1\nmissing.gif\n",
            "chime.wav": fixture("chime.wav"), "tune.mid": fixture("tune.mid"), "bad.wav": b"RIFF",
            "red.jpg": fixture("red.jpg"), "green.bmp": fixture("green.bmp"),
        })
        home = os.fsencode(tempfile.mkdtemp(dir=self.folder))
        runtime = tempfile.mkdtemp(dir=self.folder)  # Qt may keep its sockets here: not watched
        os.chmod(runtime, 0o700)
        env = {"HOME": os.fsdecode(home), "XDG_RUNTIME_DIR": runtime,
               **{f"XDG_{kind}_HOME": os.fsdecode(os.path.join(home, kind.lower().encode()))
                  for kind in ("CONFIG", "CACHE", "DATA", "STATE")}}

        def snapshot():
            seen = {}
            for top in (work, home):
                for root, folders, files in os.walk(top):
                    for name in [b"."] + folders + files:
                        info = os.lstat(os.path.join(root, name))
                        seen[os.path.join(root, name)] = (info.st_mode, info.st_size, info.st_mtime_ns)
            return seen

        before = snapshot()
        player = self.play(["show.txt"], work, env=env)
        self.expect_show(player, Ends(53, 1, "missing.gif"))
        after = snapshot()
        self.assertEqual(after, before)


if __name__ == "__main__":
    unittest.main()

"""vimbra --check as a person runs it in a terminal: no display, rows on
standard output, problems on standard error, and the exit status."""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest

from xsession import VIMBRA

FIXTURES = os.environ.get("VIMBRA_FIXTURES", os.path.join(os.path.dirname(__file__), "../../build/tests/fixtures"))
DEMO = os.path.join(os.path.dirname(__file__), "../../demo")
# A whole picture in 35 bytes: 1 by 1 pixel, GIF, whatever its name says.
TINY_GIF = bytes.fromhex("4749463839610100010080000000000000ffffff2c00000000010001000002024401003b")


def check(*arguments, cwd=None):
    env = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8"}  # no DISPLAY: none is needed
    done = subprocess.run([VIMBRA, "--check", *arguments], env=env, cwd=cwd, capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode(errors="surrogateescape"), done.stderr.decode(errors="replace")


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vimbra-check-")

    def write(self, content, name="show.txt"):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as out:
            out.write(content)
        return path

    def media(self, *names):
        """Puts small media of these names in the folder and returns it, so the
        checker finds what the script names."""
        for name in names:
            ending = os.fsencode(name)[-3:]
            if ending in (b"wav", b"mid"):
                shutil.copyfile(os.path.join(FIXTURES, "chime.wav" if ending == b"wav" else "tune.mid"),
                                os.path.join(os.fsencode(self.folder), os.fsencode(name)))
                continue
            with open(os.path.join(os.fsencode(self.folder), os.fsencode(name)), "wb") as out:
                out.write(TINY_GIF if ending in (b"jpg", b"bmp", b"gif") else b"")
        return self.folder

    def test_lists_every_line_whatever_its_line_ends(self):
        path = self.write(b"title.bmp, 3\r\nchime.wav\nmy tune.mid, 2.5\r  notes\r\n\r\nA.JPG,1 0\nlast.gif,")
        status, out, err = check(path, cwd=self.media("title.bmp", "chime.wav", "my tune.mid", "last.gif"))
        self.assertEqual((status, err.splitlines()), (0, [
            'vimbra: line 6: warning: "A.JPG" is passed over: only lines ending in jpg, bmp or gif are pictures: '
            "rename it to end in jpg",
            "vimbra: 2 pictures, 2 sounds, 3 s; stays at line 7 until the window is closed"]))
        self.assertEqual(out.splitlines(), [
            "1\tpicture\t3\ttitle.bmp",
            "2\twave\t5\tchime.wav",
            "3\tmidi\t2\tmy tune.mid",
            "4\tother\t5\tnotes",
            "5\tother\t5\t",
            "6\tother\t10\tA.JPG",
            "7\tpicture\t0\tlast.gif",
        ])

    def test_names_keep_their_bytes(self):
        status, out, _ = check(self.write(b"caf\xc3\xa9.jpg\n\xff\xfe.bmp, 1\n"),
                               cwd=self.media(b"caf\xc3\xa9.jpg", b"\xff\xfe.bmp"))
        self.assertEqual(status, 0)
        self.assertEqual(out.encode(errors="surrogateescape"), b"1\tpicture\t5\tcaf\xc3\xa9.jpg\n2\tpicture\t1\t\xff\xfe.bmp\n")

    def test_stops_at_the_first_line_that_fails_to_parse(self):
        status, out, err = check(self.write(b"a.jpg, 2\nb.jpg, 40000\nc.jpg\n"), cwd=self.media("a.jpg"))
        self.assertEqual(status, 1)
        self.assertEqual(out, "1\tpicture\t2\ta.jpg\n2\tpicture\t40000\tb.jpg\n", "the line with its row")
        self.assertEqual(err, "vimbra: line 2: 6: Overflow\nvimbra: 1 picture, 0 sounds, 2 s; ends at line 2 with 6: Overflow\n")

    def test_the_summary_says_what_loop_and_keep_going_change(self):
        """Each row: the options, the script, the exit status and the summary's
        end after the counts."""
        cwd = self.media("a.jpg", "b.gif")
        fine = b"a.jpg, 2\nb.gif, 3\n"
        broken = b"a.jpg, 2\nmissing.jpg\nb.gif, 40000\nb.gif, 3\n"
        all_broken = b"gone.jpg\nchime.wav\nb.gif, 99\n"
        cases = [
            ([], fine, 0, "2 pictures, 0 sounds, 5 s; plays to the end"),
            (["--loop"], fine, 0, "2 pictures, 0 sounds, 5 s; plays to the end, then starts over, round after round "
                                  "(--loop)"),
            (["--keep-going"], fine, 0, "2 pictures, 0 sounds, 5 s; plays to the end; --keep-going changes nothing"),
            # A hold of 0 waits for a key: what follows it plays, and so does the next round.
            (["--loop"], b"a.jpg, 0\nb.gif\n", 0,
             "2 pictures (1 held for a key), 0 sounds, 5 s; plays to the end, then starts over, round after round "
             "(--loop)"),
            (["--loop"], b"chime.wav\n", 0, "0 pictures, 0 sounds, 0 s; plays to the end; --loop changes nothing"),
            ([], broken, 1, "1 picture, 0 sounds, 2 s; ends at line 2 with 53: File not found"),
            (["--keep-going", "--loop"], broken, 0,
             "2 pictures, 0 sounds, 5 s; plays to the end, then starts over, round after round (--loop); "
             "passes over 2 picture lines that fail (--keep-going)"),
            (["--keep-going"], b"a.jpg, 0\nmissing.jpg\n", 0,
             "1 picture (1 held for a key), 0 sounds, 0 s; plays to the end; passes over 1 picture line that fails "
             "(--keep-going)"),
            (["--loop", "--keep-going"], all_broken, 1,
             "0 pictures, 0 sounds, 0 s; ends at line 3 with 6: Overflow; --loop changes nothing; "
             "passes over 2 picture lines that fail (--keep-going)"),
            (["--fade", "500"], fine, 0, "2 pictures, 0 sounds, 5 s; plays to the end; each picture after the first "
                                         "fades in from the one before over 500 ms of its own hold (--fade)"),
            # The first picture has none before it; a hold of 0 waits for a key.
            (["--loop", "--fade=2500"], b"a.jpg, 2\nb.gif, 2\nb.gif, 3\nb.gif, 0\nb.gif, 1\n", 0,
             "5 pictures (1 held for a key), 0 sounds, 8 s; plays to the end, then starts over, round after round "
             "(--loop); each picture after the first fades in from the one before over 2500 ms of its own hold "
             "(--fade), 2 pictures held less than that never show whole"),
        ]
        for options, script, status, summary in cases:
            with self.subTest(options=options, script=script):
                got_status, _, err = check(*options, self.write(script), cwd=cwd)
                self.assertEqual((got_status, err.splitlines()[-1]), (status, "vimbra: " + summary))
        # A line passed over is said as without the option, and the lines after it are listed.
        _, out, err = check("--keep-going", self.write(broken), cwd=cwd)
        self.assertEqual(out.splitlines()[-1], "4\tpicture\t3\tb.gif")
        self.assertIn("vimbra: line 3: 6: Overflow", err.splitlines())

    def test_a_script_that_cannot_be_opened_is_a_start_up_failure(self):
        here = os.path.realpath(self.folder)
        cases = [(os.path.join(self.folder, "missing.txt"),
                  f'script "{self.folder}/missing.txt": 53: File not found'),
                 ("missing.txt", f'script "missing.txt": 53: File not found (looked in {here})'),
                 (os.path.join(self.folder, "no", "show.txt"), f'script "{self.folder}/no/show.txt": 76: Path not found'),
                 ('""', "52: Bad file name or number")]
        for argument, message in cases:
            status, out, err = check(argument, cwd=self.folder)
            self.assertEqual((status, out, err), (2, "", f"vimbra: {message}\n"), argument)

    def test_quotes_around_the_path_are_dropped_and_an_empty_script_is_fine(self):
        path = self.write(b"", name="empty show.txt")
        self.assertEqual(check(f'"{path}"'), (0, "", "vimbra: 0 pictures, 0 sounds, 0 s; plays to the end\n"))

    def test_reads_a_pipe(self):
        read_end, write_end = os.pipe()
        os.write(write_end, b"a.gif\n")
        os.close(write_end)
        env = {"PATH": os.environ["PATH"]}
        done = subprocess.run([VIMBRA, "--check", f"/dev/fd/{read_end}"], env=env, pass_fds=(read_end,),
                              capture_output=True, timeout=60, cwd=self.media("a.gif"))
        os.close(read_end)
        self.assertEqual((done.returncode, done.stdout), (0, b"1\tpicture\t5\ta.gif\n"))

    def test_names_are_printed_with_their_control_characters_escaped(self):
        # Escape sequences that would retitle or clear a terminal; C1 controls
        # in UTF-8 and as lone bytes; a tab that would pass for blanks.
        script = self.write(b"\x1b]0;owned\x07.jpg\nnotes\x9b2J\na\xc2\x9bb\tc \\ caf\xc3\xa9\n\x7f.gif\x1b[2J, 1\n")
        status, out, err = check(script, cwd=self.folder)
        self.assertEqual(status, 1)
        self.assertEqual(out.splitlines(), [
            "1\tpicture\t5\t\\x1b]0;owned\\x07.jpg",
            "2\tother\t5\tnotes\\x9b2J",
            "3\tother\t5\ta\\xc2\\x9bb\\x09c \\ caf\u00e9",
            "4\tother\t1\t\\x7f.gif\\x1b[2J",
        ])
        self.assertEqual(err.splitlines()[0], 'vimbra: line 1: "\\x1b]0;owned\\x07.jpg" cannot be opened: '
                                              f"53: File not found (looked in {os.path.realpath(self.folder)})")
        self.assertFalse({chr(c) for c in range(32)} - {"\t", "\n"} & set(out + err))

    def test_a_file_that_is_not_text_gives_no_rows_and_fails(self):
        picture = os.path.join(FIXTURES, "red.jpg")
        no_mark = self.write("red.jpg, 2\r\n".encode("utf-16-le"), name="utf16 without a mark.txt")
        for path in (picture, no_mark):
            self.assertEqual(check(path), (1, "", f'vimbra: "{path}" is not a text file (it holds NUL bytes): '
                                                  "a script names one picture or sound per line\n"))

    def test_a_utf16_script_is_read_as_its_utf8_twin(self):
        text = "Caf\u00e9 \U0001F600\r\nred.jpg, 2\r\n\u6771\u4eac.gif\r\ngone.wav\r\n"
        utf8 = check(self.write(text.encode()), cwd=FIXTURES)
        self.assertEqual(utf8[1].splitlines()[0], "1\tother\t5\tCaf\u00e9 \U0001F600")
        for encoding in ("utf-16-le", "utf-16-be"):
            encoded = "\ufeff".encode(encoding) + text.encode(encoding)
            self.assertEqual(check(self.write(encoded), cwd=FIXTURES), utf8, encoding)

    # What the checker finds in the lines: standard error, one line each.

    def findings(self, script, cwd=FIXTURES):
        status, out, err = check(self.write(script.encode()), cwd=cwd)
        return status, len(out.splitlines()), err.splitlines()

    def both_folders(self):
        """Where findings() looks for a relative name: the working folder, then the script's."""
        return f"{os.path.realpath(FIXTURES)} and {os.path.realpath(self.folder)}"

    def test_the_demo_show_plays_to_the_end_and_verbose_gives_each_pictures_header(self):
        self.assertEqual(check("show.txt", cwd=DEMO)[0::2], (0, "vimbra: 5 pictures, 3 sounds, 15 s; plays to the end\n"))
        status, out, err = check("--verbose", "show.txt", cwd=DEMO)
        self.assertEqual((status, len(out.splitlines())), (0, 9))
        self.assertEqual(err.splitlines(), [
            'vimbra: line 2: info: "title.bmp" is a 480x270 BMP',
            'vimbra: line 4: info: "lake.jpg" is a 800x533 JPEG',
            'vimbra: line 6: info: "shapes.gif" is a 400x300 GIF',
            'vimbra: line 7: info: "small.jpg" is a 240x160 JPEG',
            'vimbra: line 9: info: "the end.bmp" is a 480x270 BMP',
            "vimbra: 5 pictures, 3 sounds, 15 s; plays to the end",
        ])

    def test_verbose_gives_the_size_a_picture_is_shown_at(self):
        # red.jpg with an Exif orientation of 6: stored 320 by 200, shown turned a quarter.
        with open(os.path.join(FIXTURES, "red.jpg"), "rb") as source:
            jpeg = source.read()
        exif = b"Exif\0\0MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\0\0\0\0"
        with open(os.path.join(self.folder, "turned.jpg"), "wb") as out:
            out.write(jpeg[:2] + b"\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jpeg[2:])
        # The player decodes by content, and Qt reads PNG under any name.
        shutil.copy(os.path.join(os.path.dirname(__file__), "../../app/vimbra.png"),
                    os.path.join(self.folder, "saved as png.jpg"))
        # Three 1 by 1 frames: one without a delay (it counts as 0.1 s), one of
        # 0.05 s and one of 1.2 s. The delays are added from the blocks.
        image = b"\x2c\0\0\0\0\x01\0\x01\0\0\x02\x02\x44\x01\x00"
        with open(os.path.join(self.folder, "beats.gif"), "wb") as out:
            out.write(b"GIF89a\x01\x00\x01\x00\x00\x00\x00" + image
                      + b"".join(b"\x21\xf9\x04\x04" + struct.pack("<H", delay) + b"\0\0" + image
                                 for delay in (5, 120)) + b";")
        script = self.write(
            f"{FIXTURES}/red.jpg\n{FIXTURES}/green.bmp\n{FIXTURES}/blue.gif\nturned.jpg\nsaved as png.jpg\n"
            f"{FIXTURES}/frames.gif\n{FIXTURES}/cut.gif\nbeats.gif\n".encode())
        status, _, err = check("--verbose", script, cwd=self.folder)
        self.assertEqual(status, 0)
        self.assertEqual([line.split(": info: ")[-1] for line in err.splitlines()[:-1]], [
            f'"{FIXTURES}/red.jpg" is a 320x200 JPEG', f'"{FIXTURES}/green.bmp" is a 200x300 BMP',
            f'"{FIXTURES}/blue.gif" is a 160x120 GIF', '"turned.jpg" is a 200x320 JPEG',
            '"saved as png.jpg" is a 128x128 PNG',
            # Delays of 1, 20 and 30 hundredths; one of 1 counts as 10.
            f'"{FIXTURES}/frames.gif" is a 120x90 GIF, 3 frames, 0.6 s a loop',
            # Cut inside its third frame: the frames the player can show.
            f'"{FIXTURES}/cut.gif" is a 120x90 GIF, 2 frames, 0.2 s a loop',
            '"beats.gif" is a 1x1 GIF, 3 frames, 1.35 s a loop'])

    def test_each_thing_that_would_end_the_show_at_a_picture_line(self):
        os.mkdir(os.path.join(self.folder, "folder.bmp"))
        here = self.both_folders()
        cases = [
            ("missing.jpg, 1", f'"missing.jpg" cannot be opened: 53: File not found (looked in {here})'),
            ("nowhere/red.jpg", f'"nowhere/red.jpg" cannot be opened: 76: Path not found (looked in {here})'),
            (f"{self.folder}/gone.gif", f'"{self.folder}/gone.gif" cannot be opened: 53: File not found'),
            (f"{self.folder}/folder.bmp", f'"{self.folder}/folder.bmp" cannot be opened: 75: Path/File access error'),
            ("text.jpg", '"text.jpg" is not a JPEG, BMP, GIF or PNG picture: 481: Invalid picture'),
            ("huge.bmp", '"huge.bmp" is a 65535x65535 BMP, over 1 GiB decoded: 7: Out of memory'),
            ("huge.gif, 2", '"huge.gif" is a 65535x65535 GIF, over 1 GiB decoded: 7: Out of memory'),
            ("red.jpg, 32.6", "hold time 33 is over 32 seconds: 6: Overflow"),
            ("red.jpg, -1", "hold time -1 is negative: 380: Invalid property value"),
            ("red.jpg, -33", "hold time -33 is negative: 6: Overflow"),
        ]
        if os.geteuid() != 0:  # root reads any file
            locked = os.path.join(self.folder, "locked.gif")
            with open(locked, "wb") as out:
                out.write(TINY_GIF)
            os.chmod(locked, 0)
            cases.append((locked, f'"{locked}" cannot be opened: 70: Permission denied'))
        for line, finding in cases:
            status, rows, err = self.findings(f"blue.gif, 1\n{line}\ngreen.bmp\n")
            failure = finding.split(": ", 1)[1].split(" (looked in")[0]
            self.assertEqual((status, rows, err), (1, 3, [
                f"vimbra: line 2: {finding}",
                f"vimbra: 1 picture, 0 sounds, 1 s; ends at line 2 with {failure}",
            ]), line)

    def test_a_broken_script_gets_every_problem_said_and_the_first_ending_last(self):
        status, rows, err = self.findings(
            "Holiday\nred.jpg, 2\ngone.wav\nphoto.JPG\ntext.jpg\nblue.gif, 40\n"
            "tune.MID\nlake.jpeg\ngreen.bmp, 0\nred.jpg\n")
        self.assertEqual((status, rows), (1, 10))
        self.assertEqual(err, [
            'vimbra: line 3: warning: "gone.wav" cannot be opened: 53: File not found '
            f"(looked in {self.both_folders()}); the show goes on without this sound",
            'vimbra: line 4: warning: "photo.JPG" is passed over: only lines ending in jpg, bmp or gif are pictures: '
            "rename it to end in jpg",
            'vimbra: line 5: "text.jpg" is not a JPEG, BMP, GIF or PNG picture: 481: Invalid picture',
            "vimbra: line 6: hold time 40 is over 32 seconds: 6: Overflow",
            'vimbra: line 7: warning: "tune.MID" is passed over: only lines ending in wav or mid are sounds: '
            "rename it to end in mid",
            'vimbra: line 8: warning: "lake.jpeg" is passed over: only lines ending in jpg, bmp or gif are pictures: '
            "rename it to end in jpg",
            'vimbra: line 9: warning: "green.bmp" has a hold time of 0: the show waits there for a key or a click',
            "vimbra: 1 picture, 0 sounds, 2 s; ends at line 5 with 481: Invalid picture",
        ])

    def test_warnings_alone_leave_the_show_playing_to_its_end(self):
        # A hold time of 0 before nothing but notes holds the last picture, as meant.
        status, rows, err = self.findings(
            "gone.mid, 99\nA.Gif\nsong.midi\nred.jpg, 32.5\nchime.wav\nblue.gif, 0\n\nThe end\n")
        self.assertEqual((status, rows), (0, 8))
        self.assertEqual(err, [
            'vimbra: line 1: warning: "gone.mid" cannot be opened: 53: File not found '
            f"(looked in {self.both_folders()}); the show goes on without this sound",
            'vimbra: line 2: warning: "A.Gif" is passed over: only lines ending in jpg, bmp or gif are pictures: '
            "rename it to end in gif",
            'vimbra: line 3: warning: "song.midi" is passed over: only lines ending in wav or mid are sounds: '
            "rename it to end in mid",
            "vimbra: 2 pictures, 1 sound, 32 s; stays at line 6 until the window is closed",
        ])

    def test_a_sound_whose_content_is_not_its_kind_is_warned_of_as_the_show_will_say(self):
        for name, content, what in [
                ("fake.wav", b"just some text\n", "a wave sound"),
                ("song.wav", b"ID3\x04\x00\x00\x00\x00\x00\x00" + b"\xff\xfb" * 100, "a wave sound"),  # an MP3
                ("chime.mid", None, "a MIDI file"),  # a wave sound named .mid
                ("notes.mid", b"MTrk, not a header\n", "a MIDI file")]:
            path = os.path.join(self.folder, name)
            if content is None:
                shutil.copyfile(os.path.join(FIXTURES, "chime.wav"), path)
            else:
                with open(path, "wb") as out:
                    out.write(content)
            status, rows, err = self.findings(f"red.jpg, 1\n{path}\nblue.gif, 1\n")
            self.assertEqual((status, rows, err), (0, 3, [
                f'vimbra: line 2: warning: "{path}" is not {what}; the show goes on without this sound',
                "vimbra: 2 pictures, 0 sounds, 2 s; plays to the end",
            ]), name)

    def test_a_parse_failure_after_an_ending_still_names_the_ending_last(self):
        status, rows, err = self.findings("missing.gif\nred.jpg, 99999\nblue.gif\n")
        self.assertEqual((status, rows), (1, 2))  # the line out of range has its row too
        self.assertEqual(err, [
            f'vimbra: line 1: "missing.gif" cannot be opened: 53: File not found (looked in {self.both_folders()})',
            "vimbra: line 2: 6: Overflow",
            "vimbra: 0 pictures, 0 sounds, 0 s; ends at line 1 with 53: File not found",
        ])

    def test_findings_come_in_line_order_also_after_a_hold_time_of_0(self):
        # Rows and findings on one pipe, as a terminal shows them.
        env = {"PATH": os.environ["PATH"], "LANG": "C.UTF-8"}
        done = subprocess.run([VIMBRA, "--check", self.write(b"red.jpg, 0\nphoto.JPG\nnotes\nblue.gif\n")],
                              env=env, cwd=FIXTURES, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        self.assertEqual((done.returncode, done.stdout.decode().splitlines()), (0, [
            "1\tpicture\t0\tred.jpg",
            'vimbra: line 1: warning: "red.jpg" has a hold time of 0: the show waits there for a key or a click',
            "2\tother\t5\tphoto.JPG",
            'vimbra: line 2: warning: "photo.JPG" is passed over: only lines ending in jpg, bmp or gif are pictures: '
            "rename it to end in jpg",
            "3\tother\t5\tnotes",
            "4\tpicture\t5\tblue.gif",
            "vimbra: 2 pictures (1 held for a key), 0 sounds, 5 s; plays to the end",
        ]))

    def test_lines_passed_over_that_look_meant_as_media_are_said_with_what_to_do(self):
        pictures = "only lines ending in jpg, bmp or gif are pictures"
        sounds = "only lines ending in wav or mid are sounds"
        cases = [
            ("IMG_01.JPG", f"{pictures}: rename it to end in jpg"),
            ("lake.Jpg", f"{pictures}: rename it to end in jpg"),
            ("lake.jpeg", f"{pictures}: rename it to end in jpg"),
            ("lake.JPE", f"{pictures}: rename it to end in jpg"),
            ("title.BMP", f"{pictures}: rename it to end in bmp"),
            ("shapes.GIF", f"{pictures}: rename it to end in gif"),
            ("chart.png", f"{pictures}: convert it to JPEG, or rename it to end in jpg "
                          "(PNG content is shown whatever the name)"),
            ("scan.tif", f"{pictures}: convert it to JPEG"),
            ("scan.TIFF", f"{pictures}: convert it to JPEG"),
            ("photo.webp", f"{pictures}: convert it to JPEG"),
            ("phone.heic", f"{pictures}: convert it to JPEG"),
            ("photo.avif", f"{pictures}: convert it to JPEG"),
            ("chime.WAV", f"{sounds}: rename it to end in wav"),
            ("tune.Mid", f"{sounds}: rename it to end in mid"),
            ("tune.midi", f"{sounds}: rename it to end in mid"),
            ("song.kar", f"{sounds}: rename it to end in mid"),
            ("song.mp3", f"{sounds}: convert it to WAVE"),
            ("song.ogg", f"{sounds}: convert it to WAVE"),
            ("song.oga", f"{sounds}: convert it to WAVE"),
            ("song.opus", f"{sounds}: convert it to WAVE"),
            ("song.FLAC", f"{sounds}: convert it to WAVE"),
            ("song.m4a", f"{sounds}: convert it to WAVE"),
            ("photo.png 4", f"{pictures}: convert it to JPEG, or rename it to end in jpg "
                            "(PNG content is shown whatever the name)"),
            ("sunset.jpg 4", 'a hold time comes after a comma: write "sunset.jpg, 4"'),
            ("sunset.jpg; 4", 'a hold time comes after a comma: write "sunset.jpg, 4"'),
            ("sunset.jpg\t2.5", 'a hold time comes after a comma: write "sunset.jpg, 2.5"'),
            ("my tune.mid: 3 ", 'a hold time comes after a comma: write "my tune.mid, 3"'),
            ("chime.wav 10", 'a hold time comes after a comma: write "chime.wav, 10"'),
            ("sunset.jpg - 4", 'a hold time comes after a comma: write "sunset.jpg, 4"'),
            ("sunset.jpg -4", 'a hold time comes after a comma: write "sunset.jpg, 4"'),
            ("sunset.jpg -- 2.5", 'a hold time comes after a comma: write "sunset.jpg, 2.5"'),
            ('"Oma\'s Geburtstag.jpg", 3', 'a name is written without quotes: write "Oma\'s Geburtstag.jpg, 3"'),
            ('" chime.wav "', 'a name is written without quotes: write "chime.wav"'),
            ("sunset.jpg\t, 4", 'a tab stands between the name and the comma: write "sunset.jpg, 4"'),
            ("sunset.jpg \t ,4", 'a tab stands between the name and the comma: write "sunset.jpg, 4"'),
            ("tune.mid\t", 'a tab stands between the name and the comma: write "tune.mid"'),
            # Notes are not media.
            ("Our trip to Dakar", None), ("Holiday 2023", None), ("notes.txt", None), ("", None),
            ("sunset.jpg4", None), ("Photos by Ann. Gif", None), ('"Our holiday"', None), ("Part 1 - 3", None),
            ('"notes.txt", 3', None),
        ]
        for line, advice in cases:
            status, rows, err = self.findings(f"blue.gif, 1\n{line}\n")
            shown = line.split(",")[0].strip(" ").replace("\t", "\\x09")
            expected = [] if advice is None else [f'vimbra: line 2: warning: "{shown}" is passed over: {advice}']
            self.assertEqual((status, rows, err[:-1]), (0, 2, expected), line)

    def test_the_last_line_sums_the_show_up(self):
        cases = [
            ("red.jpg, 30\nchime.wav\nblue.gif, 30\ntune.mid\ngreen.bmp\nnotes\n", 0,
             "3 pictures, 2 sounds, 1 min 05 s; plays to the end"),
            ("red.jpg, 1\n", 0, "1 picture, 0 sounds, 1 s; plays to the end"),
            ("red.jpg, 32\n" * 120 + "blue.gif, 5\n", 0, "121 pictures, 0 sounds, 1 h 04 min 05 s; plays to the end"),
            # What plays before the end: the failing picture and what follows are not counted.
            ("chime.wav\nred.jpg, 2\ngone.wav\nmissing.gif\nblue.gif\n", 1,
             "1 picture, 1 sound, 2 s; ends at line 4 with 53: File not found"),
            ("red.jpg, 40\n", 1, "0 pictures, 0 sounds, 0 s; ends at line 1 with 6: Overflow"),
            # A hold of 0 waits for a key or a click: the show plays on after it.
            ("red.jpg, 3\nblue.gif, 0\nchime.wav\ngreen.bmp\n", 0,
             "3 pictures (1 held for a key), 1 sound, 8 s; plays to the end"),
            ("red.jpg, 0\n" * 5, 0, "5 pictures (4 held for a key), 0 sounds, 0 s; stays at line 5 until the window is "
                                    "closed"),
            ("blue.gif, 0\nnotes\n\n", 0, "1 picture, 0 sounds, 0 s; stays at line 1 until the window is closed"),
            ("blue.gif, 0\nmissing.gif\n", 1,
             "1 picture (1 held for a key), 0 sounds, 0 s; ends at line 2 with 53: File not found"),
            ("blue.gif, 0\nred.jpg, 99999\n", 1,
             "1 picture (1 held for a key), 0 sounds, 0 s; ends at line 2 with 6: Overflow"),
            # A show of photos named as cameras name them shows nothing.
            ("Holiday\nDSC_0001.JPG\nDSC_0002.JPG, 3\n", 1,
             "0 pictures, 0 sounds, 0 s; shows no picture, though line 2 looks meant as one"),
            ("chime.wav\n\"red.jpg\"\n", 1, "0 pictures, 1 sound, 0 s; shows no picture, though line 2 looks meant as one"),
            ("song.mp3\nchime.wav\n", 0, "0 pictures, 1 sound, 0 s; plays to the end"),
            ("DSC_0001.JPG\nred.jpg\n", 0, "1 picture, 0 sounds, 5 s; plays to the end"),
        ]
        for script, status, summary in cases:
            result = self.findings(script)
            self.assertEqual((result[0], result[2][-1]), (status, f"vimbra: {summary}"), script[:40])

    def test_names_are_looked_for_in_the_working_folder_then_in_the_scripts(self):
        # The script in a folder of its own with one picture and one sound beside it.
        os.mkdir(os.path.join(self.folder, "show"))
        shutil.copy(os.path.join(FIXTURES, "blue.gif"), os.path.join(self.folder, "show", "red.jpg"))
        shutil.copy(os.path.join(FIXTURES, "chime.wav"), os.path.join(self.folder, "show", "beside.wav"))
        script = self.write(b"red.jpg, 1\nbeside.wav\ngone.jpg\n", name="show/show.txt")
        # From the script's folder, or from anywhere else: the same pictures.
        for cwd in (os.path.join(self.folder, "show"), self.folder):
            status, _, err = check("--verbose", script, cwd=cwd)
            self.assertEqual((status, err.splitlines()[:2]), (1, [
                'vimbra: line 1: info: "red.jpg" is a 160x120 GIF',
                'vimbra: line 3: "gone.jpg" cannot be opened: 53: File not found (looked in '
                + (os.path.realpath(cwd) if cwd != self.folder else
                   f"{os.path.realpath(self.folder)} and {os.path.realpath(self.folder)}/show") + ")"]), cwd)
        # The working folder comes first: there red.jpg is a JPEG.
        status, _, err = check("--verbose", script, cwd=FIXTURES)
        self.assertEqual(err.splitlines()[0], 'vimbra: line 1: info: "red.jpg" is a 320x200 JPEG')


if __name__ == "__main__":
    unittest.main()

"""vimbra --check as a person runs it in a terminal: no display, rows on
standard output, problems on standard error, and the exit status."""

import os
import subprocess
import tempfile
import unittest

from xsession import VIMBRA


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

    def test_lists_every_line_whatever_its_line_ends(self):
        path = self.write(b"title.bmp, 3\r\nchime.wav\nmy tune.mid, 2.5\r  notes\r\n\r\nA.JPG,1 0\nlast.gif,")
        status, out, err = check(path)
        self.assertEqual((status, err), (0, ""))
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
        status, out, _ = check(self.write(b"caf\xc3\xa9.jpg\n\xff\xfe.bmp, 1\n"))
        self.assertEqual(status, 0)
        self.assertEqual(out.encode(errors="surrogateescape"), b"1\tpicture\t5\tcaf\xc3\xa9.jpg\n2\tpicture\t1\t\xff\xfe.bmp\n")

    def test_stops_at_the_first_line_that_fails_to_parse(self):
        status, out, err = check(self.write(b"a.jpg, 2\nb.jpg, 40000\nc.jpg\n"))
        self.assertEqual(status, 1)
        self.assertEqual(out, "1\tpicture\t2\ta.jpg\n")
        self.assertEqual(err, "vimbra: line 2: 6: Overflow\n")

    def test_a_script_that_cannot_be_opened_is_a_start_up_failure(self):
        cases = [(os.path.join(self.folder, "missing.txt"), "53: File not found"),
                 (os.path.join(self.folder, "no", "show.txt"), "76: Path not found"),
                 (self.folder, "75: Path/File access error"),
                 ('""', "52: Bad file name or number")]
        for argument, message in cases:
            status, out, err = check(argument)
            self.assertEqual((status, out, err), (2, "", f"vimbra: {message}\n"), argument)

    def test_quotes_around_the_path_are_dropped_and_an_empty_script_is_fine(self):
        path = self.write(b"", name="empty show.txt")
        self.assertEqual(check(f'"{path}"'), (0, "", ""))

    def test_reads_a_pipe(self):
        read_end, write_end = os.pipe()
        os.write(write_end, b"a.gif\n")
        os.close(write_end)
        env = {"PATH": os.environ["PATH"]}
        done = subprocess.run([VIMBRA, "--check", f"/dev/fd/{read_end}"], env=env, pass_fds=(read_end,),
                              capture_output=True, timeout=60)
        os.close(read_end)
        self.assertEqual((done.returncode, done.stdout), (0, b"1\tpicture\t5\ta.gif\n"))


if __name__ == "__main__":
    unittest.main()

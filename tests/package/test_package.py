"""The Debian package as a person meets it: made by CPack from the build
folder, unpacked into a scratch root, and its files used as an installed
system would use them: the program, its manual page and its desktop entry;
its license and release history where Debian looks for them, and lintian's
verdict on the whole."""

import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../..")
CPACK_CONFIG = os.environ.get("VIMBRA_CPACK_CONFIG",
                              os.path.join(os.path.dirname(__file__), "../../build/CPackConfig.cmake"))


def run(command, timeout=120, **options):
    return subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=timeout, **options)


def installed_version(package):
    done = run(["dpkg-query", "-W", "-f=${Status} ${Version}", package])
    status, _, version = done.stdout.rpartition(" ")
    return version if done.returncode == 0 and status.endswith("ok installed") else None


def satisfied(alternative):
    """Whether a dependency such as "libc6 (>= 2.34)" holds on this machine."""
    match = re.fullmatch(r"([a-z0-9.+-]+)(?::\w+)?(?:\s*\(\s*([<>=]+)\s*([^)\s]+)\s*\))?", alternative.strip())
    if not match:
        raise AssertionError(f"not a dependency: {alternative!r}")
    name, relation, wanted = match.groups()
    version = installed_version(name)
    if version is None or relation is None:
        return version is not None
    operators = {">=": "ge", "<=": "le", ">>": "gt", "<<": "lt", "=": "eq"}
    return run(["dpkg", "--compare-versions", version, operators[relation], wanted]).returncode == 0


def exec_arguments(value):
    """An Exec value split into arguments as freedesktop.org's desktop entry
    rules say: string escapes first, then double quotes, inside which a backslash
    makes the next " ` $ or \\ literal."""
    value = re.sub(r"\\(.)", lambda m: {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(
        m.group(1), m.group(0)), value)
    arguments, current, quoted, started, i = [], "", False, False, 0
    while i < len(value):
        c = value[i]
        if quoted and c == "\\" and value[i + 1:i + 2] in ('"', "`", "$", "\\"):
            current += value[i + 1]
            i += 1
        elif c == '"':
            quoted, started = not quoted, True
        elif c == " " and not quoted:
            if current or started:
                arguments.append(current)
            current, started = "", False
        else:
            current += c
        i += 1
    if quoted:
        raise AssertionError(f"unbalanced quotes in {value!r}")
    if current or started:
        arguments.append(current)
    return arguments


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="vimbra-package-")
        done = run(["cpack", "-G", "DEB", "--config", CPACK_CONFIG, "-B", cls.work])
        if done.returncode != 0:
            shutil.rmtree(cls.work)
            raise AssertionError(f"cpack failed:\n{done.stdout}{done.stderr}")
        [cls.deb] = glob.glob(os.path.join(cls.work, "*.deb"))
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def installed(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_the_installed_program_runs_and_checks_the_installed_demo(self):
        vimbra = self.installed("/usr/bin/vimbra")
        done = run([vimbra, "--version"], env={"PATH": "/usr/bin:/bin"})
        self.assertEqual((done.returncode, done.stdout), (0, "vimbra 1.0.0\n"))
        self.assertEqual(self.field("Version"), "1.0.0")
        done = run([vimbra, "--check", "show.txt"], cwd=self.installed("/usr/share/doc/vimbra/examples/demo"))
        self.assertEqual((done.returncode, done.stderr, len(done.stdout.splitlines())),
                         (0, "vimbra: 5 pictures, 3 sounds, 15 s; plays to the end\n", 9))

    def test_lintian_finds_no_error(self):
        done = run(["lintian", "--allow-root", self.deb], timeout=280)
        errors = [line for line in done.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], done.stdout + done.stderr)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_the_copyright_file_is_machine_readable_and_holds_the_license(self):
        with open(self.installed("/usr/share/doc/vimbra/copyright"), encoding="utf-8") as source:
            paragraphs = [p for p in re.split(r"\n[ \t]*\n", source.read()) if p.strip()]

        def fields(paragraph):
            """Field name to value, continuation lines joined by newlines, "." lines made empty."""
            result, name = {}, None
            for line in paragraph.splitlines():
                if line[:1] in (" ", "\t"):
                    result[name] += "\n" + ("" if line.strip() == "." else line.strip())
                else:
                    name, _, value = line.partition(":")
                    result[name] = value.strip()
            return result
        header, *rest = [fields(p) for p in paragraphs]
        self.assertEqual(header["Format"], "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
        self.assertEqual(header["Upstream-Name"], "vimbra")
        [files] = [p for p in rest if "Files" in p]
        self.assertEqual((files["Files"], files["License"]), ("*", "Expat"))
        self.assertIn("Vimbra maintainers", files["Copyright"])
        [license_text] = [p["License"] for p in rest if "Files" not in p and p["License"].startswith("Expat\n")]

        # The package says what the source tree's own license file says.
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as source:
            license_file = source.read()
        words = " ".join(license_text.split("\n", 1)[1].split())
        self.assertTrue(words.startswith("Permission is hereby granted"), words[:80])
        self.assertIn(words, " ".join(license_file.split()))

    def test_the_changelog_is_debians_for_this_version_and_compressed_reproducibly(self):
        path = self.installed("/usr/share/doc/vimbra/changelog.gz")
        with open(path, "rb") as source:
            head = source.read(10)
        # gzip -n: no file name (flag bit 3) and no time stamp in the header.
        self.assertEqual((head[:2], head[3] & 0x08, struct.unpack("<I", head[4:8])[0]), (b"\x1f\x8b", 0, 0))
        plain = os.path.join(self.work, "changelog")
        with gzip.open(path) as packed, open(plain, "wb") as out:
            out.write(packed.read())
        done = run(["dpkg-parsechangelog", "-l", plain, "-S", "Source"])
        self.assertEqual((done.returncode, done.stdout.strip(), done.stderr), (0, "vimbra", ""))
        done = run(["dpkg-parsechangelog", "-l", plain, "-S", "Version"])
        self.assertEqual(done.stdout.strip(), self.field("Version"))

    def test_the_dependencies_are_the_runtime_packages_and_hold_here(self):
        depends = self.field("Depends")
        for needed in ("libqt6widgets6", "libqt6gui6", "libsdl2-mixer-2.0-0", "qt6-qpa-plugins",
                       "timgm6mb-soundfont | fluid-soundfont-gm"):
            self.assertRegex(depends, rf"(^|, ){re.escape(needed)}( \(|,|$)")
        self.assertNotIn("-dev", depends)
        for clause in depends.split(","):
            self.assertTrue(any(satisfied(a) for a in clause.split("|")), f"{clause.strip()} is not installed here")
        # Qt's Wayland plugin, for a native window on a Wayland desktop.
        self.assertEqual(self.field("Recommends"), "qt6-wayland")

    def test_the_icon_is_a_128_pixel_png_where_the_theme_looks(self):
        with open(self.installed("/usr/share/icons/hicolor/128x128/apps/vimbra.png"), "rb") as icon:
            head = icon.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", head[16:24]), (128, 128))

    def test_the_manual_page_renders_with_man(self):
        page = self.installed("/usr/share/man/man1/vimbra.1.gz")
        done = run(["man", "--warnings", "-l", page], env={"PATH": "/usr/bin:/bin", "MANWIDTH": "80",
                                                         "LANG": "C.UTF-8"})
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(done.stdout.startswith("VIMBRA(1)"), done.stdout[:200])
        sections = re.findall(r"^([A-Z][A-Z ]+)$", done.stdout, re.MULTILINE)
        for section in ("NAME", "SYNOPSIS", "OPTIONS", "SCRIPT FORMAT", "CHECKING A SCRIPT", "FAILURES",
                        "EXIT STATUS", "FILES", "EXAMPLES"):
            self.assertIn(section, sections)
        text = " ".join(done.stdout.split())
        for prompt in ("62: Input past end of file", "53: File not found", "76: Path not found",
                       "75: Path/File access error", "70: Permission denied", "52: Bad file name or number",
                       "481: Invalid picture", "7: Out of memory", "6: Overflow", "380: Invalid property value",
                       "11: Division by zero", "453: Specified DLL function not found"):
            self.assertIn(prompt, text)

    def test_the_screen_of_its_own_example_starts_the_installed_player_with_options_it_takes(self):
        folder = self.installed("/usr/share/doc/vimbra/examples/screen-of-its-own")
        entry = os.path.join(folder, "vimbra-show.desktop")
        done = run(["desktop-file-validate", entry])
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        with open(entry, encoding="utf-8") as source:
            self.assertIn("systemctl --user start vimbra-show.service", source.read())
        with open(os.path.join(folder, "vimbra-show.service"), encoding="utf-8") as source:
            unit = dict(line.rstrip("\n").split("=", 1) for line in source if "=" in line and line[0] != "#")
        self.assertEqual(unit["Restart"], "always")
        command = unit["ExecStart"].split()
        self.assertEqual(command[0], "/usr/bin/vimbra")
        self.assertTrue(os.access(self.installed(command[0]), os.X_OK))
        self.assertTrue({"--fullscreen", "--loop", "--keep-going"} <= set(command))
        # The options are taken: without a display the player gets as far as
        # opening its window.
        done = run([self.installed(command[0]), *command[1:]], env={"PATH": "/usr/bin:/bin"})
        self.assertEqual((done.returncode, done.stderr),
                         (2, "vimbra: cannot open a window: no display is named: DISPLAY is not set\n"))

    def test_a_file_manager_starts_the_show_in_the_scripts_folder(self):
        entry_path = self.installed("/usr/share/applications/vimbra.desktop")
        done = run(["desktop-file-validate", entry_path])
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        with open(entry_path, encoding="utf-8") as source:
            entry = dict(line.rstrip("\n").split("=", 1) for line in source if "=" in line and line[0] != "#")
        self.assertEqual((entry["Icon"], entry["TryExec"]), ("vimbra", "vimbra"))
        self.assertIn("text/plain", entry["MimeType"].split(";"))

        # A stand-in player on PATH says where it was started and with what.
        stand_in = os.path.join(self.work, "stand-in")
        os.makedirs(stand_in, exist_ok=True)
        with open(os.path.join(stand_in, "vimbra"), "w") as out:
            out.write('#!/bin/sh\nprintf "%s\\n" "$PWD" "$@"\n')
        os.chmod(os.path.join(stand_in, "vimbra"), 0o755)
        folder = os.path.join(self.work, 'it\'s a "show" $HOME \\ `x`')
        os.makedirs(folder)
        script = os.path.join(folder, "-my show.txt")
        arguments = [script if a == "%f" else a for a in exec_arguments(entry["Exec"])]
        self.assertIn(script, arguments)
        done = run(arguments, cwd="/", env={"PATH": f"{stand_in}:/usr/bin:/bin"})
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        said = done.stdout.splitlines()
        self.assertEqual((said[0], said[-1]), (folder, script))


if __name__ == "__main__":
    unittest.main()

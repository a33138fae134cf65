"""A private X display with a window manager, and the player run on it as a
person would: its windows, titles, geometry, screen and the sound it wrote.

Everything waits by polling with generous deadlines: these tests run on a
loaded two-core machine, and exact timing belongs to the benchmarks."""

import ctypes
import os
import re
import select
import struct
import shutil
import subprocess
import tempfile
import time
import unittest

from screen import grab

VIMBRA = os.environ.get("VIMBRA", os.path.join(os.path.dirname(__file__), "../../build/vimbra"))
FIXTURES = os.environ.get("VIMBRA_FIXTURES", os.path.join(os.path.dirname(__file__), "../../build/tests/fixtures"))
SHOTS = os.environ.get("VIMBRA_SHOTS")  # where to keep screenshots for a person to look at
DEADLINE = 30.0


def wait_for(what, check, timeout=DEADLINE, interval=0.02):
    """Polls check() until it returns something true, and returns that."""
    end = time.monotonic() + timeout
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            raise AssertionError(f"gave up waiting for {what} after {timeout:.0f} s")
        time.sleep(interval)


class XSession:
    """Xvfb on a free display number, with openbox managing its windows.

    monitors: the screen split side by side into that many monitors of
    width x height each, as a laptop beside a projector (RandR monitors,
    which Qt and openbox both read); scale: the Qt scale factor the
    player is started with, for a high-density screen."""

    def __init__(self, width=1920, height=1080, monitors=1, scale=None):
        self.monitor_size = (width, height)
        self.scale = scale
        width *= monitors
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_end], [], [], DEADLINE)
            chunk = os.read(read_end, 16) if ready else b""
            if not chunk:
                self.xvfb.kill()
                raise RuntimeError("Xvfb did not start")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()
        self.home = tempfile.mkdtemp(prefix="vimbra-e2e-home-")
        if monitors > 1:
            self.split_into_monitors(monitors)
        self.wm = subprocess.Popen(["openbox"], env=self.env(), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        wait_for("the window manager", lambda: "window id" in self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"))

    def split_into_monitors(self, count):
        width, height = self.monitor_size
        millimetres = f"{width}/{width * 254 // 960}x{height}/{height * 254 // 960}"
        # The first monitor takes over the screen's one output; the others
        # need none. The server must keep them: it runs with -noreset.
        for index in range(count):
            self.x("xrandr", "--setmonitor", f"M{index}", f"{millimetres}+{index * width}+0",
                   "screen" if index == 0 else "none")
        wait_for("the monitors", lambda: self.x("xrandr", "--listmonitors").startswith(f"Monitors: {count}"))

    def monitors(self):
        """(x, y, width, height) of each monitor, in device pixels."""
        found = re.findall(r"(\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+)", self.x("xrandr", "--listmonitors"))
        return [(int(x), int(y), int(w), int(h)) for w, h, x, y in found]

    def env(self, **extra):
        env = {"DISPLAY": self.display, "PATH": os.environ["PATH"], "HOME": self.home,
               "XDG_RUNTIME_DIR": self.home, "LANG": "C.UTF-8"}
        if self.scale is not None:
            env["QT_SCALE_FACTOR"] = str(self.scale)
        env.update(extra)
        return env

    def x(self, *command):
        """Runs an X client on this display; its output, or "" when it failed."""
        done = subprocess.run(command, env=self.env(), capture_output=True, text=True, errors="replace")
        return done.stdout if done.returncode == 0 else ""

    def key(self, *keys):
        self.x("xdotool", "key", *keys)

    def click(self, x, y, button=1):
        """Moves the pointer to x, y (device pixels) and clicks there."""
        self.x("xdotool", "mousemove", str(x), str(y), "click", str(button))

    def close(self):
        for process in (self.wm, self.xvfb):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(self.home, ignore_errors=True)


def stop_process(process):
    """Asks a helper process to end, and makes it."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class PlayerProcess:
    """The player's process, started into self.process with its own folder
    self.work, on whichever display server."""

    def wait(self, timeout=DEADLINE):
        """The exit status, with standard output and error."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
            raise AssertionError(f"the player did not end: {err.decode(errors='replace')}")
        return self.process.returncode, out.decode(errors="replace"), err.decode(errors="replace")

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.communicate()
        shutil.rmtree(self.work, ignore_errors=True)


class Player(PlayerProcess):
    """The built player, started in `folder` with `arguments`."""

    def __init__(self, session, arguments, folder, env=None, pass_fds=(), wrapper=()):
        """env: variables to set or replace; pass_fds: descriptors the player inherits;
        wrapper: a command the player is started through."""
        self.session = session
        self.work = tempfile.mkdtemp(prefix="vimbra-e2e-")
        self.audio_file = os.path.join(self.work, "audio.raw")
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [*wrapper, VIMBRA, *arguments], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE, pass_fds=pass_fds,
            env=session.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio_file, **(env or {})))

    def windows(self):
        """The ids of the player's visible windows."""
        out = self.session.x("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid))
        return [int(w) for w in out.split()]

    def window_titled(self, pattern, timeout=DEADLINE):
        """The first visible window of the player whose title matches."""
        def find():
            for window in self.windows():
                if re.fullmatch(pattern, self.title(window)):
                    return window
            return None
        return wait_for(f"a window titled {pattern!r}", find, timeout)

    def title(self, window):
        return self.session.x("xdotool", "getwindowname", str(window)).rstrip("\n")

    def geometry(self, window):
        """(x, y, width, height) of the window's client area on the screen."""
        info = self.session.x("xwininfo", "-id", str(window))
        value = {key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
        return tuple(value.values())

    def net_wm_state(self, window):
        return self.session.x("xprop", "-id", str(window), "_NET_WM_STATE")

    def press(self, window, *keys):
        """Gives the window the focus, then presses the keys in turn."""
        self.session.x("xdotool", "windowactivate", "--sync", str(window))
        wait_for("the window to take the focus",
                 lambda: self.session.x("xdotool", "getwindowfocus").strip() == str(window))
        self.session.key(*keys)

    def screenshot(self):
        return grab(self.session.display)

    def dismiss_box(self):
        """Presses Enter in the message box titled Vimbra."""
        box = self.window_titled("Vimbra")
        self.session.x("xdotool", "windowactivate", "--sync", str(box))
        wait_for("the box to take the focus", lambda: self.session.x("xdotool", "getwindowfocus").strip() == str(box))
        self.session.key("Return")



class FileReads:
    """Tells when some process has read a file through and closed it
    (inotify: a close without writing that follows a read)."""

    ACCESS, CLOSE_NOWRITE = 0x1, 0x10

    def __init__(self, path):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, os.fsencode(path), self.ACCESS | self.CLOSE_NOWRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")
        self.read = False

    def _read_through(self):
        try:
            data = os.read(self.fd, 4096)
        except BlockingIOError:
            return False
        offset = 0
        while offset < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, offset)
            offset += 16 + length
            if mask & self.ACCESS:
                self.read = True
            elif mask & self.CLOSE_NOWRITE and self.read:
                return True
        return False

    def wait(self, what, timeout=DEADLINE):
        wait_for(what, self._read_through, timeout)

    def begun(self):
        """Whether some process has begun to read the file."""
        self._read_through()
        return self.read

    def close(self):
        os.close(self.fd)


def peak_memory_kib(pid):
    """The process's peak resident memory so far (VmHWM), or None once it has gone."""
    return memory_kib(pid, "VmHWM")


def memory_kib(pid, field):
    """A memory figure of /proc/PID/status in KiB (VmRSS, VmHWM, ...), or None once the process has gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


# Starts a program without the power to read any file, which root otherwise
# has: a file of mode 0 is then unreadable for root too.
AS_ANYONE = () if os.geteuid() != 0 else (
    "setpriv", "--inh-caps=-dac_override,-dac_read_search", "--bounding-set=-dac_override,-dac_read_search")


def audio_levels(path, window_seconds=0.05, rate=44100, channels=2):
    """The peak level of each window of the 16-bit samples SDL's disk driver wrote."""
    with open(path, "rb") as source:
        data = source.read()
    samples = memoryview(data[:len(data) // 2 * 2]).cast("h")
    size = int(window_seconds * rate) * channels
    return [max((abs(v) for v in samples[i:i + size]), default=0) for i in range(0, len(samples), size)]


class SessionTest(unittest.TestCase):
    """Tests sharing one X session of the class's screen size, monitors and
    scale factor, each with a scratch folder of its own for its scripts."""

    folder_prefix = "vimbra-e2e-"
    size = (1920, 1080)
    monitors = 1
    scale = None

    @classmethod
    def setUpClass(cls):
        cls.session = XSession(*cls.size, monitors=cls.monitors, scale=cls.scale)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix=self.folder_prefix)
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def script(self, text, name="show.txt", newline="\n"):
        path = os.path.join(self.folder, name)
        with open(path, "w", newline=newline) as out:
            out.write(text)
        return path

    def play(self, *arguments):
        """The player on this session, started from the fixtures folder."""
        player = Player(self.session, arguments, FIXTURES)
        self.addCleanup(player.close)
        return player

    def keep(self, shot, name):
        """Keeps a screenshot where VIMBRA_SHOTS says, for a person to look at."""
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            shot.save_png(os.path.join(SHOTS, f"{type(self).__name__}-{name}"))

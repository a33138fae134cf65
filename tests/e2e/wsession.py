"""A private Wayland session, headless sway (or weston where it shows what
sway cannot), and the player run on it natively as a person would: its
windows, titles, geometry, focus, screen and the sound it wrote.

Sway refuses to run as root, and the tests run as root (here and in the
fresh Debian root of `make fresh-test`, where no ordinary user exists): the
compositor, the player and every client of the session then run as nobody,
in a runtime folder of their own, on copies of the player and its media
that nobody may read. Run as anyone else, they run as that user.

Everything waits by polling with generous deadlines, as under X11."""

import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

from xsession import DEADLINE, FIXTURES, SHOTS, VIMBRA, PlayerProcess, wait_for

NOBODY = 65534
# The tests' own user when they run as root: one that owns nothing.
AS_USER = ("setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups") if os.geteuid() == 0 else ()
# A key typed before the compositor has passed the virtual keyboard's keymap
# on to the player is lost: each key waits this long (milliseconds) first.
KEY_PAUSE_MS = 150


def give_away(path):
    """Makes a folder the session's user's own."""
    if AS_USER:
        os.chown(path, NOBODY, NOBODY)


class Shot:
    """A screenshot of the whole layout, read from grim's PPM."""

    def __init__(self, ppm):
        match = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        self.width, self.height = int(match.group(1)), int(match.group(2))
        self.data = ppm[match.end():]

    def pixel(self, x, y):
        """(r, g, b) at x, y."""
        offset = 3 * (y * self.width + x)
        return tuple(self.data[offset:offset + 3])

    def save_png(self, path):
        stride = 3 * self.width
        rows = b"".join(b"\0" + self.data[y * stride:(y + 1) * stride] for y in range(self.height))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(rows, 6)))
            out.write(chunk(b"IEND", b""))


class WaylandSession:
    """Headless sway with `outputs` outputs of width x height side by side,
    its windows floating as on a desktop (sway's own default tiles them,
    and a tiled window is the compositor's to size); `scale`: each output's
    scale factor; `vimbra` and `media`: the player and the folder of media
    to copy for it."""

    def __init__(self, width=1920, height=1080, outputs=1, scale=None, vimbra=VIMBRA, media=FIXTURES):
        self.output_size = (width, height)
        self._prepare(vimbra, media)
        config = os.path.join(self.root, "sway.conf")
        with open(config, "w") as out:
            out.write("xwayland disable\n")
            out.write('for_window [app_id="vimbra"] floating enable\n')
            for index in range(outputs):
                out.write(f"output HEADLESS-{index + 1} resolution {width}x{height} position {index * width} 0"
                          + (f" scale {scale}" if scale else "") + "\n")
        os.chmod(config, 0o644)
        self.log = open(os.path.join(self.root, "sway.log"), "w")
        self.compositor = subprocess.Popen(
            [*AS_USER, "sway", "-c", config], stdout=self.log, stderr=subprocess.STDOUT,
            env=self.base_env(WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1",
                              WLR_HEADLESS_OUTPUTS=str(outputs)))

        def sockets():
            if self.compositor.poll() is not None:
                with open(self.log.name) as log:
                    raise RuntimeError(f"sway ended: {log.read()[-2000:]}")
            names = os.listdir(self.runtime)
            display = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return display and ipc and (display[0], os.path.join(self.runtime, ipc[0]))
        self.display, self.ipc = wait_for("sway's sockets", sockets)
        wait_for("sway's outputs", lambda: len(self.outputs()) == outputs)

    def _prepare(self, vimbra, media):
        """A runtime folder of the session's user's own, and copies of the
        player and its media where that user can read them."""
        self.root = tempfile.mkdtemp(prefix="vimbra-wayland-")
        os.chmod(self.root, 0o755)
        self.runtime = os.path.join(self.root, "run")
        os.mkdir(self.runtime, 0o700)
        give_away(self.runtime)
        self.media = os.path.join(self.root, "media")
        shutil.copytree(media, self.media)
        self.vimbra = os.path.join(self.root, "vimbra")
        shutil.copy(vimbra, self.vimbra)
        for folder, _, files in os.walk(self.root):
            for name in files:
                os.chmod(os.path.join(folder, name), 0o755)

    def base_env(self, **extra):
        env = {"PATH": os.environ["PATH"], "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "LANG": "C.UTF-8"}
        env.update(extra)
        return env

    def env(self, **extra):
        """What a client of this session runs with: natively on Wayland."""
        return self.base_env(WAYLAND_DISPLAY=self.display, SWAYSOCK=self.ipc, QT_QPA_PLATFORM="wayland", **extra)

    def run(self, *command, input=None):
        """Runs a client of the session as its user; its output, or "" when it failed."""
        done = subprocess.run([*AS_USER, *command], env=self.env(), capture_output=True, input=input)
        return done.stdout if done.returncode == 0 else b""

    def sway(self, *arguments):
        """swaymsg's answer, read from JSON."""
        answer = self.run("swaymsg", "-r", *arguments)
        return json.loads(answer) if answer else None

    def outputs(self):
        """(x, y, width, height) of each active output, in layout pixels."""
        found = self.sway("-t", "get_outputs") or []
        return [tuple(o["rect"][k] for k in ("x", "y", "width", "height")) for o in found if o.get("active")]

    def views(self):
        """Every window the compositor shows, as swaymsg's tree gives it."""
        found = []

        def walk(node):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(self.sway("-t", "get_tree") or {})
        return found

    def key(self, key):
        """Types one key, as xdotool names it: "space", "ctrl+q"."""
        *modifiers, name = key.split("+")
        command = ["wtype", "-s", str(KEY_PAUSE_MS)]
        for modifier in modifiers:
            command += ["-M", modifier]
        command += ["-k", name]
        for modifier in modifiers:
            command += ["-m", modifier]
        self.run(*command)

    def click(self, x, y, button=1):
        """Moves the seat's pointer to x, y (layout pixels) and clicks there."""
        name = {1: "button1", 2: "button2", 3: "button3"}[button]
        self.sway("seat", "-", "cursor", "set", str(x), str(y))
        self.sway("seat", "-", "cursor", "press", name)
        self.sway("seat", "-", "cursor", "release", name)

    def screenshot(self):
        return Shot(self.run("grim", "-t", "ppm", "-"))

    def close(self):
        self.compositor.terminate()
        try:
            self.compositor.wait(10)
        except subprocess.TimeoutExpired:
            self.compositor.kill()
            self.compositor.wait()
        self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)


class WaylandPlayer(PlayerProcess):
    """The built player on a Wayland session, started in `cwd` (its media folder by default);
    windows are sway's views, known by their con_id."""

    def __init__(self, session, arguments, env=None, cwd=None):
        self.session = session
        self.work = tempfile.mkdtemp(prefix="vimbra-wayland-player-")
        give_away(self.work)
        self.audio_file = os.path.join(self.work, "audio.raw")
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [*AS_USER, session.vimbra, *arguments], cwd=cwd or session.media, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env=session.env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=self.audio_file, **(env or {})))

    def views(self):
        return [v for v in self.session.views() if v["pid"] == self.process.pid]

    def windows(self):
        return [v["id"] for v in self.views()]

    def view(self, window):
        for view in self.views():
            if view["id"] == window:
                return view
        raise AssertionError(f"the window {window} has gone")

    def window_titled(self, pattern, timeout=DEADLINE):
        def find():
            for view in self.views():
                if re.fullmatch(pattern, view.get("name") or ""):
                    return view["id"]
            return None
        return wait_for(f"a window titled {pattern!r}", find, timeout)

    def title(self, window):
        return self.view(window).get("name") or ""

    def geometry(self, window):
        """(x, y, width, height) of the window's client area, in layout pixels."""
        view = self.view(window)
        outer, inner = view["rect"], view["window_rect"]
        return outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"]

    def full_screen(self, window):
        return self.view(window).get("fullscreen_mode") == 1

    def focused(self, window):
        return self.view(window).get("focused")

    def press(self, window, *keys):
        """Gives the window the focus, then types the keys in turn."""
        self.session.sway(f"[con_id={window}]", "focus")
        wait_for("the window to take the focus", lambda: self.focused(window))
        for key in keys:
            self.session.key(key)

    def screenshot(self):
        return self.session.screenshot()

    def dismiss_box(self):
        """Presses Enter where the keyboard is, the box titled Vimbra open."""
        self.window_titled("Vimbra")
        self.session.key("Return")


def keep(shot, name):
    """Keeps a screenshot where VIMBRA_SHOTS says, for a person to look at."""
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
        shot.save_png(os.path.join(SHOTS, name))


def read_png(path):
    """A Shot of an 8-bit RGB or RGBA PNG, as weston's screenshooter writes."""
    with open(path, "rb") as source:
        data = source.read()
    offset, chunks, header = 8, [], None
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        offset += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError("only 8-bit RGB or RGBA PNGs without interlacing are read")
    channels = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(b"".join(chunks)), width * channels
    rows, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        previous = line
        rows += line if channels == 3 else b"".join(bytes(line[i:i + 3]) for i in range(0, stride, 4))
    return Shot(b"P6 %d %d 255\n" % (width, height) + bytes(rows))


class WestonSession(WaylandSession):
    """Headless weston with its desktop shell, one output of width x height:
    it maximizes and stacks as a desktop does, which sway cannot show. It
    has no virtual keyboard and no IPC: the tests read its screen only."""

    def __init__(self, width=1920, height=1080, vimbra=VIMBRA, media=FIXTURES):
        self.output_size = (width, height)
        self._prepare(vimbra, media)
        self.log = open(os.path.join(self.root, "weston.log"), "w")
        self.display = "wayland-vimbra"
        self.ipc = ""
        self.compositor = subprocess.Popen(
            [*AS_USER, "weston", "--backend=headless-backend.so", "--use-pixman", f"--width={width}",
             f"--height={height}", f"--socket={self.display}", "--idle-time=0", "--debug"],
            stdout=self.log, stderr=subprocess.STDOUT, env=self.base_env())

        def ready():
            if self.compositor.poll() is not None:
                with open(self.log.name) as log:
                    raise RuntimeError(f"weston ended: {log.read()[-2000:]}")
            # The desktop shell's client has started: the shell is up.
            with open(self.log.name) as log:
                return os.path.exists(os.path.join(self.runtime, self.display)) and "weston-desktop-shell" in log.read()
        wait_for("weston", ready)

    def screenshot(self):
        shots = os.path.join(self.root, "shots")
        os.makedirs(shots, exist_ok=True)
        give_away(shots)
        for name in os.listdir(shots):
            os.remove(os.path.join(shots, name))
        subprocess.run([*AS_USER, "weston-screenshooter"], cwd=shots, env=self.env(), capture_output=True)
        names = os.listdir(shots)
        return read_png(os.path.join(shots, names[0])) if names else None

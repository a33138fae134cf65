#!/usr/bin/env python3
"""Makes doc/presenter.png, the README's picture of the presenter view: the
demo's pictures as a talk with notes, played with --presenter on two
screens under Xvfb and openbox, and the screen of the view photographed
while lake.jpg is on show and shapes.gif comes next.

    tools/screenshot_presenter.py [PLAYER [PNG]]   (build/vimbra, doc/presenter.png)

Needs the test packages (tools/install-deps.sh test).
"""

import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tools"))
os.environ["VIMBRA"] = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "vimbra"))

from screenshot_demo import photograph  # noqa: E402
from xsession import XSession, wait_for  # noqa: E402

TALK = """title.bmp, 0
Good morning; who I am and why this talk.
lake.jpg, 0
The lake in May: say where it was taken.
Ask who has been there.
chime.wav
shapes.gif, 0
Three shapes, three parts of the talk.
the end.bmp, 0
"""


def shoot_view(session, player):
    show = player.window_titled("title.bmp", timeout=60)
    view = player.window_titled("Vimbra presenter view", timeout=60)
    player.press(show, "space")
    player.window_titled("lake.jpg", timeout=60)
    x, y, width, height = player.geometry(view)

    def drawn():
        shot = player.screenshot()
        row = y + height * 3 // 10
        halves = shot.pixel(x + width // 4, row), shot.pixel(x + width * 3 // 4, row)
        return shot if all(colour != (0, 0, 0) for colour in halves) else None
    return wait_for("both pictures in the view", drawn, timeout=60), (x, y, width, height)


def main():
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "doc", "presenter.png")
    folder = tempfile.mkdtemp(prefix="vimbra-presenter-shot-")
    script = os.path.join(folder, "talk.txt")
    with open(script, "w") as out:
        out.write(TALK)
    try:
        photograph(target, XSession(width=1280, height=720, monitors=2), ["--presenter", script],
                   os.path.join(ROOT, "demo"), shoot_view)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Makes the pictures the benchmarks show: photo-like JPEGs at quality 90.

A flat or purely synthetic picture compresses far better than a photograph and
decodes faster, which would flatter every viewer. These pictures mix what a
camera records: smooth light across the frame, objects with soft edges, a
mid-scale texture and per-pixel sensor noise, so a 6000 x 4000 file weighs
several megabytes like a real one. Drawn with numpy, written as PPM straight
into cjpeg (Debian package libjpeg-turbo-progs). Files already in the folder
are kept, so a second run costs nothing.

    make_photos.py DIR     big.jpg, small.jpg, slide01.jpg .. slide20.jpg, tiny.bmp
"""

import os
import struct
import subprocess
import sys
import time

import numpy as np

BIG = (6000, 4000)
SMALL = (800, 600)
SLIDES = 20
QUALITY = 90


def photo(width, height, seed):
    """An RGB uint8 array (height, width, 3) that looks and compresses like a photograph."""
    rng = np.random.default_rng(seed)
    y = np.linspace(0.0, 1.0, height, dtype=np.float32)[:, None]
    x = np.linspace(0.0, 1.0, width, dtype=np.float32)[None, :]

    # Light: a sky-to-ground gradient and a few broad waves, different per channel.
    picture = np.empty((height, width, 3), dtype=np.float32)
    base = rng.uniform(60, 190, 3)
    for c in range(3):
        channel = picture[:, :, c]
        channel[...] = base[c] + rng.uniform(-60, 60) * y + rng.uniform(-40, 40) * x
        for _ in range(3):
            fx, fy = rng.uniform(0.5, 4.0, 2)
            px, py = rng.uniform(0, 2 * np.pi, 2)
            channel += rng.uniform(10, 30) * np.sin(2 * np.pi * fx * x + px) * np.sin(2 * np.pi * fy * y + py)

    # Objects: soft-edged discs and boxes, each drawn only over its own bounds.
    scale = min(width, height)
    for _ in range(40):
        cx, cy = rng.uniform(0, width), rng.uniform(0, height)
        r = rng.uniform(0.03, 0.18) * scale
        x0, x1 = int(max(0, cx - r - 2)), int(min(width, cx + r + 2))
        y0, y1 = int(max(0, cy - r - 2)), int(min(height, cy + r + 2))
        if x1 <= x0 or y1 <= y0:
            continue
        yy = np.arange(y0, y1, dtype=np.float32)[:, None] - cy
        xx = np.arange(x0, x1, dtype=np.float32)[None, :] - cx
        if rng.random() < 0.6:
            distance = np.sqrt(xx * xx + yy * yy) - r
        else:
            distance = np.maximum(np.abs(xx), np.abs(yy)) - r
        alpha = np.clip(0.5 - distance / (0.01 * scale), 0.0, 1.0)[:, :, None]
        colour = rng.uniform(0, 255, 3).astype(np.float32)
        shade = (1.0 - 0.3 * (yy / r))[:, :, None]
        region = picture[y0:y1, x0:x1]
        region += alpha * (colour * shade - region)

    # Texture at a few pixels' scale (foliage, fabric, gravel), then sensor noise.
    tw, th = (width + 2) // 3, (height + 2) // 3
    texture = rng.standard_normal((th, tw), dtype=np.float32) * 9.0
    texture = np.repeat(np.repeat(texture, 3, axis=0), 3, axis=1)[:height, :width]
    picture += texture[:, :, None]
    picture += rng.standard_normal((height, width, 3), dtype=np.float32) * 4.0
    return np.clip(picture, 0, 255).astype(np.uint8)


def variant(base, index):
    """A slide: the base photograph moved, mirrored and tinted, so no two files are alike."""
    rng = np.random.default_rng(1000 + index)
    height, width, _ = base.shape
    picture = np.roll(base, (int(rng.integers(height)), int(rng.integers(width))), axis=(0, 1))
    if index % 2:
        picture = picture[:, ::-1]
    tint = rng.integers(-20, 21, 3).astype(np.int16)
    return np.clip(picture.astype(np.int16) + tint, 0, 255).astype(np.uint8)


def encode(path, pixels, progressive=False):
    """Starts cjpeg on the pixels as PPM (a multi-scan JPEG when progressive);
    returns the process to wait for."""
    height, width, _ = pixels.shape
    encoder = subprocess.Popen(["cjpeg", "-quality", str(QUALITY), *(["-progressive"] if progressive else []),
                                "-outfile", path + ".part"],
                               stdin=subprocess.PIPE)
    encoder.stdin.write(b"P6\n%d %d\n255\n" % (width, height))
    encoder.stdin.write(np.ascontiguousarray(pixels).data)
    encoder.stdin.close()
    encoder.path = path
    return encoder


def finish(encoder):
    if encoder.wait() != 0:
        raise RuntimeError(f"cjpeg failed for {encoder.path}")
    os.replace(encoder.path + ".part", encoder.path)


def write_bmp(path, width, height):
    """A small 24-bit BMP in mid grey: the picture that lets the window settle."""
    stride = (width * 3 + 3) & ~3
    with open(path + ".part", "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", 54 + stride * height, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height, 2835, 2835, 0, 0))
        out.write(bytes([128]) * (stride * height))
    os.replace(path + ".part", path)


def make(folder):
    os.makedirs(folder, exist_ok=True)
    started = time.monotonic()
    path = lambda name: os.path.join(folder, name)
    if not os.path.exists(path("tiny.bmp")):
        write_bmp(path("tiny.bmp"), 64, 48)
    if not os.path.exists(path("small.jpg")):
        finish(encode(path("small.jpg"), photo(*SMALL, seed=2)))
    wanted = ["big.jpg"] + [f"slide{i:02d}.jpg" for i in range(1, SLIDES + 1)]
    missing = [name for name in wanted if not os.path.exists(path(name))]
    if missing:
        base = photo(*BIG, seed=1)
        running = []
        for name in missing:
            pixels = base if name == "big.jpg" else variant(base, int(name[5:7]))
            running.append(encode(path(name), pixels))
            # Two encoders at a time: the machine has two cores.
            if len(running) == 2:
                finish(running.pop(0))
        for encoder in running:
            finish(encoder)
        print(f"make_photos: made {len(missing)} pictures in {time.monotonic() - started:.1f} s", file=sys.stderr)
    return {name: path(name) for name in ["tiny.bmp", "small.jpg"] + wanted}


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    make(sys.argv[1])

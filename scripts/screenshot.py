#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Plays the built game in tmux and renders the screen to a PNG, for the README.

Usage: PYTHON scripts/screenshot.py GAME OUTPUT.png [ANIMATION.gif], with a Python that has
Pillow; make pictures runs it under Debian's, for the README's pictures.

Writes the screen as text beside the picture, in OUTPUT.txt, and with a third argument the
game moving, as an animated GIF.

A player in this script watches the screen, as a person would, and presses space whenever the
bird is below the middle of the nearest pipe's gap. Once a few pipes are passed and two pipes
are in view, the window is captured with tmux capture-pane and drawn, cell by cell, in a
monospace font: white on black, as a terminal without colours shows it. The player then plays
on a little and lets the bird fall, to the game-over screen with the score and the record.
Every screen the game showed on the way is kept, with the time it came: the animation runs from
a few seconds before the picture to the game-over screen, each screen shown as long as the game
showed it.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw, ImageFont

COLS, ROWS = 131, 36
SOCKET = f"velmorintas-shot-{os.getpid()}"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
WANTED_SCORE = 3
# The animation's seconds before the picture's moment, and how long the player plays on after it.
BEFORE_PICTURE, AFTER_PICTURE = 3.0, 1.5
TICK_MS = 100


def tmux(*args):
    return subprocess.run(
        ["tmux", "-u", "-L", SOCKET, "-f", "/dev/null", *args],
        check=True,
        capture_output=True,
        text=True,
    ).stdout


def screen():
    rows = tmux("capture-pane", "-p", "-t", "shot").split("\n")[:ROWS]
    return [row.ljust(COLS) for row in rows + [""] * (ROWS - len(rows))]


def bird_row(rows):
    for y, row in enumerate(rows):
        if row[2:7] == "/--o\\":
            return y
    return None


def nearest_gap(rows):
    """Top row of the gap of the nearest pipe still ahead of the bird's tail."""
    for x in range(2, 68):
        column = [rows[y][x] for y in range(1, 35)]
        if "#" in column:
            open_rows = [y + 1 for y, c in enumerate(column) if c != "#"]
            return open_rows[0] if open_rows else None
    return None


def score(rows):
    text = rows[5][97:110]
    digits = "".join(c for c in text.split(":")[-1] if c.isdigit())
    return int(digits) if digits else 0


def pipes_in_view(rows):
    return sum(
        1
        for x in range(1, 68)
        if "#" in (rows[y][x] for y in range(1, 35))
        and "#" not in (rows[y][x - 1] for y in range(1, 35))
    )


def play(game):
    """The screen worth a picture, and every screen of that game as (time, rows, picture)."""
    os.environ["LC_ALL"] = "C.UTF-8"  # the border as the shade block, whatever the caller's locale
    tmux("new-session", "-d", "-s", "shot", "-x", str(COLS), "-y", str(ROWS), game)
    wait_for(lambda rows: any("Alege optiunea" in row for row in rows))
    for attempt in range(20):
        tmux("send-keys", "-t", "shot", "1")
        wait_for(lambda rows: any("Apasa orice tasta" in row for row in rows))
        tmux("send-keys", "-t", "shot", "x")
        frames = []
        rows = steer(frames)
        if rows:
            return rows, frames
        time.sleep(0.6)  # the game-over screen takes no key in its first half second
        tmux("send-keys", "-t", "shot", "x")  # leave it
        wait_for(lambda rows: any("Alege optiunea" in row for row in rows))
    raise SystemExit("the player never passed enough pipes")


def steer(frames):
    """Keeps the bird in the gaps until a while past the screen worth a picture, then lets it
    fall, noting each new screen in frames; that screen, or None on a loss before it."""
    last = None
    picture = None
    while True:
        rows = screen()
        now = time.monotonic()
        if not frames or frames[-1][1] != rows:
            frames.append((now, rows, False))
        if any("AI PIERDUT" in row for row in rows):
            # The record's line follows the screen once the record is saved.
            wait_for(lambda rows: any("Record" in row for row in rows))
            final = screen()
            if frames[-1][1] != final:
                frames.append((time.monotonic(), final, False))
            return picture
        if picture and now >= picture_time + AFTER_PICTURE + 10:
            raise SystemExit("the bird never fell")
        bird, gap = bird_row(rows), nearest_gap(rows)
        if not picture and score(rows) >= WANTED_SCORE and pipes_in_view(rows) == 2 and bird:
            picture, picture_time = rows, now
            frames[-1] = (frames[-1][0], rows, True)
        if picture and now >= picture_time + AFTER_PICTURE:
            bird = None  # the player stops
        if bird is not None and bird != last:
            last = bird
            if gap is not None and bird > gap + 4:
                tmux("send-keys", "-t", "shot", "space")
        time.sleep(0.02)


def wait_for(condition, seconds=5):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if condition(screen()):
            return
        time.sleep(0.05)
    raise SystemExit("the game never showed what was awaited")


def draw_screen(rows, image, text, shade, smooth=True):
    """Draws the cells on the image, text in the colour `text`, the border in `shade`."""
    font = ImageFont.truetype(FONT, 16)
    cell_w, cell_h = font.getbbox("M")[2], 20
    draw = ImageDraw.Draw(image)
    draw.fontmode = "L" if smooth else "1"
    for y, row in enumerate(rows):
        for x, c in enumerate(row):
            if c == "\u2592":  # the shade block, as a terminal draws it: a dotted cell
                x0, y0 = 12 + x * cell_w, 12 + y * cell_h
                for py in range(y0, y0 + cell_h, 2):
                    for px in range(x0 + (py // 2) % 2, x0 + cell_w, 2):
                        draw.point((px, py), fill=shade)
            elif c != " ":
                draw.text((12 + x * cell_w, 12 + y * cell_h), c, font=font, fill=text)


def image_size():
    cell_w = ImageFont.truetype(FONT, 16).getbbox("M")[2]
    return COLS * cell_w + 24, ROWS * 20 + 24


def render(rows, output):
    image = Image.new("RGB", image_size(), "black")
    draw_screen(rows, image, "#e0e0e0", "#b0b0b0")
    image.save(output)


def animate(frames, output):
    """The screens from a while before the picture's moment to the end of the game, each as long
    as it stood, as a looping GIF.

    Drawn with three colours and unsmoothed letters, so that each frame after the first holds
    only what changed and the file stays small."""
    moment = next(t for t, rows, picture in frames if picture)
    chosen = [(t, rows) for t, rows, picture in frames if moment - BEFORE_PICTURE <= t]
    images, durations = [], []
    for i, (t, rows) in enumerate(chosen):
        image = Image.new("P", image_size(), 0)
        image.putpalette([0, 0, 0, 0xE0, 0xE0, 0xE0, 0xB0, 0xB0, 0xB0])
        draw_screen(rows, image, 1, 2, smooth=False)
        images.append(image)
        if i + 1 < len(chosen):
            # The game shows a screen per tick: a screen seen late still stood whole ticks.
            ticks = max(1, round((chosen[i + 1][0] - t) * 1000 / TICK_MS))
            durations.append(ticks * TICK_MS)
        else:
            durations.append(3000)  # time to read the game-over screen before the loop starts again
    images[0].save(
        output, save_all=True, append_images=images[1:], duration=durations, loop=0, optimize=True
    )
    return len(images), sum(durations)


def main():
    if len(sys.argv) not in (3, 4):
        raise SystemExit(__doc__)
    game, output = os.path.realpath(sys.argv[1]), sys.argv[2]
    animation = sys.argv[3] if len(sys.argv) == 4 else None
    state = tempfile.mkdtemp(prefix="velmorintas-shot-")
    os.environ["XDG_STATE_HOME"] = state  # a record of its own, never the caller's
    try:
        rows, frames = play(game)
    finally:
        subprocess.run(["tmux", "-L", SOCKET, "kill-server"], capture_output=True)
        shutil.rmtree(state, ignore_errors=True)
    render(rows, output)
    with open(os.path.splitext(output)[0] + ".txt", "w", encoding="utf-8") as text:
        text.write("\n".join(row.rstrip() for row in rows) + "\n")
    print(f"{output}: score {score(rows)}")
    if animation:
        count, ms = animate(frames, animation)
        print(
            f"{animation}: {count} screens, {ms / 1000:.1f} s, {os.path.getsize(animation)} bytes"
        )


if __name__ == "__main__":
    main()

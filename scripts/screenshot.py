#!/usr/bin/python3
"""Plays the built game in tmux and renders the screen to a PNG, for the README.

Usage: scripts/screenshot.py GAME OUTPUT.png

Writes the screen as text beside the picture, in OUTPUT.txt.

A player in this script watches the screen, as a person would, and presses space whenever the
bird is below the middle of the nearest pipe's gap. Once a few pipes are passed and two pipes
are in view, the window is captured with tmux capture-pane and drawn, cell by cell, in a
monospace font: white on black, as a terminal without colours shows it.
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


def tmux(*args):
    return subprocess.run(["tmux", "-u", "-L", SOCKET, "-f", "/dev/null", *args],
                          check=True, capture_output=True, text=True).stdout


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
    return sum(1 for x in range(1, 68) if "#" in (rows[y][x] for y in range(1, 35))
               and "#" not in (rows[y][x - 1] for y in range(1, 35)))


def play(game):
    os.environ["LC_ALL"] = "C.UTF-8"  # the border as the shade block, whatever the caller's locale
    tmux("new-session", "-d", "-s", "shot", "-x", str(COLS), "-y", str(ROWS), game)
    wait_for(lambda rows: any("Alege optiunea" in row for row in rows))
    for attempt in range(20):
        tmux("send-keys", "-t", "shot", "1")
        wait_for(lambda rows: any("Apasa orice tasta" in row for row in rows))
        tmux("send-keys", "-t", "shot", "x")
        rows = steer()
        if rows:
            return rows
        tmux("send-keys", "-t", "shot", "x")  # leave the game-over screen
        wait_for(lambda rows: any("Alege optiunea" in row for row in rows))
    raise SystemExit("the player never passed enough pipes")


def steer():
    """Keeps the bird in the gaps; the screen once it is worth a picture, or None on a loss."""
    last = None
    while True:
        rows = screen()
        if any("AI PIERDUT" in row for row in rows):
            return None
        bird, gap = bird_row(rows), nearest_gap(rows)
        if score(rows) >= WANTED_SCORE and pipes_in_view(rows) == 2 and bird is not None:
            return rows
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


def render(rows, output):
    font = ImageFont.truetype(FONT, 16)
    left, top, right, bottom = font.getbbox("M")
    cell_w, cell_h = right, 20
    image = Image.new("RGB", (COLS * cell_w + 24, ROWS * cell_h + 24), "black")
    draw = ImageDraw.Draw(image)
    for y, row in enumerate(rows):
        for x, c in enumerate(row):
            if c == "\u2592":  # the shade block, as a terminal draws it: a dotted cell
                x0, y0 = 12 + x * cell_w, 12 + y * cell_h
                for py in range(y0, y0 + cell_h, 2):
                    for px in range(x0 + (py // 2) % 2, x0 + cell_w, 2):
                        draw.point((px, py), fill="#b0b0b0")
            elif c != " ":
                draw.text((12 + x * cell_w, 12 + y * cell_h), c, font=font, fill="#e0e0e0")
    image.save(output)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    game, output = os.path.realpath(sys.argv[1]), sys.argv[2]
    state = tempfile.mkdtemp(prefix="velmorintas-shot-")
    os.environ["XDG_STATE_HOME"] = state  # a record of its own, never the caller's
    try:
        rows = play(game)
    finally:
        subprocess.run(["tmux", "-L", SOCKET, "kill-server"], capture_output=True)
        shutil.rmtree(state, ignore_errors=True)
    render(rows, output)
    with open(os.path.splitext(output)[0] + ".txt", "w", encoding="utf-8") as text:
        text.write("\n".join(row.rstrip() for row in rows) + "\n")
    print(f"{output}: score {score(rows)}")


if __name__ == "__main__":
    main()

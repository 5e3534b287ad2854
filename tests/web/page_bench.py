# SPDX-License-Identifier: MIT
"""Figures for the page, measured in headless Chromium from a server on 127.0.0.1: the time
from navigation to the first whole menu in the terminal, the download sizes, and the ticks and
bytes of the frames the page's terminal receives. Prints a Markdown section for BENCHMARKS.md.

    page_bench.py --site build/web [--loads 20] [--seconds 30]
"""

import argparse
import contextlib
import gzip
import io
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_page import (AUTOPILOT, GAME_OVER, MENU, Browser, Page, Server, wait_until,  # noqa: E402
                      whole_menu)

# Before the page's own scripts: notes when the terminal's buffer first holds the whole menu,
# in milliseconds from the start of the navigation.
WATCH_MENU = """
Object.defineProperty(window, 'term', {configurable: true, get() { return this._term; },
  set(term) {
    this._term = term;
    const lines = %s;
    const hook = term.onWriteParsed(() => {
      const buffer = term.buffer.active;
      for (const [row, column, text] of lines) {
        if (buffer.getLine(row).translateToString(false).substr(column, text.length) !== text) return;
      }
      window.menuAt = performance.now();
      hook.dispose();
    });
  }});
""" % [[row, column, text] for row, (column, text) in MENU.items()]

# Each frame the game sends: when it was sent, when the terminal had parsed it, its bytes.
WATCH_FRAMES = """
window.frames = [];
const write = term.write.bind(term);
term.write = (bytes, done) => {
  const frame = {sent: performance.now(), bytes: bytes.length};
  frames.push(frame);
  write(bytes, () => { frame.parsed = performance.now(); if (done) done(); });
};
"""


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def load_times(browser, url, loads):
    driver = browser.driver
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_MENU})
    page = Page(driver)
    times = []
    for _ in range(loads):
        page.open(url)
        times.append(wait_until(lambda: driver.execute_script("return window.menuAt"),
                                timeout=20, what="the menu"))
        if not whole_menu(page.rows()):
            raise AssertionError("the menu seen is not the whole menu")
    return times


def sizes(site):
    rows = []
    for name in sorted(os.listdir(site)):
        with open(os.path.join(site, name), "rb") as file:
            data = file.read()
        rows.append((name, len(data), len(gzip.compress(data, 9))))
    return rows


def frames(browser, url, seconds):
    """The frames of games kept in the air by the autopilot for `seconds`; a game that ends is
    started again. The game-over screen's two frames, which come without a tick, are left out."""
    driver = browser.driver
    page = Page(driver)
    page.open(url)
    page.wait_for(whole_menu, what="the menu")
    driver.execute_script(AUTOPILOT + WATCH_FRAMES)
    played = []

    def start():
        page.type("1")
        page.wait_for_text("Apasa orice tasta")
        driver.execute_script("frames.length = 0")
        page.type("x")

    start()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.5)
        if GAME_OVER not in page.text():
            continue
        played.append(driver.execute_script("return frames.slice(0, -2)"))
        page.type("x")
        page.wait_for(whole_menu, timeout=5)
        start()
    played.append(driver.execute_script("return frames"))
    periods, sent_periods, bytes_sent = [], [], []
    for game in played:
        game = [frame for frame in game if "parsed" in frame]
        periods += [b["parsed"] - a["parsed"] for a, b in zip(game, game[1:])]
        sent_periods += [b["sent"] - a["sent"] for a, b in zip(game, game[1:])]
        bytes_sent += [frame["bytes"] for frame in game]
    return periods, sent_periods, bytes_sent, len(played)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--loads", type=int, default=20)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--write", help="replace the page's section of this Markdown file")
    options = parser.parse_args()

    server = Server(options.site)
    try:
        browser = Browser(options.chromium, options.chromedriver)
        try:
            loads = load_times(browser, server.url, options.loads)
        finally:
            browser.close()
        browser = Browser(options.chromium, options.chromedriver)
        try:
            periods, sent_periods, bytes_sent, games = frames(browser, server.url, options.seconds)
            version = browser.driver.capabilities.get("browserVersion", "?")
        finally:
            browser.close()
    finally:
        server.close()

    load = subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()
    section = io.StringIO()
    with contextlib.redirect_stdout(section):
        report(options, loads, periods, sent_periods, bytes_sent, games, version, load)
    print(section.getvalue(), end="")
    if options.write:
        write_section(options.write, section.getvalue())


def write_section(path, section):
    """Puts `section` in place of the file's section of the same heading, or at its end."""
    with open(path) as file:
        text = file.read()
    heading = section.splitlines()[0]
    start = text.find(heading + "\n")
    if start < 0:
        text = text.rstrip("\n") + "\n\n" + section
    else:
        end = text.find("\n## ", start + len(heading))
        text = text[:start] + section + (text[end + 1:] if end >= 0 else "")
    with open(path, "w") as file:
        file.write(text)


def report(options, loads, periods, sent_periods, bytes_sent, games, version, load):
    print("## The page in a browser\n")
    print("Measured in headless Chromium %s from a server on 127.0.0.1, the tab in front, by"
          " `tests/web/page_bench.py`; `uptime` after the run: `%s`.\n" % (version, load))
    print("| Figure | Value | Goal |")
    print("|---|---|---|")
    print("| Page load to the first whole menu in the terminal, median of %d loads, no cache |"
          " %.0f ms (fastest %.0f, slowest %.0f) | under 300 ms |"
          % (len(loads), statistics.median(loads), min(loads), max(loads)))
    print("| Tick period as the terminal receives frames, median | %.1f ms | 100 ms |"
          % statistics.median(periods))
    print("| Tick period, 99th percentile (%d periods, %d games) | %.1f ms | at most 102 ms |"
          % (len(periods), games, percentile(periods, 0.99)))
    print("| Tick period as the game sends its frames, median / 99th percentile | %.1f / %.1f ms"
          " | |" % (statistics.median(sent_periods), percentile(sent_periods, 0.99)))
    print("| Bytes per frame, median / mean / largest | %d / %.0f / %d | |"
          % (statistics.median(bytes_sent), statistics.mean(bytes_sent), max(bytes_sent)))
    print()
    print("| File | Bytes | gzip -9 |")
    print("|---|---:|---:|")
    total_raw = total_gzip = 0
    for name, raw, packed in sizes(options.site):
        print("| `%s` | %d | %d |" % (name, raw, packed))
        total_raw += raw
        total_gzip += packed
    print("| the whole page | %d | %d (goal: under 300 KB) |" % (total_raw, total_gzip))
    print()
    print("How each is taken: *page load*, from the start of the navigation to the moment the"
          " terminal's buffer first holds the whole menu, noted by a script the browser runs"
          " before the page's own, with the browser's cache off, each a new navigation;"
          " *tick period*, between frames one after another of games kept in the air by a"
          " script that types a space when the bird is low, noted as each frame is parsed"
          " into the terminal's buffer and as the game sends it (the game-over screen's two"
          " frames, which come without a tick, left out); *bytes per frame*, the bytes of"
          " those frames, each one synchronized write of the same encoder as in a terminal"
          " (xterm.js answers the start-up query as a terminal without rectangle copies, so"
          " these are the figures of \"bytes per frame, ours\" above);"
          " *sizes*, each file of `build/web/` as served, and compressed with gzip -9.")


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
"""Figures for the page, measured in headless Chromium from the page's own server on 127.0.0.1:
the time from navigation to the first whole menu in the terminal, on this machine and over a
slow link; the download sizes; and, for each of the terminal's renderers, with the CPU at its
speed and slowed down, the main thread's busy share while playing and the ticks of the frames as
the game sends them and as the page's terminal parses them. Prints a Markdown section for
BENCHMARKS.md.

    page_bench.py --site build/web [--loads 20] [--slow-loads 5] [--seconds 20]
    page_bench.py --site build/web --pace [--seconds 20] [--runs 3]

With --pace it measures the game's pace alone, for each renderer: the ticks as the game's worker
sends its frames and as the terminal draws them, and the CPU time of all of the browser's
processes per tick.
"""

import argparse
import contextlib
import io
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_page import (AUTOPILOT, DRAWN_BY, GAME_OVER, MENU, WATCH_WORKER, Page,  # noqa: E402
                      Programs, Server, open_browser, wait_until, whole_menu)

# A slow mobile link: 1.6 Mbit/s down, 750 kbit/s up, 150 ms of latency.
SLOW_LINK = {"offline": False, "latency": 150, "downloadThroughput": 1.6e6 / 8,
             "uploadThroughput": 0.75e6 / 8}
CPU_RATES = (1, 4, 8)
RENDERERS = ("webgl", "dom")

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

# Each write of frames to the terminal: when the page wrote it, when the terminal had parsed it,
# its bytes.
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


def load_times(browser, url, loads, link=None):
    driver = browser.driver
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    if link:
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", link)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_MENU})
    page = Page(browser)
    times = []
    for _ in range(loads):
        page.open(url)
        times.append(wait_until(lambda: driver.execute_script("return window.menuAt"),
                                timeout=30, what="the menu"))
        if not whole_menu(page.rows()):
            raise AssertionError("the menu seen is not the whole menu")
    return times


def sizes(site):
    """Each file the page fetches: its bytes, gzip's and brotli's as the build left them."""
    rows = []
    for name in sorted(os.listdir(site)):
        if name.endswith((".gz", ".br")):
            continue
        sizes = [os.path.getsize(os.path.join(site, name + suffix))
                 if os.path.exists(os.path.join(site, name + suffix)) else None
                 for suffix in ("", ".gz", ".br")]
        rows.append((name, *sizes))
    return rows


def play(browser, url, seconds, rate):
    """Games kept in the air by the autopilot for `seconds`, the CPU slowed `rate` times; a
    game that ends is started again. The game-over screen's two frames, which come without a
    tick, are left out. The frames' times as the game sent them and as the terminal parsed
    them, and the main thread's busy share."""
    driver = browser.driver
    page = Page(browser)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_WORKER})
    page.open(url)
    page.wait_for(whole_menu, what="the menu")
    time.sleep(1)  # the WebGL renderer, where there is one, in place
    renderer = driver.execute_script(DRAWN_BY)
    driver.execute_script(AUTOPILOT + WATCH_FRAMES)
    driver.execute_cdp_cmd("Performance.enable", {})
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})
    games = []

    def start():
        page.type("1")
        page.wait_for_text("Apasa orice tasta", timeout=20)
        driver.execute_script("frames.length = 0; watched.sent.length = 0")
        page.type("x")

    def busy():
        metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        metrics = {m["name"]: m["value"] for m in metrics}
        return metrics["TaskDuration"], metrics.get("ThreadTime", 0), time.monotonic()

    start()
    driver.execute_script("watched.short.length = 0")
    task_start, cpu_start, wall_start = busy()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.5)
        if GAME_OVER not in page.text():
            continue
        games.append(driver.execute_script(
            "return [frames.slice(0, -2), watched.sent.slice(0, -2)]"))
        back_to_menu(page)
        start()
    task_end, cpu_end, wall_end = busy()
    games.append(driver.execute_script("return [frames, watched.sent]"))
    short = driver.execute_script("return watched.short")
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
    parsed, sent, bytes_written = [], [], []
    for writes, sent_times in games:
        writes = [w for w in writes if "parsed" in w]
        parsed += [b["parsed"] - a["parsed"] for a, b in zip(writes, writes[1:])]
        sent += [b - a for a, b in zip(sent_times, sent_times[1:])]
        bytes_written += [w["bytes"] for w in writes]
    return {"renderer": renderer, "rate": rate, "games": len(games), "parsed": parsed,
            "sent": sent, "bytes": bytes_written, "short": short,
            "busy": (task_end - task_start) / (wall_end - wall_start),
            "cpu": (cpu_end - cpu_start) / (wall_end - wall_start)}


# Each time the terminal draws rows on the screen, in `drawnAt`.
WATCH_DRAWN = """
window.drawnAt = [];
term.onRender(() => drawnAt.push(performance.now()));
"""


def process_tree_cpu(pid):
    """The CPU time, in seconds, of process `pid` and all of its descendants, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as file:
                fields = file.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append((int(entry), fields))
    total, todo = 0, [pid]
    while todo:
        for child, fields in children.get(todo.pop(), []):
            total += int(fields[11]) + int(fields[12])  # utime, stime
            todo.append(child)
    return total / os.sysconf("SC_CLK_TCK")


def pace(browser, url, seconds):
    """Games kept in the air by the autopilot for `seconds`, started again when one ends: the
    periods between frames as the worker sent them and as the terminal drew them (the
    game-over screen's two frames, which come without a tick, left out), and the CPU time of
    the browser's processes over the ticks."""
    driver = browser.driver
    page = Page(driver)
    page.run_before_each_load(WATCH_WORKER)
    page.open(url)
    page.wait_for(whole_menu, what="the menu")
    time.sleep(1)  # the WebGL renderer, where there is one, in place
    renderer = driver.execute_script(DRAWN_BY)
    driver.execute_script(AUTOPILOT + WATCH_DRAWN)
    games = []

    def start():
        page.type("1")
        page.wait_for_text("Apasa orice tasta", timeout=20)
        driver.execute_script("drawnAt.length = 0; watched.sent.length = 0")
        page.type("x")

    service = browser.driver.service.process.pid
    start()
    cpu_start = process_tree_cpu(service)
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.5)
        if GAME_OVER not in page.text():
            continue
        games.append(driver.execute_script(
            "return [watched.sent.slice(0, -2), drawnAt.slice(0, -2)]"))
        back_to_menu(page)
        start()
    games.append(driver.execute_script("return [watched.sent, drawnAt]"))
    cpu = process_tree_cpu(service) - cpu_start
    sent = [b - a for times, _ in games for a, b in zip(times, times[1:])]
    drawn = [b - a for _, times in games for a, b in zip(times, times[1:])]
    return {"renderer": renderer, "sent": sent, "drawn": drawn, "games": len(games),
            "cpu per tick": 1000 * cpu / max(1, len(sent) + len(games))}


def pace_report(options):
    server = Server(options.site)
    print("| Renderer | Ticks as sent: 99th pct. / max / min / over 110 ms | As drawn: 99th pct."
          " / max / over 116 ms | Browser's CPU per tick | Games | Load average |")
    print("|---|---|---|---:|---:|---|")
    try:
        for renderer in RENDERERS:
            for _ in range(options.runs):
                b = Browser(options.chromium, options.chromedriver, renderer=renderer)
                try:
                    before = load_average()
                    run = pace(b, server.url, options.seconds)
                finally:
                    b.close()
                sent, drawn = run["sent"], run["drawn"]
                print("| %s | %.1f / %.1f / %.1f ms / %d | %.1f / %.1f ms / %d | %.1f ms | %d |"
                      " %.1f-%.1f |"
                      % (run["renderer"], percentile(sent, 0.99), max(sent), min(sent),
                         sum(1 for gap in sent if gap > 110), percentile(drawn, 0.99),
                         max(drawn), sum(1 for gap in drawn if gap > 116), run["cpu per tick"],
                         run["games"], before, load_average()), flush=True)
    finally:
        server.close()


def back_to_menu(page):
    """Types a key every fifth of a second until the game-over screen, which lets the keys of
    its first half second go, gives way to the menu."""
    deadline = time.monotonic() + 30
    while not whole_menu(page.rows() or []):
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for the menu after the game-over screen")
        page.type("x")
        time.sleep(0.2)


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def load_average():
    return os.getloadavg()[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--loads", type=int, default=20)
    parser.add_argument("--slow-loads", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=20)
    parser.add_argument("--write", help="replace the page's section of this Markdown file")
    parser.add_argument("--pace", action="store_true", help="the game's pace alone")
    parser.add_argument("--runs", type=int, default=3, help="with --pace: runs of each renderer")
    options = parser.parse_args()
    if options.pace:
        pace_report(options)
        return

    def browser(renderer="webgl"):
        programs = Programs()
        programs.chromium, programs.chromedriver = options.chromium, options.chromedriver
        return open_browser("chromium", programs, renderer=renderer)

    started = load_average()
    server = Server(options.site)
    try:
        figures = {}
        for name, count, link in (("here", options.loads, None),
                                  ("slow", options.slow_loads, SLOW_LINK)):
            b = browser()
            try:
                before = load_average()
                figures[name] = (load_times(b, server.url, count, link), before, load_average())
            finally:
                b.close()
        runs = []
        for renderer in RENDERERS:
            for rate in CPU_RATES:
                b = browser(renderer)
                try:
                    before = load_average()
                    run = play(b, server.url, options.seconds, rate)
                    run["load"] = (before, load_average())
                    runs.append(run)
                    print("%s at 1/%d: busy %.3f, cpu %.3f, %d frames, load %.1f-%.1f"
                          % (renderer, rate, run["busy"], run["cpu"], len(run["sent"]),
                             *run["load"]),
                          file=sys.stderr, flush=True)
                    version = b.driver.capabilities.get("browserVersion", "?")
                finally:
                    b.close()
    finally:
        server.close()

    section = io.StringIO()
    with contextlib.redirect_stdout(section):
        report(options, figures, runs, version, uptime(), started)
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


def loads_row(what, figure, goal):
    times, before, after = figure
    return ("| %s, median of %d | %.0f ms (fastest %.0f, slowest %.0f) | %s | %.1f-%.1f |"
            % (what, len(times), statistics.median(times), min(times), max(times), goal,
               before, after))


def report(options, figures, runs, version, load, started):
    """`started`: the load average before the first browser started."""
    print("## The page in a browser\n")
    print("Measured in headless Chromium %s (WebGL drawn in software by Mesa's llvmpipe under"
          " a GPU's name, which the page takes for a GPU as it would a real one, or turned"
          " off), from the page's own server (`web/serve.py`) on 127.0.0.1, the tab in front, by"
          " `tests/web/page_bench.py`; the load average (1 minute) before and after each figure"
          " beside it; `uptime` after the run: `%s`.\n" % (version, load))
    loads = [figures[name][i] for name in figures for i in (1, 2)]
    loads += [load for run in runs for load in run["load"]]
    if started > os.cpu_count():
        print("**The machine was busy with other work during this run** (load average %.1f on %d"
              " cores as it began, up to %.1f): every timing below is stretched by it, the page's"
              " as much as the game's; the goals are for a quiet machine, where `make bench-web`"
              " should be run again.\n" % (started, os.cpu_count(), max(loads)))
    elif max(loads) > os.cpu_count():
        print("The load average was %.1f as the run began, with no other work on the machine;"
              " it rose to %.1f on %d cores with the browser's own work (Chromium's processes,"
              " WebGL drawn in software), which the timings below include.\n"
              % (started, max(loads), os.cpu_count()))
    print("| Figure | Value | Goal | Load average |")
    print("|---|---|---|---|")
    print(loads_row("Page load to the first whole menu, no cache", figures["here"],
                    "under 300 ms"))
    print(loads_row("The same over a slow link (1.6 Mbit/s, 150 ms, no cache)", figures["slow"],
                    "within 2 s"))
    print()
    print("While playing, for each renderer and CPU speed (CPU slowed by Chromium's throttling):\n")
    print("| Renderer, CPU | Main thread busy / on a core | Frames in 20 s of play, sent /"
          " parsed | Tick 99th pct. as sent | Tick 99th pct. as parsed | Waits under 4 ms, the"
          " latest | Games | Load average |")
    print("|---|---:|---|---:|---:|---|---:|---|")
    for run in runs:
        sent, parsed = run["sent"], run["parsed"]
        short = run["short"]
        print("| %s, %s | %.1f %% / %.1f %% | %.0f / %.0f | %.1f ms | %.1f ms | %s | %d | %.1f-%.1f |"
              % (run["renderer"], "full speed" if run["rate"] == 1 else "%dx slower" % run["rate"],
                 100 * run["busy"], 100 * run["cpu"], 20000 / statistics.mean(sent),
                 20000 / statistics.mean(parsed),
                 percentile(sent, 0.99), percentile(parsed, 0.99),
                 "%d, %.1f ms late" % (len(short), max(short)) if short else "none",
                 run["games"], *run["load"]))
    print()
    print("Goals: main thread busy under 5 %; at 4x and 8x at least 198 frames in 20 s, the tick's"
          " 99th percentile at most 102 ms as the game sends, at most 120 ms (4x) and 150 ms (8x)"
          " as the terminal parses; at full speed at most 102 ms as parsed.\n")
    writes = [b for run in runs if run["rate"] == 1 for b in run["bytes"]]
    print("Bytes per write to the terminal at full speed, median / mean / largest: %d / %.0f / %d"
          "\n" % (statistics.median(writes), statistics.mean(writes), max(writes)))
    print("| File | Bytes | gzip -9 | brotli -q 11 |")
    print("|---|---:|---:|---:|")
    totals = [0, 0, 0]
    for name, raw, packed, brotli in sizes(options.site):
        print("| `%s` | %d | %s | %s |" % (name, raw, packed or "", brotli or ""))
        sent = [raw, packed or raw, brotli or packed or raw]
        totals = [t + v for t, v in zip(totals, sent)]
    print("| the whole page | %d | %d | %d (goal: under 200 KB) |" % tuple(totals))
    print()
    print("How each is taken: *page load*, from the start of the navigation to the moment the"
          " terminal's buffer first holds the whole menu, noted by a script the browser runs"
          " before the page's own, with the browser's cache off, each a new navigation; over the"
          " slow link, with Chromium's network emulation (1.6 Mbit/s down, 750 kbit/s up, 150 ms"
          " added to each request); *main thread busy*, the page's main thread's task time"
          " (DevTools `Performance.getMetrics`, TaskDuration: wall time, which a loaded machine"
          " stretches) over the wall time of the play, and *on a core*, the main thread's CPU"
          " time (ThreadTime) over the same;"
          " *frames* and *ticks*, between frames one after another of games kept in the air by a"
          " script that types a space when the bird is low, as the game sends them (noted in its"
          " worker as it posts each frame) and as the terminal has parsed each write of them (the"
          " page writes the frames that came while the terminal was busy as one write, so a"
          " late parse makes one long period, not several short ones); the game-over screen's"
          " two frames, which come without a tick, left out; *frames in 20 s*, 20 s over the"
          " mean period; *waits under 4 ms*, the game's timed waits shorter than the 4 ms a"
          " browser holds a timer set from a timer five deep for, and how long after its time the"
          " latest ended (the game's last wait before a tick is often a fraction of a"
          " millisecond); *sizes*, each file of `build/web/` and its compressed copies as the"
          " build leaves them for the server, the whole page as the page fetches it in Chromium,"
          " which takes brotli (the WebGL renderer only where there is WebGL).")


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
"""Figures for the page, measured in headless Chromium from the page's own server on 127.0.0.1:
the time from navigation to the first whole menu in the terminal, on this machine and over
slow links, and what a first visit over the slower one fetches when; the download sizes; and, for each of the terminal's renderers, with the CPU at its
speed and slowed down, the main thread's busy share while playing and the ticks of the frames as
the game sends them and as the page's terminal parses them. Prints a Markdown section for
BENCHMARKS.md.

    page_bench.py --site build/web [--loads 20] [--slow-loads 5] [--seconds 20]
    page_bench.py --site build/web --pace [--seconds 20] [--runs 3] [--engines chromium,webkit]
        [--renderers webgl,dom] > build/pace-figures.md
    scripts/splice-benchmarks build/pace-figures.md "## The game's pace in a browser"
    page_bench.py --site build/web --waterfall

With --pace it measures the game's pace alone, in each engine and renderer: the ticks as the
game's worker sends its frames, how long after its beat each was sent, as the terminal draws
them, how many timers and turns of its event loop the worker took a tick, and the CPU time of
the browser's threads and of the worker's own, per second of play. With --waterfall, what one
first visit over the slower link fetches when.
"""

import argparse
import contextlib
import io
import json
import os
import statistics
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_page import (
    AUTOPILOT,
    DRAWN_BY,
    Chromium,
    ENGINES,
    GAME_OVER,
    MENU,
    WATCH_WORKER,  # noqa: E402
    Page,
    Programs,
    Server,
    open_browser,
    wait_until,
    whole_menu,
    worker_copy,
)
import serve  # noqa: E402  (web/serve.py, put on the path by web_page)

# A slow mobile link: 1.6 Mbit/s down, 750 kbit/s up, 150 ms of latency.
SLOW_LINK = {
    "offline": False,
    "latency": 150,
    "downloadThroughput": 1.6e6 / 8,
    "uploadThroughput": 0.75e6 / 8,
}
# A slower one, as on a weak mobile signal: 400 kbit/s each way, 400 ms of latency.
SLOWER_LINK = {
    "offline": False,
    "latency": 400,
    "downloadThroughput": 400e3 / 8,
    "uploadThroughput": 400e3 / 8,
}
# The same for every fetch, the worker's and the service worker's too, which Chromium's
# emulation of the page leaves at full speed: the page's server itself sends at that pace.
SLOWER_SERVED = (SLOWER_LINK["latency"] / 1000, SLOWER_LINK["downloadThroughput"])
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
""" % [
    [row, column, text] for row, (column, text) in MENU.items()
]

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
    """Each a first visit: the site's service worker and what it kept are cleared before it."""
    driver = browser.driver
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    if link:
        driver.execute_cdp_cmd("Network.emulateNetworkConditions", link)
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH_MENU})
    page = Page(browser)
    times = []
    for _ in range(loads):
        driver.execute_cdp_cmd(
            "Storage.clearDataForOrigin",
            {"origin": url.rstrip("/"), "storageTypes": "service_workers,cache_storage"},
        )
        page.open(url)
        times.append(
            wait_until(
                lambda: driver.execute_script("return window.menuAt"), timeout=30, what="the menu"
            )
        )
        if not whole_menu(page.rows()):
            raise AssertionError("the menu seen is not the whole menu")
    return times


def sizes(site):
    """Each file the page fetches: its bytes, gzip's and brotli's as the build left them."""
    rows = []
    for name in sorted(os.listdir(site)):
        if name.endswith((".gz", ".br")):
            continue
        sizes = [
            os.path.getsize(os.path.join(site, name + suffix))
            if os.path.exists(os.path.join(site, name + suffix))
            else None
            for suffix in ("", ".gz", ".br")
        ]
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

    def busy():
        metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
        metrics = {m["name"]: m["value"] for m in metrics}
        return metrics["TaskDuration"], metrics.get("ThreadTime", 0), time.monotonic()

    def started():
        driver.execute_script("watched.short.length = 0")
        return busy()

    games, (task_start, cpu_start, wall_start), (task_end, cpu_end, wall_end) = keep_playing(
        page, seconds, ("frames", "watched.sent"), started, busy
    )
    short = driver.execute_script("return watched.short")
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": 1})
    parsed, sent, bytes_written = [], [], []
    for writes, sent_times in games:
        writes = [w for w in writes if "parsed" in w]
        parsed += [b["parsed"] - a["parsed"] for a, b in zip(writes, writes[1:])]
        sent += [b - a for a, b in zip(sent_times, sent_times[1:])]
        bytes_written += [w["bytes"] for w in writes]
    return {
        "renderer": renderer,
        "rate": rate,
        "games": len(games),
        "parsed": parsed,
        "sent": sent,
        "bytes": bytes_written,
        "short": short,
        "busy": (task_end - task_start) / (wall_end - wall_start),
        "cpu": (cpu_end - cpu_start) / (wall_end - wall_start),
    }


def chromium(options, renderer="webgl"):
    """Chromium from the paths the options give, with `renderer`."""
    programs = Programs()
    programs.chromium, programs.chromedriver = options.chromium, options.chromedriver
    return open_browser("chromium", programs, renderer=renderer)


# Before the page's own scripts, for --pace: the game's worker started from a copy of its script
# that tells the page, for each frame it posts, when (on the page's clock), how long after its
# beat (the deadline of the game's last timed wait, on the worker's clock), and how many timers
# and turns of the event loop (messages to a port) the worker took since the frame before; the
# page notes when each write of frames reached the terminal, when the terminal had parsed it, and
# each time the terminal drew rows on the screen.
WATCH_PACE = worker_copy(
    page="""
window.pace = {frames: [], writes: [], drawn: []};
new BroadcastChannel('velmorintas-pace').onmessage = (event) => pace.frames.push(event.data);
Object.defineProperty(window, 'term', {configurable: true, get() { return this._paceTerm; },
  set(term) {
    this._paceTerm = term;
    const write = term.write.bind(term);
    term.write = (bytes, done) => {
      const at = {wrote: performance.now()};
      pace.writes.push(at);
      write(bytes, () => { at.parsed = performance.now(); if (done) done(); });
    };
    term.onRender(() => pace.drawn.push(performance.now()));
  }});""",
    before="""
    const channel = new BroadcastChannel('velmorintas-pace');
    let beat = null, timers = 0, turns = 0;
    const setTimer = self.setTimeout.bind(self);
    self.setTimeout = (f, ms) => { ++timers; return setTimer(f, ms); };
    const portPost = MessagePort.prototype.postMessage;
    MessagePort.prototype.postMessage = function (...args) { ++turns; return portPost.apply(this, args); };
    const post = self.postMessage.bind(self);
    self.postMessage = (message, transfer) => {
      if (message && message.type === "frame") {
        const now = performance.now();
        channel.postMessage({sent: performance.timeOrigin + now, late: beat === null ? null : now - beat,
                             timers: timers, turns: turns});
        timers = turns = 0;
      }
      post(message, transfer);
    };
    self.paceBeat = (at) => { beat = at; };""",
    after="""
    const awaitInput = Module.terminal.awaitInput;
    Module.terminal.awaitInput = (ms) => {
      if (ms >= 0) paceBeat(performance.now() + ms);
      return awaitInput(ms);
    };""",
)

# The threads that run the game's worker, by engine, as /proc names them.
WORKER_THREAD = {
    "chromium": "DedicatedWorker",
    "webkit": "WebCore: Worker",
    "firefox": "DOM Worker",
}


def thread_seconds(pid, tid):
    """The name and the CPU seconds of thread `tid` of process `pid`, or None once it is gone."""
    try:
        with open("/proc/%d/task/%d/stat" % (pid, tid)) as file:
            stat = file.read()
    except OSError:
        return None
    fields = stat.rsplit(")", 1)[1].split()
    seconds = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")  # utime, stime
    return stat[stat.index("(") + 1 : stat.rindex(")")], seconds


def threads_under(roots):
    """Every thread of the processes `roots` and of all they started, by (pid, tid), with its
    name and CPU seconds."""
    threads = {}
    for pid in set(roots) | {child for root in roots for child, _ in descendants(root)}:
        try:
            tasks = os.listdir("/proc/%d/task" % pid)
        except OSError:
            continue
        for tid in map(int, tasks):
            found = thread_seconds(pid, tid)
            if found:
                threads[(pid, tid)] = found
    return threads


def browser_threads(browser):
    """The CPU seconds of every thread of the browser's processes (its driver, its virtual X
    server and what they started among them), by (pid, tid), with each thread's name."""
    roots = [p.pid for p in browser.processes]
    if browser.engine == "chromium":
        roots.append(browser.driver.service.process.pid)
    return threads_under(roots)


def cpu_between(engine, before, after, seconds):
    """The browser's CPU milliseconds per second of play, all of its threads and its game's
    worker's thread alone."""
    total = worker = 0
    for key, (name, cpu) in after.items():
        spent = cpu - before.get(key, (name, 0))[1]
        total += spent
        if name.startswith(WORKER_THREAD[engine]):
            worker += spent
    return 1000 * total / seconds, 1000 * worker / seconds


def pace(browser, server, seconds):
    """Games kept in the air by the autopilot for `seconds`, started again when one ends: each
    frame as the worker sent it (the game-over screen's two frames, which come without a tick,
    left out), each write as the terminal took it, each time it drew, and the browser's CPU."""
    driver = browser.driver
    page = Page(browser, server)
    page.run_before_each_load(WATCH_PACE)
    if browser.engine != "chromium":
        browser.set_viewport(1366, 768)
    page.open(server.url)
    page.wait_for(whole_menu, what="the menu")
    time.sleep(1)  # the WebGL renderer, where there is one, in place
    renderer = driver.execute_script(DRAWN_BY)
    driver.execute_script(AUTOPILOT)

    def now():
        return browser_threads(browser), time.monotonic()

    games, (cpu_start, wall_start), (cpu_end, wall_end) = keep_playing(
        page, seconds, ("pace.frames", "pace.writes", "pace.drawn"), now, now
    )
    run = {"renderer": renderer, "games": len(games), "sent": [], "late": [], "drawn": []}
    run["taken"], run["parsed"], timers, turns = [], [], [], []
    for frames, writes, drawn in games:
        run["sent"] += [b["sent"] - a["sent"] for a, b in zip(frames, frames[1:])]
        run["late"] += [f["late"] for f in frames[1:] if f["late"] is not None]
        timers += [f["timers"] for f in frames[1:]]
        turns += [f["turns"] for f in frames[1:]]
        run["drawn"] += [b - a for a, b in zip(drawn, drawn[1:])]
        for write in writes:
            if "parsed" not in write:
                continue
            run["parsed"].append(write["parsed"] - write["wrote"])
            after = [at for at in drawn if at >= write["parsed"]]
            if after:
                run["taken"].append(after[0] - write["wrote"])
    run["timers"] = statistics.mean(timers)
    run["turns"] = statistics.mean(turns)
    run["cpu"], run["worker cpu"] = cpu_between(
        browser.engine, cpu_start, cpu_end, wall_end - wall_start
    )
    run["version"] = driver.capabilities.get("browserVersion", "?")
    return run


def pace_report(options):
    print("## The game's pace in a browser\n")
    print(
        "The game's ticks in each engine, by `tests/web/page_bench.py --pace`: %d s of games kept"
        " in the air, %d runs of each engine and renderer; `uptime` as the runs began: `%s`.\n"
        % (options.seconds, options.runs, uptime())
    )
    print(
        "| Engine, renderer | Ticks as sent: 99th pct. / max / min, over 110 ms | Sent after"
        " its beat: 99th pct. / max | As drawn: 99th pct. / max, over 116 ms | Write to drawn:"
        " 99th pct. / max | Timers / turns a tick | CPU, all / the worker's thread |"
        " Load average |"
    )
    print("|---|---|---|---|---|---|---|---|")
    programs = Programs()
    programs.chromium, programs.chromedriver = options.chromium, options.chromedriver
    for engine in filter(None, options.engines.split(",")):
        for renderer in filter(None, options.renderers.split(",")):
            for _ in range(options.runs):
                # A server of its own each run: what it puts before the page's scripts is the
                # run's.
                server = Server(options.site)
                browser = open_browser(engine, programs, renderer=renderer)
                try:
                    before = load_average()
                    run = pace(browser, server, options.seconds)
                finally:
                    browser.close()
                    server.close()
                sent, drawn, late, taken = run["sent"], run["drawn"], run["late"], run["taken"]
                print(
                    "| %s %s, %s | %.1f / %.1f / %.1f ms, %d | %.1f / %.1f ms | %.1f / %.1f ms,"
                    " %d | %.1f / %.1f ms | %.1f / %.1f | %.0f / %.1f ms/s | %.1f-%.1f |"
                    % (
                        browser.name,
                        run["version"],
                        run["renderer"],
                        percentile(sent, 0.99),
                        max(sent),
                        min(sent),
                        sum(1 for gap in sent if gap > 110),
                        percentile(late, 0.99),
                        max(late),
                        percentile(drawn, 0.99),
                        max(drawn),
                        sum(1 for gap in drawn if gap > 116),
                        percentile(taken, 0.99),
                        max(taken),
                        run["timers"],
                        run["turns"],
                        run["cpu"],
                        run["worker cpu"],
                        before,
                        load_average(),
                    ),
                    flush=True,
                )
    print()
    print(
        "Goals: each tick's frame sent within 2 ms of its beat, the ticks as sent at most 102 ms"
        " at the 99th percentile and none over 110 ms, and as drawn none over 116 ms, in every"
        " engine. A frame is drawn at the display's refresh after it came (xterm.js draws in an"
        " animation frame), so that the ticks as drawn are six or seven refreshes apart, 97 or"
        " 113 ms at WebKitGTK's 62 Hz on Xvfb, where write to drawn is up to a refresh.\n"
    )
    print(
        "How each is taken: *ticks as sent*, between frames one after another as the game's"
        " worker posts them (the game-over screen's two frames, which come without a tick,"
        " left out), and how many were over 110 ms; *sent after its beat*, from the time the"
        " game's tick was due (the deadline of its last timed wait, on the worker's clock) to"
        " the frame's post; *as drawn*, between the terminal's renders (xterm.js's `onRender`),"
        " and how many were over 116 ms; *write to drawn*, from the page's write of frames to"
        " the terminal to the first render after xterm.js had parsed it; *timers / turns*,"
        " the worker's `setTimeout` calls and its messages to a port (each a turn of its event"
        " loop) per tick, the mean; *CPU*, milliseconds per second of play of all of the"
        " browser's threads (its driver and virtual X server among them) and of the game's"
        " worker's thread alone (`/proc/PID/task/TID/stat`); the load average (1 minute)"
        " before and after the run. Firefox and WebKit give the page's clock to the"
        " millisecond only, so their times are whole milliseconds."
    )


def keep_playing(page, seconds, watched, started, stopped):
    """Games kept in the air by the autopilot for `seconds`, each that ends started again: for
    each game, what the page keeps in the arrays named in `watched`, emptied as the game starts,
    the game-over screen's two frames, which come without a tick, left out. What `started` gives
    once the first game runs and `stopped` gives when the time is up come beside the games."""
    driver = page.driver

    def start():
        page.type("1")
        page.wait_for_text("Apasa orice tasta", timeout=20)
        driver.execute_script("; ".join(name + ".length = 0" for name in watched))
        page.type("x")

    def taken(cut=""):
        return driver.execute_script("return [%s]" % ", ".join(name + cut for name in watched))

    games = []
    start()
    first = started()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.5)
        if GAME_OVER not in page.text():
            continue
        games.append(taken(".slice(0, -2)"))
        back_to_menu(page)
        start()
    last = stopped()
    games.append(taken())
    return games, first, last


def back_to_menu(page):
    """Types a key every fifth of a second until the game-over screen, which lets the keys of
    its first half second go, gives way to the menu."""
    deadline = time.monotonic() + 30
    while not whole_menu(page.rows() or []):
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for the menu after the game-over screen")
        page.type("x")
        time.sleep(0.2)


def network_events(browser):
    """Each request of the page in DevTools' Network events since the last call: its file,
    when it was sent, its first byte and its last (ms from the first request), its bytes."""
    requests = {}
    for entry in browser.driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        event, params = message["method"], message.get("params", {})
        if event == "Network.requestWillBeSent" and params["request"]["url"].startswith("http"):
            path = urllib.parse.urlsplit(params["request"]["url"]).path
            requests[params["requestId"]] = {"path": path, "asked": params["timestamp"]}
        request = requests.get(params.get("requestId"))
        if not request:
            continue
        if event == "Network.responseReceived" and params["response"].get("timing"):
            timing = params["response"]["timing"]
            request["first"] = timing["requestTime"] + timing["receiveHeadersEnd"] / 1000
        elif event in ("Network.loadingFinished", "Network.loadingFailed"):
            request["last"] = params["timestamp"]
            request["bytes"] = params.get("encodedDataLength", 0)
    return list(requests.values())


def waterfall(options):
    """One first visit over the slower link, each way it is taken: what the page fetched when,
    up to half a second after the first whole menu, as Markdown."""
    text = io.StringIO()

    def table(title, menu, answers):
        start = min(answer["asked"] for answer in answers)
        print("%s: the first whole menu at %.0f ms.\n" % (title, menu), file=text)
        print("| File | Asked | First byte | Last byte | Bytes |", file=text)
        print("|---|---:|---:|---:|---:|", file=text)
        for answer in sorted(answers, key=lambda answer: answer["asked"]):
            times = [
                "%.0f" % (1000 * (answer[key] - start)) if key in answer else ""
                for key in ("asked", "first", "last")
            ]
            if 1000 * (answer["asked"] - start) > menu + 500:
                continue
            name = answer["path"].lstrip("/") or "index.html"
            print(
                "| `%s` | %s | %s | %s | %s |" % (name, *times, answer.get("bytes", "")), file=text
            )
        print(file=text)

    programs = Programs()
    programs.chromium, programs.chromedriver = options.chromium, options.chromedriver
    for served in (False, True):
        server = Server(options.site, link=SLOWER_SERVED if served else None, as_built=True)
        b = Chromium(programs, network_log=True)
        try:
            before = load_average()
            menu = load_times(b, server.url, 1, None if served else SLOWER_LINK)[0]
            time.sleep(2)  # what comes after the menu: the WebGL renderer, the icon
            if served:
                title = "Every fetch over the link, the page's server sending at its pace"
                answers = server.link.answers
            else:
                title = (
                    "Chromium's emulation of the link for the page, its DevTools' Network events"
                    " (the worker's fetches are not among them, and come at full speed)"
                )
                answers = network_events(b)
            table("%s; load average %.1f-%.1f" % (title, before, load_average()), menu, answers)
        finally:
            b.close()
            server.close()
    return text.getvalue()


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
    parser.add_argument(
        "--renderers", default="webgl", help="with --pace: the renderers asked for, each in turn"
    )
    parser.add_argument(
        "--engines",
        default=",".join(ENGINES),
        help="the engines measured the same way, after Chromium's own figures",
    )
    parser.add_argument("--engine-loads", type=int, default=10)
    parser.add_argument(
        "--waterfall", action="store_true", help="what a first visit fetches when, slowly"
    )
    options = parser.parse_args()
    if options.pace:
        pace_report(options)
        return
    if options.waterfall:
        print(waterfall(options), end="")
        return

    def browser(renderer="webgl"):
        return chromium(options, renderer)

    started = load_average()
    server = Server(options.site, as_built=True)
    served_slowly = Server(options.site, link=SLOWER_SERVED, as_built=True)
    try:
        figures = {}
        for name, count, link, url in (
            ("here", options.loads, None, server.url),
            ("slow", options.slow_loads, SLOW_LINK, server.url),
            ("slower", options.slow_loads, SLOWER_LINK, server.url),
            ("slower served", options.slow_loads, None, served_slowly.url),
        ):
            b = browser()
            try:
                before = load_average()
                figures[name] = (load_times(b, url, count, link), before, load_average())
            finally:
                b.close()
        first_visit = waterfall(options)
        runs = []
        for renderer in RENDERERS:
            for rate in CPU_RATES:
                b = browser(renderer)
                try:
                    before = load_average()
                    run = play(b, server.url, options.seconds, rate)
                    run["load"] = (before, load_average())
                    runs.append(run)
                    print(
                        "%s at 1/%d: busy %.3f, cpu %.3f, %d frames, load %.1f-%.1f"
                        % (renderer, rate, run["busy"], run["cpu"], len(run["sent"]), *run["load"]),
                        file=sys.stderr,
                        flush=True,
                    )
                    version = b.driver.capabilities.get("browserVersion", "?")
                finally:
                    b.close()
    finally:
        server.close()
        served_slowly.close()
    programs = Programs()
    programs.chromium, programs.chromedriver = options.chromium, options.chromedriver
    engine_runs = []
    for engine in filter(None, options.engines.split(",")):
        engine_runs.append(
            engine_run(engine, programs, options.site, options.engine_loads, options.seconds)
        )
        print(
            "%s: %d frames, main thread %.3f"
            % (engine, len(engine_runs[-1]["sent"]), engine_runs[-1]["main"]),
            file=sys.stderr,
            flush=True,
        )

    section = io.StringIO()
    with contextlib.redirect_stdout(section):
        report(options, figures, runs, version, uptime(), started)
        print("\n### A first visit over the slower link\n")
        print(
            "What the page fetched when (`page_bench.py --waterfall`), in ms from the start of"
            " the navigation: each request asked, its first byte and its last, and its bytes as"
            " sent, headers included.\n"
        )
        print(first_visit, end="")
        if engine_runs:
            engines_report(engine_runs)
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
        text = text[:start] + section + (text[end + 1 :] if end >= 0 else "")
    with open(path, "w") as file:
        file.write(text)


def loads_row(what, figure, goal):
    times, before, after = figure
    return "| %s, median of %d | %.0f ms (fastest %.0f, slowest %.0f) | %s | %.1f-%.1f |" % (
        what,
        len(times),
        statistics.median(times),
        min(times),
        max(times),
        goal,
        before,
        after,
    )


def report(options, figures, runs, version, load, started):
    """`started`: the load average before the first browser started."""
    print("## The page in a browser\n")
    print(
        "Measured in headless Chromium %s (WebGL drawn in software by Mesa's llvmpipe under"
        " a GPU's name, which the page takes for a GPU as it would a real one, or turned"
        " off), from the page's own server (`web/serve.py`) on 127.0.0.1, the tab in front, by"
        " `tests/web/page_bench.py`; the load average (1 minute) before and after each figure"
        " beside it; `uptime` after the run: `%s`.\n" % (version, load)
    )
    loads = [figures[name][i] for name in figures for i in (1, 2)]
    loads += [load for run in runs for load in run["load"]]
    if started > os.cpu_count():
        print(
            "**The machine was busy with other work during this run** (load average %.1f on %d"
            " cores as it began, up to %.1f): every timing below is stretched by it, the page's"
            " as much as the game's; the goals are for a quiet machine, where `make bench-web`"
            " should be run again.\n" % (started, os.cpu_count(), max(loads))
        )
    elif max(loads) > os.cpu_count():
        print(
            "The load average was %.1f as the run began; it rose to %.1f on %d cores with the"
            " browser's own work (Chromium's processes, WebGL drawn in software) and whatever"
            " else ran on the machine, which the timings below include.\n"
            % (started, max(loads), os.cpu_count())
        )
    print("| Figure | Value | Goal | Load average |")
    print("|---|---|---|---|")
    print(loads_row("Page load to the first whole menu, no cache", figures["here"], "under 300 ms"))
    print(
        loads_row(
            "The same over a slow link (1.6 Mbit/s, 150 ms, no cache)",
            figures["slow"],
            "within 2 s",
        )
    )
    print(
        loads_row(
            "The same over a slower link (400 kbit/s, 400 ms, no cache)",
            figures["slower"],
            "within 2.2 s",
        )
    )
    print(
        loads_row(
            "The same with every fetch over the slower link, the workers' too",
            figures["slower served"],
            "",
        )
    )
    print()
    print("While playing, for each renderer and CPU speed (CPU slowed by Chromium's throttling):\n")
    print(
        "| Renderer, CPU | Main thread busy / on a core | Frames in 20 s of play, sent /"
        " parsed | Tick 99th pct. as sent | Tick 99th pct. as parsed | Waits under 4 ms, the"
        " latest | Games | Load average |"
    )
    print("|---|---:|---|---:|---:|---|---:|---|")
    for run in runs:
        sent, parsed = run["sent"], run["parsed"]
        short = run["short"]
        print(
            "| %s, %s | %.1f %% / %.1f %% | %.0f / %.0f | %.1f ms | %.1f ms | %s | %d | %.1f-%.1f |"
            % (
                run["renderer"],
                "full speed" if run["rate"] == 1 else "%dx slower" % run["rate"],
                100 * run["busy"],
                100 * run["cpu"],
                20000 / statistics.mean(sent),
                20000 / statistics.mean(parsed),
                percentile(sent, 0.99),
                percentile(parsed, 0.99),
                "%d, %.1f ms late" % (len(short), max(short)) if short else "none",
                run["games"],
                *run["load"],
            )
        )
    print()
    print(
        "Goals: main thread busy under 5 %; at 4x and 8x at least 198 frames in 20 s, the tick's"
        " 99th percentile at most 102 ms as the game sends, at most 120 ms (4x) and 150 ms (8x)"
        " as the terminal parses; at full speed at most 102 ms as parsed.\n"
    )
    writes = [b for run in runs if run["rate"] == 1 for b in run["bytes"]]
    print(
        "Bytes per write to the terminal at full speed, median / mean / largest: %d / %.0f / %d"
        "\n" % (statistics.median(writes), statistics.mean(writes), max(writes))
    )
    print("| File | Bytes | gzip -9 | brotli -q 11 |")
    print("|---|---:|---:|---:|")
    totals = [0, 0, 0]
    for name, raw, packed, brotli in sizes(options.site):
        print("| `%s` | %d | %s | %s |" % (name, raw, packed or "", brotli or ""))
        sent = [raw, packed or raw, brotli or packed or raw]
        totals = [t + v for t, v in zip(totals, sent)]
    print("| the whole page | %d | %d | %d (goal: at most 160 KB) |" % tuple(totals))
    print()
    print(
        "How each is taken: *page load*, from the start of the navigation to the moment the"
        " terminal's buffer first holds the whole menu, noted by a script the browser runs"
        " before the page's own, with the browser's cache off, each a new navigation and a"
        " first visit (the site's service worker and its copies cleared before it); over the"
        " slow links, with Chromium's network emulation of the page (1.6 Mbit/s down, 750"
        " kbit/s up, 150 ms added to each request; 400 kbit/s each way, 400 ms), which leaves"
        " the game's worker and the service worker at full speed; *with every fetch over the"
        " slower link*, the page's server itself sending at 400 kbit/s in all, each answer"
        " 400 ms after its request; *main thread busy*, the page's main thread's task time"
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
        " which takes brotli (the WebGL renderer only where there is WebGL)."
    )


# ---- Each engine: the same figures, measured the same way in each ------------------------------

# The processes that run a page's main thread, by engine: their main thread is the process's own.
CONTENT_PROCESS = {
    "chromium": "--type=renderer",
    "webkit": "WebKitWebProcess",
    "firefox": "-isForBrowser",
}


def descendants(pid):
    """Each process under `pid`, with its command line."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as file:
                parent = int(file.read().rsplit(")", 1)[1].split()[1])
            with open("/proc/%s/cmdline" % entry, "rb") as file:
                line = file.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        children.setdefault(parent, []).append((int(entry), line))
    found, todo = [], [pid]
    while todo:
        for child, line in children.get(todo.pop(), []):
            found.append((child, line))
            todo.append(child)
    return found


def main_thread_times(browser):
    """The CPU seconds of the main thread of each of the engine's content processes."""
    root = (
        browser.driver.service.process.pid
        if browser.engine == "chromium"
        else browser.processes[-1].pid
    )
    times = {}
    for pid, line in descendants(root):
        found = thread_seconds(pid, pid) if CONTENT_PROCESS[browser.engine] in line else None
        if found:
            times[pid] = found[1]
    return times


def engine_run(engine, programs, site, loads, seconds):
    """In one engine, its window's page 1366x768, drawn as the engine draws by default: the
    loads to the first whole menu, then `seconds` of games kept in the air."""
    server = Server(site)
    browser = open_browser(engine, programs, renderer="webgl")
    try:
        browser.set_viewport(1366, 768)
        page = Page(browser, server)
        driver = browser.driver
        page.run_before_each_load(WATCH_MENU)
        page.run_before_each_load(WATCH_WORKER)
        before = load_average()
        times = []
        for _ in range(loads):
            page.open(server.url)
            times.append(
                wait_until(
                    lambda: driver.execute_script("return window.menuAt"),
                    timeout=30,
                    what="the menu",
                )
            )
            if len(times) == 1:
                time.sleep(1)  # the WebGL renderer fetched, where there is WebGL
                sent_bytes = bytes_sent(site, server.asked)
        load = (before, load_average())
        page.open(server.url)
        page.wait_for(whole_menu, what="the menu")
        time.sleep(1)  # the WebGL renderer, where there is one, in place
        renderer = driver.execute_script(DRAWN_BY)
        driver.execute_script(AUTOPILOT + WATCH_FRAMES)
        before = load_average()

        def now():
            return main_thread_times(browser), time.monotonic()

        games, (cpu_start, wall_start), (cpu_end, wall_end) = keep_playing(
            page, seconds, ("frames", "watched.sent"), now, now
        )
        version = driver.capabilities.get("browserVersion", "?")
    finally:
        browser.close()
        server.close()
    parsed, sent = [], []
    for writes, sent_times in games:
        writes = [w for w in writes if "parsed" in w]
        parsed += [b["parsed"] - a["parsed"] for a, b in zip(writes, writes[1:])]
        sent += [b - a for a, b in zip(sent_times, sent_times[1:])]
    cpu = max(cpu_end.get(pid, 0) - cpu_start.get(pid, 0) for pid in cpu_end) if cpu_end else 0
    return {
        "engine": browser.name,
        "version": version,
        "renderer": renderer,
        "loads": times,
        "loads_load": load,
        "sent": sent,
        "parsed": parsed,
        "games": len(games),
        "main": cpu / (wall_end - wall_start),
        "load": (before, load_average()),
        "bytes": sent_bytes,
    }


def bytes_sent(site, asked):
    """The bytes of each file a first load asked for, as the page's server sends it to a
    browser that takes what it said it takes."""
    total, encodings = 0, set()
    seen = set()
    for path, accepted in asked:
        name = path.split("?")[0].lstrip("/") or "index.html"
        if name in seen or not os.path.exists(os.path.join(site, name)):
            continue
        seen.add(name)
        takes = serve.accepted_encodings(accepted)
        for encoding, suffix in serve.ENCODINGS:
            if encoding in takes and os.path.exists(os.path.join(site, name + suffix)):
                total += os.path.getsize(os.path.join(site, name + suffix))
                encodings.add(encoding)
                break
        else:
            total += os.path.getsize(os.path.join(site, name))
    return total, sorted(encodings)


def engines_report(runs):
    print("\n### Each engine\n")
    print(
        "The same page in each engine, measured the same way (`page_bench.py --engines`): the"
        " page's viewport 1366x768, drawn as the engine draws it by default (WebGL where the"
        " engine gives the page a context, else the page's own elements); Chromium headless"
        " through chromedriver, WebKitGTK's MiniBrowser under Xvfb through WebKitWebDriver,"
        " Firefox ESR through Marionette (with WebGL, on Xvfb: headless, it has none).\n"
    )
    print(
        "| Engine | Drawn by | Load to the first whole menu, median (fastest-slowest) | Page"
        " as sent | Frames in 20 s, sent / drawn | Tick 99th pct. / max as sent | Tick 99th"
        " pct. / max as drawn | Main thread on a core | Games | Load average |"
    )
    print("|---|---|---|---|---|---|---|---:|---:|---|")
    for run in runs:
        sent, parsed, loads = run["sent"], run["parsed"], run["loads"]
        size, encodings = run["bytes"]
        print(
            "| %s %s | %s | %.0f ms (%.0f-%.0f), %d loads | %.1f KiB (%s) | %.0f / %.0f |"
            " %.1f / %.1f ms | %.1f / %.1f ms | %.1f %% | %d | %.1f-%.1f, %.1f-%.1f |"
            % (
                run["engine"],
                run["version"],
                run["renderer"],
                statistics.median(loads),
                min(loads),
                max(loads),
                len(loads),
                size / 1024,
                ", ".join(encodings) or "plain",
                20000 / statistics.mean(sent),
                20000 / statistics.mean(parsed),
                percentile(sent, 0.99),
                max(sent),
                percentile(parsed, 0.99),
                max(parsed),
                100 * run["main"],
                run["games"],
                *run["loads_load"],
                *run["load"],
            )
        )
    print()
    print(
        "How each is taken: *load*, from the start of the navigation to the moment the"
        " terminal's buffer first holds the whole menu, noted by a script the test server puts"
        " before the page's own, each a new navigation (the server sends every file with"
        " `Cache-Control: no-cache` and no validator, so each is fetched again; the service"
        " worker, in place after the first, asks the network first); *frames* and *ticks* as"
        " in the table above, as the worker posts each frame and as the terminal has parsed"
        " each write; *main thread on a core*, the CPU time of the main thread of the engine's"
        " page process (`/proc/PID/task/PID/stat`, the busiest such process) over the wall time"
        " of the play; *page as sent*, the files the first visit asked the page's server for"
        " (the service worker's copies of every file among them), each at the size the server"
        " sends it in the compression the engine said it takes; the load average (1 minute)"
        " before and after the loads, then the play. Firefox and WebKit give the page's clock"
        " to the millisecond only, so their ticks are whole milliseconds."
    )


if __name__ == "__main__":
    main()

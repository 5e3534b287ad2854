# SPDX-License-Identifier: MIT
"""What each of the terminal's renderers costs the page's main thread in play, in one engine:
games kept in the air for `--seconds` with WebGL (Mesa's llvmpipe on this machine without a GPU,
which WebKitGTK gives a page under a masked name) and with the page's own elements, each
`--runs` times, in turn. Prints a Markdown table.

    main_thread_bench.py --site build/web [--engine webkit] [--seconds 20] [--runs 3]

The main thread's share is sampled: a worker of the page's own sends the time every 4 ms, and a
message the main thread takes more than 2 ms later than the quickest found it busy (a task, or a
wait on the GPU's pixels, which costs no CPU time). Beside it, the CPU time of the main thread of
the engine's content process, and of all the browser's processes, per second of play.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_bench import (  # noqa: E402
    WATCH_FRAMES,
    keep_playing,
    load_average,
    main_thread_times,
    threads_under,
    uptime,
)
from web_page import (  # noqa: E402
    AUTOPILOT,
    DRAWN_BY,
    ENGINES,
    Page,
    Programs,
    Server,
    open_browser,
    whole_menu,
)

# Each message's lateness in `held.late`, in ms on the page's clock.
WATCH_HELD = """
window.held = {late: []};
const source = 'setInterval(() => postMessage(performance.timeOrigin + performance.now()), 4)';
const sampler = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
sampler.onmessage = (event) => held.late.push(performance.timeOrigin + performance.now() - event.data);
"""

BUSY_AFTER = 2.0  # ms later than the quickest message: the main thread was busy


def held_share(late):
    quickest = min(late)
    return sum(1 for ms in late if ms > quickest + BUSY_AFTER) / len(late)


def run(engine, programs, site, renderer, seconds):
    server = Server(site)
    browser = open_browser(engine, programs, renderer=renderer)
    try:
        browser.set_viewport(1366, 768)
        page = Page(browser, server)
        driver = browser.driver
        page.open(server.url)
        page.wait_for(whole_menu, what="the menu")
        time.sleep(1)  # the WebGL renderer, where there is one, in place
        drawn = driver.execute_script(DRAWN_BY)
        driver.execute_script(AUTOPILOT + WATCH_FRAMES + WATCH_HELD)
        root = (
            browser.driver.service.process.pid
            if engine == "chromium"
            else browser.processes[-1].pid
        )

        def now():
            every = sum(cpu for _, cpu in threads_under([root]).values())
            return main_thread_times(browser), every, time.monotonic()

        def started():
            driver.execute_script("held.late.length = 0")
            return now()

        def stopped():
            return now() + (driver.execute_script("return held.late"),)

        before = load_average()
        games, (main0, all0, wall0), (main1, all1, wall1, late) = keep_playing(
            page, seconds, ("frames",), started, stopped
        )
        wall = wall1 - wall0
        main = max((main1[pid] - main0.get(pid, 0) for pid in main1), default=0)
        return {
            "renderer": drawn,
            "held": held_share(late),
            "samples": len(late),
            "main": main / wall,
            "all": (all1 - all0) / wall,
            "frames": sum(len(writes) for (writes,) in games),
            "load": (before, load_average()),
        }
    finally:
        browser.close()
        server.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--engine", choices=ENGINES, default="webkit")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    programs = Programs()
    print("`%s`, before\n" % uptime())
    print("| Drawn by | Main thread busy | Its CPU | All processes' CPU | Frames | Load average |")
    print("|---|---|---|---|---|---|")
    for _ in range(options.runs):
        for renderer in ("webgl", "dom"):
            figures = run(options.engine, programs, options.site, renderer, options.seconds)
            print(
                "| %s | %.1f %% of %d samples | %.1f %% of a core | %.2f cores | %d | %.2f-%.2f |"
                % (
                    figures["renderer"],
                    100 * figures["held"],
                    figures["samples"],
                    100 * figures["main"],
                    figures["all"],
                    figures["frames"],
                    *figures["load"],
                ),
                flush=True,
            )
    print("\n`%s`, after" % uptime())


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
"""The page served from 127.0.0.1 and played in headless Chromium: what the tests, the benchmark
and the screenshot share. What the page shows is read from its terminal's own buffer."""

import os
import shutil
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

COLUMNS = 131
ROWS = 36


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web"))
import serve  # noqa: E402


class Server:
    """Serves a folder on a free port of 127.0.0.1 with the page's own server, quietly; each
    request whose path `hold` is true for waits until `hold` returns. While `down`, it answers
    nothing and closes the connection, as a network that is off."""

    def __init__(self, folder, hold=None):
        self.down = False
        server = self

        class Handler(serve.Handler):
            def log_message(self, *args):
                pass

            def serve(self, body):
                if hold:
                    hold(self.path)
                if server.down:
                    self.close_connection = True
                    return
                super().serve(body)

        self.httpd = serve.make_server(folder, handler=Handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    """Headless Chromium with a profile of its own, so that each starts with no record; with
    WebGL as a GPU gives it (`webgl`), or with no WebGL at all (`dom`), as on a browser where the
    page's terminal draws with its own elements; or with WebGL drawn in software, which the page
    leaves for its own elements: by SwiftShader (`swiftshader`) or Mesa's llvmpipe (`llvmpipe`).

    The machine has no GPU: for `webgl`, Mesa's llvmpipe stands in for one, under a name of a
    GPU's (Mesa's own setting `force_gl_renderer`), so that the browser and the page take it for
    a GPU and the page draws with WebGL, as on a machine with one."""

    RENDERERS = {"webgl": ("--use-angle=gl-egl", "--ignore-gpu-blocklist"),
                 "dom": ("--disable-webgl", "--disable-webgl2"),
                 "swiftshader": ("--use-angle=swiftshader", "--enable-unsafe-swiftshader"),
                 "llvmpipe": ("--use-angle=gl-egl", "--ignore-gpu-blocklist")}
    GPU = {"webgl": {"force_gl_renderer": "GPU of the tests", "LP_NUM_THREADS": "2"},
           "llvmpipe": {"LP_NUM_THREADS": "2"}}

    def __init__(self, chromium, chromedriver, width=1400, height=900, renderer="webgl",
                 background_slowed=False):
        self.profile = tempfile.mkdtemp(prefix="velmorintas-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        # A tab in front all the time: timers are never slowed down; or, `background_slowed`,
        # a background tab's timers slowed as a browser slows them (chromedriver turns that off
        # by default).
        in_front = ("--disable-background-timer-throttling", "--disable-renderer-backgrounding")
        if background_slowed:
            in_front = ()
            options.add_experimental_option("excludeSwitches", [
                "disable-background-timer-throttling", "disable-renderer-backgrounding",
                "disable-backgrounding-occluded-windows"])
        for argument in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage",
                         "--user-data-dir=" + self.profile,
                         "--window-size=%d,%d" % (width, height)) + in_front + \
                self.RENDERERS[renderer]:
            options.add_argument(argument)
        # What Chromium keeps beside a profile (its crash reports' folder, the desktop's settings
        # cache) goes in the profile's folder too: the profile is its home.
        env = {name: value for name, value in os.environ.items()
               if name not in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME",
                               "XDG_STATE_HOME")}
        env["HOME"] = self.profile
        env.update(self.GPU.get(renderer, {}))
        self.driver = webdriver.Chrome(service=Service(chromedriver, env=env), options=options)

    def close(self):
        try:
            self.driver.quit()
        finally:
            shutil.rmtree(self.profile, ignore_errors=True)


# Which renderer draws the page's terminal: "webgl" (its canvas) or "dom" (the page's own
# elements); null while neither is in place.
DRAWN_BY = """
    const screen = document.querySelector('.xterm-screen');
    return screen.querySelector('canvas') ? 'webgl'
         : screen.querySelector('.xterm-rows') ? 'dom' : null;"""


def wait_until(condition, timeout=10.0, what="the condition"):
    """Polls `condition` until it gives something true, which it returns; fails after
    `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.02)


class Page:
    """One tab with the game's page."""

    def __init__(self, driver):
        self.driver = driver

    def open(self, url):
        self.driver.get(url)

    def run_before_each_load(self, script):
        """Runs `script` in every document this tab loads from now on, before the page's own."""
        self.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": script})

    def state(self):
        return self.driver.execute_script("return document.body.dataset.state")

    def rows(self):
        """The terminal's 36 rows, each its 131 cells."""
        return self.driver.execute_script("""
            if (!window.term) return null;
            const buffer = term.buffer.active;
            const rows = [];
            for (let y = 0; y < term.rows; ++y) {
              rows.push(buffer.getLine(buffer.viewportY + y).translateToString(false));
            }
            return rows;""")

    def text(self):
        return "\n".join(self.rows() or [])

    def wait_for_text(self, text, timeout=10.0):
        return wait_until(lambda: text in self.text(), timeout, repr(text))

    def wait_for(self, predicate, timeout=10.0, what="the screen"):
        """The rows, once `predicate` holds for them."""
        def rows_that_match():
            rows = self.rows() or []
            return rows if predicate(rows) else None
        return wait_until(rows_that_match, timeout, what)

    def type(self, keys):
        """Keys as a person types them, into the terminal that has the focus."""
        ActionChains(self.driver).send_keys(keys).perform()

    def escape(self):
        self.type(Keys.ESCAPE)

    def hold_as_phone(self, width, height):
        """The browser's own phone emulation: a touch screen of `width`x`height` CSS pixels at
        device scale 3, held upright or on its side as its shape says."""
        side = width > height
        self.driver.execute_cdp_cmd("Emulation.setTouchEmulationEnabled",
                                    {"enabled": True, "maxTouchPoints": 5})
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 3, "mobile": True,
            "screenWidth": width, "screenHeight": height,
            "screenOrientation": {"type": "landscapePrimary" if side else "portraitPrimary",
                                  "angle": 90 if side else 0}})

    def touch(self, x, y):
        """A finger put down and lifted at (x, y), as the browser's input gives it."""
        for kind in ("touchStart", "touchEnd"):
            self.driver.execute_cdp_cmd("Input.dispatchTouchEvent", {
                "type": kind, "touchPoints": [{"x": x, "y": y}] if kind == "touchStart" else []})

    def click(self, x, y):
        """A left mouse button pressed and let go at (x, y), as the browser's input gives it: a
        gesture of the player's, which the browser asks for before it goes fullscreen."""
        for kind in ("mousePressed", "mouseReleased"):
            self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {
                "type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def click_element(self, element_id):
        box = self.driver.execute_script(
            "return document.getElementById(arguments[0]).getBoundingClientRect().toJSON()",
            element_id)
        self.click(box["left"] + box["width"] / 2, box["top"] + box["height"] / 2)

    def go_offline(self):
        """The network off, as the browser's own emulation turns it off, and its HTTP cache
        left out: whatever loads comes from what the page itself kept."""
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        self.driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
            "offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1})

    def tap(self):
        """A finger on the terminal, as a touch screen reports it."""
        self.driver.execute_script(TAP + "tapTerminal();")


# Defines tapTerminal() in the page: a finger on the terminal, as a touch screen reports it.
TAP = """
window.tapTerminal = () => {
  const element = document.getElementById('terminal');
  const box = element.getBoundingClientRect();
  window.tapsMade = (window.tapsMade || 0) + 1;
  const touch = new Touch({identifier: tapsMade, target: element,
                           clientX: box.left + 20, clientY: box.top + 20});
  element.dispatchEvent(new TouchEvent('touchstart', {
    touches: [touch], targetTouches: [touch], changedTouches: [touch],
    bubbles: true, cancelable: true}));
};
"""


MENU = {
    5: (10, " -------------------------- "),
    6: (10, " |      VELMORINTAS       | "),
    7: (10, " --------------------------"),
    9: (10, "1. Incepe jocul"),
    10: (10, "2. Instructiuni"),
    11: (10, "3. Iesi"),
    13: (10, "Alege optiunea(1,2,3): "),
}


# The game-over screen's line that only it shows.
GAME_OVER = "-------- AI PIERDUT :( -------"


def menu_rows(echoed=""):
    """The menu's cells as the game draws them in a terminal, with what it echoed."""
    rows = [" " * COLUMNS for _ in range(ROWS)]
    for row, (column, text) in MENU.items():
        if row == 13:
            text += echoed
        rows[row] = rows[row][:column] + text + rows[row][column + len(text):]
    return rows


def whole_menu(rows):
    return rows == menu_rows()


# Keeps the bird in the nearest pipe's gap: run in the page, it reads each frame as the
# terminal parses it and types a space, one a frame at most, when the bird is low. Each row is
# read once a frame, so that it costs the page's main thread little beside the page's own work.
AUTOPILOT = """
window.autopilot = {on: true, jumps: 0};
term.onWriteParsed(() => {
  if (!autopilot.on) return;
  const buffer = term.buffer.active;
  const lines = [];
  for (let y = 0; y < 35; ++y) lines.push(buffer.getLine(buffer.viewportY + y).translateToString(false));
  let bird = -1;
  for (let y = 1; y < 35; ++y) if (lines[y].substr(2, 5) === '/--o\\\\') bird = y;
  if (bird < 0) return;
  let gapTop = 8;
  for (let x = 2; x < 70; ++x) {
    let top = -1;
    let pipe = false;
    for (let y = 1; y < 35; ++y) {
      if (lines[y][x] === '#') pipe = true;
      else if (top < 0 && lines[y][x] === ' ') top = y;
    }
    if (!pipe) continue;
    gapTop = Math.max(top, 0);
    break;
  }
  if (bird > gapTop + 5) { autopilot.jumps++; term.input(' ', true); }
});
"""


def worker_copy(before, after, page=""):
    """Run before the page's own scripts: the game's worker is started from a copy of its
    script with `before` run ahead of it and `after` once it has run, in the worker; `page` runs
    in the page first."""
    return page + """
const RealWorker = window.Worker;
window.Worker = function (url, options) {
  const script = new URL(url, location.href).href;
  const source = `
    self.Module = {locateFile: (path) => new URL(path, ${JSON.stringify(script)}).href};
    %s
    importScripts(${JSON.stringify(script)});
    %s`;
  return new RealWorker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})), options);
};
""" % (before, after)


# The game's worker started from a copy of its script that also counts the game's waits (each
# call of the terminal's awaitInput) and when it sends each frame, both told to the page on a
# channel of their own: `watched.waits`, `watched.sent` (times on the page's clock); and, for
# each timed wait shorter than the 4 ms a browser holds a deeply nested timer for, how many
# milliseconds after its time it ended (`watched.short`).
WATCH_WORKER = worker_copy(page="""
window.watched = {waits: 0, sent: [], short: []};
new BroadcastChannel('velmorintas-watch').onmessage = (event) => {
  if (event.data.waits) watched.waits = event.data.waits;
  if (event.data.sent) watched.sent.push(event.data.sent - performance.timeOrigin);
  if ('short' in event.data) watched.short.push(event.data.short);
};""", before="""
    const channel = new BroadcastChannel('velmorintas-watch');
    const post = self.postMessage.bind(self);
    self.postMessage = (message, transfer) => {
      if (message && message.frame) channel.postMessage({sent: performance.timeOrigin + performance.now()});
      post(message, transfer);
    };""", after="""
    const awaitInput = Module.terminal.awaitInput;
    let waits = 0;
    Module.terminal.awaitInput = (ms) => {
      channel.postMessage({waits: ++waits});
      const start = performance.now();
      const done = awaitInput(ms);
      if (ms >= 0 && ms < 4) {
        done.then(() => channel.postMessage({short: performance.now() - start - ms}));
      }
      return done;
    };""")

# SPDX-License-Identifier: MIT
"""The page served from 127.0.0.1 and played in headless Chromium: what the tests, the benchmark
and the screenshot share. What the page shows is read from its terminal's own buffer."""

import glob
import gzip
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.firefox.options import Options as FirefoxOptions
from selenium.webdriver.webkitgtk.options import Options as WebKitGTKOptions

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marionette import Bridge, Marionette  # noqa: E402

COLUMNS = 131
ROWS = 36


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web"))
import serve  # noqa: E402


class Server:
    """Serves a folder on a free port of 127.0.0.1 with the page's own server, quietly; each
    request whose path `hold` is true for waits until `hold` returns. While `down`, it answers
    nothing and closes the connection, as a network that is off. The page it serves runs the
    scripts of `before` first, ahead of its own: the same way in every engine, and kept with the
    page by its service worker."""

    def __init__(self, folder, hold=None, link=None, as_built=False):
        self.down = False
        # `as_built`: index.html as the build left it, compressed; a script that must come
        # first is then put before the page's own by the engine's own means
        self.before = [] if as_built else [CATCH_CONSOLE]
        self.asked = []  # each request's path and Accept-Encoding
        self.link = Link(*link) if link else None
        self.gzipped = {}  # each text of index.html served, compressed
        server = self

        class Handler(serve.Handler):
            def log_message(self, *args):
                pass

            def serve(self, body):
                server.asked.append((self.path, self.headers.get("Accept-Encoding")))
                if hold:
                    hold(self.path)
                if server.link:
                    self.wire = getattr(self, "wire", self.wfile)
                    self.wfile = server.link.carry(self.path, self.wire)
                if server.down:
                    self.close_connection = True
                    return
                found = self.find()
                if found and os.path.basename(found) == "index.html" and server.before:
                    self.serve_page(found, body)
                else:
                    super().serve(body)

            def serve_page(self, found, body):
                with open(found, "rb") as file:
                    page = file.read()
                scripts = "".join("<script>%s</script>" % script for script in server.before)
                page = page.replace(b"<head>", b"<head>" + scripts.encode(), 1)
                # compressed as the build's copy would be, so that a slow link carries no more;
                # once for each text of the page, not at each load
                gzipped = "gzip" in serve.accepted_encodings(self.headers.get("Accept-Encoding"))
                if gzipped:
                    if page not in server.gzipped:
                        server.gzipped[page] = gzip.compress(page, 9, mtime=0)
                    page = server.gzipped[page]
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                if gzipped:
                    self.send_header("Content-Encoding", "gzip")
                    self.send_header("Vary", "Accept-Encoding")
                self.send_header("Content-Length", str(len(page)))
                self.send_header("Cache-Control", "no-cache")
                self.end_headers()
                if body:
                    self.wfile.write(page)

        self.httpd = serve.make_server(folder, handler=Handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Link:
    """A slow link between the server and every browser it serves, the page, its workers and
    its service worker alike: each answer starts `latency` seconds after its request, and all
    answers together come at most `rate` bytes a second, in packets of a link's size. Each
    answer is noted in `answers`: its path, when it was asked, its first and its last byte
    (time.monotonic())."""

    PACKET = 1460

    def __init__(self, latency, rate):
        self.latency, self.rate = latency, rate
        self.lock = threading.Lock()
        self.free_at = 0.0  # when the link has carried all that was written to it
        self.answers = []

    def carry(self, path, wfile):
        """`wfile` behind this link, for the answer to a request for `path` just read."""
        answer = {"path": path, "asked": time.monotonic()}
        self.answers.append(answer)
        time.sleep(self.latency)
        link = self

        class Carried:
            def write(self, data):
                data = memoryview(data)
                for at in range(0, len(data), link.PACKET):
                    packet = data[at : at + link.PACKET]
                    with link.lock:
                        link.free_at = max(link.free_at, time.monotonic()) + len(packet) / link.rate
                        due = link.free_at
                    time.sleep(max(0.0, due - time.monotonic()))
                    wfile.write(packet)
                    answer.setdefault("first", time.monotonic())
                    answer["last"] = time.monotonic()
                    answer["bytes"] = answer.get("bytes", 0) + len(packet)
                return len(data)

            def __getattr__(self, name):
                return getattr(wfile, name)

        return Carried()


# Before the page's own scripts: what the page writes to its console as a warning or an error,
# and what it throws or rejects that no one catches, kept in `consoleSeen`, as "level: text".
CATCH_CONSOLE = """
window.consoleSeen = [];
for (const level of ['warn', 'error']) {
  const real = console[level].bind(console);
  console[level] = (...args) => { consoleSeen.push(level + ': ' + args.join(' ')); real(...args); };
}
addEventListener('error', (event) => consoleSeen.push('uncaught: ' + event.message));
addEventListener('unhandledrejection',
                 (event) => consoleSeen.push('unhandled rejection: ' + event.reason));
"""


ENGINES = ("chromium", "webkit", "firefox")


def engine_chosen(default="chromium"):
    """The engine named by VELMORINTAS_ENGINE, else `default`."""
    engine = os.environ.get("VELMORINTAS_ENGINE") or default
    if engine not in ENGINES:
        raise SystemExit("VELMORINTAS_ENGINE=%s: the engines are %s" % (engine, ", ".join(ENGINES)))
    return engine


class Programs:
    """Where each engine's programs are."""

    chromium = "/usr/bin/chromium"
    chromedriver = "/usr/bin/chromedriver"
    firefox = "/usr/bin/firefox-esr"
    webkitdriver = "/usr/bin/WebKitWebDriver"
    xvfb = "/usr/bin/Xvfb"
    xdotool = "/usr/bin/xdotool"


PROGRAMS = ("chromium", "chromedriver", "firefox", "webkitdriver", "xvfb", "xdotool")


def add_program_options(parser):
    """Each program's path as a command-line option, and the engine."""
    for name in PROGRAMS:
        parser.add_argument("--" + name, default=getattr(Programs, name))
    parser.add_argument(
        "--engine",
        choices=ENGINES,
        default=None,
        help="the browser engine (else VELMORINTAS_ENGINE, else chromium)",
    )


def programs_from(options):
    programs = Programs()
    for name in PROGRAMS:
        setattr(programs, name, getattr(options, name))
    return programs


def own_environment(home):
    """The environment for a browser whose home is `home`: what it keeps beside its profile (its
    crash reports' folder, the desktop's settings cache) lands there, not in the user's home."""
    env = {
        name: value
        for name, value in os.environ.items()
        if name not in ("XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME")
    }
    env["HOME"] = home
    return env


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if process.poll() is not None:
            raise RuntimeError("%s ended with status %d" % (process.args[0], process.returncode))
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("%s does not answer on port %d" % (process.args[0], port))


class WithoutDevTools(webdriver.Remote):
    """A W3C WebDriver session of an engine without Chromium's DevTools: a test that asks for
    them is skipped, saying why."""

    def execute_cdp_cmd(self, cmd, cmd_args):
        raise unittest.SkipTest("%s has no Chromium DevTools (%s)" % (self.engine_name, cmd))

    def get_log(self, log_type):
        raise unittest.SkipTest("%s keeps no WebDriver log" % self.engine_name)


class Browser:
    """A browser of one engine with a profile of its own, so that each starts with no record,
    and its WebGL drawn (`webgl`) or turned off (`dom`, as on a browser where the page's terminal
    draws with its own elements). `driver` is its Selenium WebDriver session."""

    engine = None
    name = None

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="velmorintas-%s-" % self.engine)
        self.processes = []
        self.seen = []  # what the page said to its console, from pages left since

    def close(self):
        try:
            if getattr(self, "driver", None):
                self.driver.quit()
        finally:
            for process in reversed(self.processes):
                stop(process)
            shutil.rmtree(self.profile, ignore_errors=True)

    def lacks(self, feature):
        """Why this engine cannot do `feature` (a key of LACKS), or None when it can."""
        return LACKS.get(feature, {}).get(self.engine)

    def skip_unless(self, feature):
        why = self.lacks(feature)
        if why:
            raise unittest.SkipTest(why)

    def set_viewport(self, width, height):
        """The window sized so that the page's viewport is `width`x`height` CSS pixels, as near
        as the engine's window allows; the viewport's size then."""
        for _ in range(3):
            inner = self.driver.execute_script("return [innerWidth, innerHeight]")
            outer = self.driver.get_window_size()
            if inner == [width, height]:
                break
            self.driver.set_window_size(
                width + outer["width"] - inner[0], height + outer["height"] - inner[1]
            )
            wait_until_or_none(
                lambda: self.driver.execute_script("return [innerWidth, innerHeight]") != inner, 2
            )
        return self.driver.execute_script("return [innerWidth, innerHeight]")

    def virtual_display(self, programs, env):
        """A virtual X server of this browser's own, stopped with it: its display's name."""
        xvfb = subprocess.Popen(
            [programs.xvfb, "-displayfd", "1", "-screen", "0", "2000x1200x24"]
            + ["-nolisten", "tcp", "-noreset"],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            env=env,
        )
        self.processes.append(xvfb)
        display = ":" + xvfb.stdout.readline().decode().strip()
        xvfb.stdout.close()
        # With no window manager, the keyboard's focus is the X server's own: it follows the
        # pointer, which starts in the middle of the screen. A window is put in the screen's
        # corner: one smaller than half the screen would be left without the focus, and the
        # page would pause its game as in a window in the background. The pointer goes to
        # that corner, inside every window, and stays there: the drivers' input never moves it,
        # and the server, told not to reset as its last client leaves, keeps it there.
        subprocess.run(
            [programs.xdotool, "mousemove", "0", "0"], env=dict(env, DISPLAY=display), check=True
        )
        return display

    def harvest_console(self):
        """What the page in front said to its console, kept before it is left."""
        try:
            self.seen += self.driver.execute_script(
                "const seen = window.consoleSeen || []; window.consoleSeen = []; return seen;"
            )
        except Exception:  # a page that is gone, or a window closed
            pass

    def console(self):
        """The errors and warnings of the page and its worker, as the page caught them and as
        the engine logged them, each "level: text"; without what a browser says of its own
        lack of WebGL when the page asks for it (the only way to know)."""
        self.harvest_console()
        return [said for said in self.seen + self.engine_log() if not re.search(NO_WEBGL, said)]

    def engine_log(self):
        return []

    def go_offline(self):
        """The browser's own network off where it can turn it off, its HTTP cache left out;
        True when it did (then navigator.onLine is false)."""
        return False


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


# The machine has no GPU: Mesa's llvmpipe stands in for one under a GPU's name (Mesa's own
# setting `force_gl_renderer`), so that the browser and the page take it as they take a GPU.
AS_A_GPU = {"force_gl_renderer": "GPU of the tests", "LP_NUM_THREADS": "2"}


class Chromium(Browser):
    """Headless Chromium through Debian's chromedriver, with WebGL as a GPU gives it (`webgl`),
    or with no WebGL at all (`dom`); or with WebGL drawn in software, which the page leaves for
    its own elements: by SwiftShader (`swiftshader`) or Mesa's llvmpipe (`llvmpipe`).

    The machine has no GPU: for `webgl`, Mesa's llvmpipe stands in for one, under a name of a
    GPU's (Mesa's own setting `force_gl_renderer`), so that the browser and the page take it for
    a GPU and the page draws with WebGL, as on a machine with one."""

    engine = "chromium"
    name = "Chromium"
    RENDERERS = {
        "webgl": ("--use-angle=gl-egl", "--ignore-gpu-blocklist"),
        "dom": ("--disable-webgl", "--disable-webgl2"),
        "swiftshader": ("--use-angle=swiftshader", "--enable-unsafe-swiftshader"),
        "llvmpipe": ("--use-angle=gl-egl", "--ignore-gpu-blocklist"),
    }
    GPU = {"webgl": AS_A_GPU, "llvmpipe": {"LP_NUM_THREADS": "2"}}

    def __init__(
        self,
        programs,
        width=1400,
        height=900,
        renderer="webgl",
        background_slowed=False,
        network_log=False,
    ):
        """`network_log`: DevTools' Network events kept, for get_log("performance")."""
        super().__init__()
        options = webdriver.ChromeOptions()
        options.binary_location = programs.chromium
        # A tab in front all the time: timers are never slowed down; or, `background_slowed`,
        # a background tab's timers slowed as a browser slows them (chromedriver turns that off
        # by default).
        in_front = ("--disable-background-timer-throttling", "--disable-renderer-backgrounding")
        if background_slowed:
            in_front = ()
            options.add_experimental_option(
                "excludeSwitches",
                [
                    "disable-background-timer-throttling",
                    "disable-renderer-backgrounding",
                    "disable-backgrounding-occluded-windows",
                ],
            )
        for argument in (
            (
                "--headless=new",
                "--no-sandbox",
                "--disable-dev-shm-usage",
                "--user-data-dir=" + self.profile,
                "--window-size=%d,%d" % (width, height),
            )
            + in_front
            + self.RENDERERS[renderer]
        ):
            options.add_argument(argument)
        logs = {"browser": "ALL", "performance": "ALL"} if network_log else {"browser": "ALL"}
        options.set_capability("goog:loggingPrefs", logs)
        env = own_environment(self.profile)
        env.update(self.GPU.get(renderer, {}))
        self.driver = webdriver.Chrome(
            service=Service(programs.chromedriver, env=env), options=options
        )

    def engine_log(self):
        return [
            "%s: %s" % (entry["level"], entry["message"])
            for entry in self.driver.get_log("browser")
            if entry["level"] in ("WARNING", "SEVERE")
        ]

    def go_offline(self):
        self.driver.execute_cdp_cmd("Network.enable", {})
        self.driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
        self.driver.execute_cdp_cmd(
            "Network.emulateNetworkConditions",
            {"offline": True, "latency": 0, "downloadThroughput": -1, "uploadThroughput": -1},
        )
        return True


class WebKit(Browser):
    """WebKitGTK's MiniBrowser through Debian's WebKitWebDriver, on a virtual X server of its
    own; WebGL drawn by Mesa in software, or turned off. Its WebDriver keeps no console log:
    what the page says is caught in the page."""

    engine = "webkit"
    name = "WebKitGTK"

    def __init__(self, programs, width=1400, height=900, renderer="webgl", background_slowed=False):
        super().__init__()
        env = own_environment(self.profile)
        env["DISPLAY"] = self.virtual_display(programs, env)
        # Anything not on 127.0.0.1 goes to a proxy that is not there.
        env.update(
            http_proxy="http://127.0.0.1:9",
            https_proxy="http://127.0.0.1:9",
            no_proxy="127.0.0.1,localhost",
        )
        self.log = open(os.path.join(self.profile, "webdriver.log"), "w")
        # A free port can be taken by another program before the driver binds it: then another.
        for attempt in range(3):
            port = free_port()
            driver = subprocess.Popen(
                [programs.webkitdriver, "--host=127.0.0.1", "--port=%d" % port],
                stdout=self.log,
                stderr=subprocess.STDOUT,
                env=env,
            )
            try:
                wait_for_port(port, driver)
                break
            except RuntimeError:
                stop(driver)
                if attempt == 2:
                    raise
        self.processes.append(driver)
        options = WebKitGTKOptions()
        options.binary_location = minibrowser()
        options.add_argument("--automation")
        options.add_argument("--enable-webgl=%s" % ("true" if renderer == "webgl" else "false"))
        self.driver = WithoutDevTools(
            command_executor="http://127.0.0.1:%d" % port, options=options
        )
        self.driver.engine_name = self.name
        self.driver.set_window_size(width, height)

    def close(self):
        try:
            super().close()
        finally:
            self.log.close()


# Firefox's preferences for a test: Marionette on a free port, nothing fetched from any host but
# 127.0.0.1 (whatever else it asks for goes to a proxy that is not there), no first-run pages.
FIREFOX_PREFERENCES = {
    "marionette.port": 0,
    # No slow-script watchdog, as automation runs Firefox: on a machine busy with other browsers
    # a page's handler can be held past its 10 s, and Firefox then cuts it and warns.
    "dom.max_script_run_time": 0,
    "dom.max_chrome_script_run_time": 0,
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1",
    "network.proxy.ssl_port": 9,
    "network.proxy.socks": "127.0.0.1",
    "network.proxy.socks_port": 9,
    "network.proxy.socks_remote_dns": True,
    "network.trr.mode": 5,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "app.normandy.enabled": False,
    "app.update.disabledForTesting": True,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.provider.google4.updateURL": "",
    "browser.safebrowsing.provider.mozilla.updateURL": "",
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.server": "http://127.0.0.1:9/",
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.blocklist.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.page": 0,
    "browser.startup.homepage": "about:blank",
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.newtabpage.enabled": False,
    "browser.aboutwelcome.enabled": False,
    "browser.sessionstore.resume_from_crash": False,
    "toolkit.startup.max_resumed_crashes": -1,
    "browser.tabs.warnOnClose": False,
}


class Firefox(Browser):
    """Firefox ESR through its Marionette protocol, which the tests' own bridge serves as W3C
    WebDriver: headless without WebGL, or with WebGL drawn by Mesa on a virtual X server."""

    engine = "firefox"
    name = "Firefox"

    def __init__(self, programs, width=1400, height=900, renderer="webgl", background_slowed=False):
        super().__init__()
        preferences = dict(FIREFOX_PREFERENCES, **{"webgl.disabled": renderer != "webgl"})
        with open(os.path.join(self.profile, "user.js"), "w") as file:
            for name, value in preferences.items():
                file.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        self.output = open(os.path.join(self.profile, "output.log"), "w")
        # Headless Firefox gives a page no WebGL drawn in software: with WebGL, it draws on a
        # virtual X server, where Mesa draws it.
        env = own_environment(self.profile)
        headless = ["--headless"]
        if renderer == "webgl":
            env["DISPLAY"] = self.virtual_display(programs, env)
            env.update(AS_A_GPU)
            headless = []
        firefox = subprocess.Popen(
            [
                programs.firefox,
                *headless,
                "--marionette",
                "-remote-allow-system-access",
                "--no-remote",
                "--profile",
                self.profile,
                "about:blank",
            ],
            stdout=self.output,
            stderr=subprocess.STDOUT,
            env=env,
        )
        self.processes.append(firefox)
        port_file = os.path.join(self.profile, "MarionetteActivePort")
        wait_until(
            lambda: os.path.exists(port_file) and open(port_file).read().strip(),
            timeout=60,
            what="Firefox's Marionette port",
        )
        port = int(open(port_file).read())
        self.marionette = Marionette(port)
        self.bridge = Bridge(self.marionette)
        options = FirefoxOptions()
        self.driver = WithoutDevTools(command_executor=self.bridge.url, options=options)
        self.driver.engine_name = self.name
        self.driver.set_window_size(width, height)

    def chrome(self, script, *args):
        """Runs `script` with the browser's own rights (Marionette's chrome context)."""
        self.marionette.call("Marionette:SetContext", {"value": "chrome"})
        try:
            return self.marionette.call(
                "WebDriver:ExecuteScript", {"script": script, "args": list(args)}
            )["value"]
        finally:
            self.marionette.call("Marionette:SetContext", {"value": "content"})

    def engine_log(self):
        # The errors Firefox reports itself (an exception no one caught, in the page or its
        # worker), from its console service; the page's own console calls the page catches.
        reported = self.chrome(
            """
            return Services.console.getMessageArray()
              .filter((m) => m instanceof Ci.nsIScriptError && !m.isFromChromeContext &&
                             !(m.flags & Ci.nsIScriptError.infoFlag))
              .map((m) => ((m.flags & Ci.nsIScriptError.warningFlag) ? 'warning: ' : 'error: ') +
                          m.errorMessage + ' (' + m.sourceName + ':' + m.lineNumber + ')');"""
        )
        return reported

    def go_offline(self):
        self.chrome(
            """
            Services.io.manageOfflineStatus = false;
            Services.io.offline = true;
            Services.cache2.clear();"""
        )
        return True

    def close(self):
        try:
            super().close()
        finally:
            self.bridge.close()
            self.marionette.close()
            self.output.close()


def minibrowser():
    """WebKitGTK's own browser, in the library's folder of the system's architecture."""
    found = glob.glob("/usr/lib/*/webkit2gtk-4.1/MiniBrowser")
    if not found:
        raise RuntimeError("no WebKitGTK MiniBrowser: scripts/install-deps web-test")
    return found[0]


# A browser without WebGL says so when the page asks for a context.
NO_WEBGL = r"^warning: Failed to create WebGL context"


# What an engine cannot do that a test may ask for, and why, by engine.
LACKS = {
    "devtools": {
        "webkit": "WebKitGTK has no Chromium DevTools",
        "firefox": "Firefox has no Chromium DevTools",
    },
}

BROWSERS = {"chromium": Chromium, "webkit": WebKit, "firefox": Firefox}


def open_browser(
    engine, programs, width=1400, height=900, renderer="webgl", background_slowed=False
):
    """A browser of `engine` in a window of `width`x`height`."""
    return BROWSERS[engine](
        programs, width, height, renderer=renderer, background_slowed=background_slowed
    )


# Which renderer draws the page's terminal: "webgl" (its canvas) or "dom" (the page's own
# elements); null while neither is in place.
DRAWN_BY = """
    const screen = document.querySelector('.xterm-screen');
    return screen.querySelector('canvas') ? 'webgl'
         : screen.querySelector('.xterm-rows') ? 'dom' : null;"""


def wait_until_or_none(condition, seconds):
    """What `condition` gives within `seconds`, or None when it stays false."""
    try:
        return wait_until(condition, timeout=seconds)
    except AssertionError:
        return None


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
    """One tab with the game's page, in a browser of any engine, from `server`."""

    def __init__(self, browser, server=None):
        self.browser = browser
        self.driver = browser.driver
        self.server = server

    def open(self, url):
        self.browser.harvest_console()
        self.driver.get(url)

    def run_before_each_load(self, script):
        """Runs `script` in every document of the page this tab loads from now on, before the
        page's own."""
        self.server.before.append(script)

    def state(self):
        return self.driver.execute_script("return document.body.dataset.state")

    def rows(self):
        """The terminal's 36 rows, each its 131 cells."""
        return self.driver.execute_script(
            """
            if (!window.term) return null;
            const buffer = term.buffer.active;
            const rows = [];
            for (let y = 0; y < term.rows; ++y) {
              rows.push(buffer.getLine(buffer.viewportY + y).translateToString(false));
            }
            return rows;"""
        )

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
        self.browser.skip_unless("devtools")
        side = width > height
        self.driver.execute_cdp_cmd(
            "Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5}
        )
        self.driver.execute_cdp_cmd(
            "Emulation.setDeviceMetricsOverride",
            {
                "width": width,
                "height": height,
                "deviceScaleFactor": 3,
                "mobile": True,
                "screenWidth": width,
                "screenHeight": height,
                "screenOrientation": {
                    "type": "landscapePrimary" if side else "portraitPrimary",
                    "angle": 90 if side else 0,
                },
            },
        )

    def touch(self, x, y):
        """A finger put down and lifted at (x, y), as the browser's input gives it."""
        self.browser.skip_unless("devtools")
        for kind in ("touchStart", "touchEnd"):
            self.driver.execute_cdp_cmd(
                "Input.dispatchTouchEvent",
                {"type": kind, "touchPoints": [{"x": x, "y": y}] if kind == "touchStart" else []},
            )

    def click(self, x, y):
        """A left mouse button pressed and let go at (x, y) of the viewport, as the browser's
        input gives it: a gesture of the player's, which the browser asks for before it goes
        fullscreen."""
        actions = ActionBuilder(self.driver)
        actions.pointer_action.move_to_location(int(x), int(y)).pointer_down().pointer_up()
        actions.perform()

    def click_element(self, element_id):
        box = self.driver.execute_script(
            "return document.getElementById(arguments[0]).getBoundingClientRect().toJSON()",
            element_id,
        )
        self.click(box["left"] + box["width"] / 2, box["top"] + box["height"] / 2)

    def go_offline(self):
        """The network off, as the browser itself turns it off where it can, and its HTTP cache
        left out: whatever loads comes from what the page itself kept. True where the browser
        knows it is offline (navigator.onLine false)."""
        return self.browser.go_offline()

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
        rows[row] = rows[row][:column] + text + rows[row][column + len(text) :]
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
    return (
        page
        + """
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
"""
        % (before, after)
    )


# The game's worker started from a copy of its script that also counts the game's waits (each
# call of the terminal's awaitInput) and when it sends each frame, both told to the page on a
# channel of their own: `watched.waits`, `watched.sent` (times on the page's clock); and, for
# each timed wait shorter than the 4 ms a browser holds a deeply nested timer for, how many
# milliseconds after its time it ended (`watched.short`).
WATCH_WORKER = worker_copy(
    page="""
window.watched = {waits: 0, sent: [], short: []};
new BroadcastChannel('velmorintas-watch').onmessage = (event) => {
  if (event.data.waits) watched.waits = event.data.waits;
  if (event.data.sent) watched.sent.push(event.data.sent - performance.timeOrigin);
  if ('short' in event.data) watched.short.push(event.data.short);
};""",
    before="""
    const channel = new BroadcastChannel('velmorintas-watch');
    const post = self.postMessage.bind(self);
    self.postMessage = (message, transfer) => {
      if (message && message.type === 'frame') channel.postMessage({sent: performance.timeOrigin + performance.now()});
      post(message, transfer);
    };""",
    after="""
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
    };""",
)

# SPDX-License-Identifier: MIT
"""Firefox driven through its own Marionette protocol, served to Selenium as W3C WebDriver on a
port of 127.0.0.1: Debian has Firefox ESR but no geckodriver. Marionette's commands are
WebDriver's own under other names, so the bridge only renames each request and passes its
parameters on; its answers go back as WebDriver's. Python's standard library only.

Marionette's wire format: each message is its length in bytes, a colon, then JSON: a command
`[0, id, name, parameters]`, its answer `[1, id, error, result]`."""

import http.server
import json
import re
import socket
import threading

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"


class MarionetteError(Exception):
    def __init__(self, error):
        super().__init__("%s: %s" % (error.get("error"), error.get("message")))
        self.error = error


class Marionette:
    """One connection to Firefox's Marionette server; one command at a time."""

    def __init__(self, port, timeout=330):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.stream = self.socket.makefile("rb")
        self.lock = threading.Lock()
        self.next_id = 0
        hello = self.read()
        if hello.get("marionetteProtocol") != 3:
            raise RuntimeError("Marionette speaks protocol %r" % hello)

    def read(self):
        length = b""
        while not length.endswith(b":"):
            byte = self.stream.read(1)
            if not byte:
                raise ConnectionError("Marionette closed the connection")
            length += byte
        return json.loads(self.stream.read(int(length[:-1])))

    def call(self, command, parameters=None):
        """The command's result; its error raised as MarionetteError."""
        with self.lock:
            self.next_id += 1
            data = json.dumps([0, self.next_id, command, parameters or {}]).encode()
            self.socket.sendall(b"%d:%s" % (len(data), data))
            while True:
                kind, number, error, result = self.read()
                if kind == 1 and number == self.next_id:
                    break
        if error:
            raise MarionetteError(error)
        return result

    def close(self):
        self.socket.close()


# WebDriver's requests (method, path under /session/ID) and the Marionette command each is; a
# group of the path is passed on as the parameter it names.
ROUTES = [
    (method, re.compile("^" + path + "$"), command)
    for method, path, command in (
        ("DELETE", "", "WebDriver:DeleteSession"),
        ("POST", "/url", "WebDriver:Navigate"),
        ("GET", "/url", "WebDriver:GetCurrentURL"),
        ("POST", "/back", "WebDriver:Back"),
        ("POST", "/refresh", "WebDriver:Refresh"),
        ("GET", "/title", "WebDriver:GetTitle"),
        ("POST", "/timeouts", "WebDriver:SetTimeouts"),
        ("GET", "/timeouts", "WebDriver:GetTimeouts"),
        ("GET", "/window", "WebDriver:GetWindowHandle"),
        ("POST", "/window", "WebDriver:SwitchToWindow"),
        ("DELETE", "/window", "WebDriver:CloseWindow"),
        ("GET", "/window/handles", "WebDriver:GetWindowHandles"),
        ("POST", "/window/new", "WebDriver:NewWindow"),
        ("GET", "/window/rect", "WebDriver:GetWindowRect"),
        ("POST", "/window/rect", "WebDriver:SetWindowRect"),
        ("POST", "/window/maximize", "WebDriver:MaximizeWindow"),
        ("POST", "/window/fullscreen", "WebDriver:FullscreenWindow"),
        ("POST", "/execute/sync", "WebDriver:ExecuteScript"),
        ("POST", "/execute/async", "WebDriver:ExecuteAsyncScript"),
        ("POST", "/actions", "WebDriver:PerformActions"),
        ("DELETE", "/actions", "WebDriver:ReleaseActions"),
        ("GET", "/screenshot", "WebDriver:TakeScreenshot"),
        ("GET", "/element/active", "WebDriver:GetActiveElement"),
        ("POST", "/element", "WebDriver:FindElement"),
        ("POST", "/elements", "WebDriver:FindElements"),
        ("POST", "/element/(?P<id>[^/]+)/element", "WebDriver:FindElementFromElement"),
        ("POST", "/element/(?P<id>[^/]+)/elements", "WebDriver:FindElementsFromElement"),
        ("POST", "/element/(?P<id>[^/]+)/click", "WebDriver:ElementClick"),
        ("POST", "/element/(?P<id>[^/]+)/clear", "WebDriver:ElementClear"),
        ("POST", "/element/(?P<id>[^/]+)/value", "WebDriver:ElementSendKeys"),
        ("GET", "/element/(?P<id>[^/]+)/text", "WebDriver:GetElementText"),
        ("GET", "/element/(?P<id>[^/]+)/name", "WebDriver:GetElementTagName"),
        ("GET", "/element/(?P<id>[^/]+)/rect", "WebDriver:GetElementRect"),
        ("GET", "/element/(?P<id>[^/]+)/enabled", "WebDriver:IsElementEnabled"),
        ("GET", "/element/(?P<id>[^/]+)/selected", "WebDriver:IsElementSelected"),
        ("GET", "/element/(?P<id>[^/]+)/displayed", "WebDriver:IsElementDisplayed"),
        (
            "GET",
            "/element/(?P<id>[^/]+)/attribute/(?P<name>[^/]+)",
            "WebDriver:GetElementAttribute",
        ),
        ("GET", "/element/(?P<id>[^/]+)/property/(?P<name>[^/]+)", "WebDriver:GetElementProperty"),
        (
            "GET",
            "/element/(?P<id>[^/]+)/css/(?P<propertyName>[^/]+)",
            "WebDriver:GetElementCSSValue",
        ),
        ("GET", "/element/(?P<id>[^/]+)/screenshot", "WebDriver:TakeScreenshot"),
    )
]

# The HTTP status WebDriver answers each error with; any other, 500.
ERROR_STATUS = {
    "no such element": 404,
    "no such window": 404,
    "no such frame": 404,
    "unknown command": 404,
    "invalid argument": 400,
    "javascript error": 500,
    "timeout": 500,
    "script timeout": 500,
}


class Bridge:
    """W3C WebDriver on a free port of 127.0.0.1, each request a Marionette command. `url` is
    what Selenium's Remote driver connects to."""

    def __init__(self, marionette):
        bridge = self
        self.marionette = marionette

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                bridge.handle(self, "GET")

            def do_POST(self):
                bridge.handle(self, "POST")

            def do_DELETE(self):
                bridge.handle(self, "DELETE")

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def command(self, method, path, body):
        """The Marionette command for a request and its parameters; None when there is none."""
        if method == "POST" and path == "/session":
            return "WebDriver:NewSession", body
        match = re.match(r"^/session/[^/]+(.*)$", path)
        if not match:
            return None
        rest = match.group(1)
        for route_method, pattern, command in ROUTES:
            found = pattern.match(rest)
            if route_method == method and found:
                parameters = dict(body)
                parameters.update(found.groupdict())
                if command == "WebDriver:TakeScreenshot":
                    parameters.setdefault("full", False)
                return command, parameters
        return None

    def handle(self, request, method):
        length = int(request.headers.get("Content-Length") or 0)
        raw = request.rfile.read(length) if length else b""
        body = json.loads(raw) if raw.strip() else {}
        found = self.command(method, request.path, body if isinstance(body, dict) else {})
        if not found:
            status, answer = 404, {
                "value": {
                    "error": "unknown command",
                    "message": "%s %s" % (method, request.path),
                    "stacktrace": "",
                }
            }
        else:
            try:
                result = self.marionette.call(*found)
                # Most results come as {value: ...}; a few (a session, a window's rect, the
                # handles) as they are.
                if isinstance(result, dict) and set(result) == {"value"}:
                    result = result["value"]
                status, answer = 200, {"value": result}
            except MarionetteError as error:
                status = ERROR_STATUS.get(error.error.get("error"), 500)
                answer = {
                    "value": {
                        "error": error.error.get("error"),
                        "message": error.error.get("message", ""),
                        "stacktrace": error.error.get("stacktrace", ""),
                    }
                }
            except (ConnectionError, OSError) as error:
                status, answer = 500, {
                    "value": {"error": "unknown error", "message": str(error), "stacktrace": ""}
                }
        data = json.dumps(answer).encode()
        request.send_response(status)
        request.send_header("Content-Type", "application/json; charset=utf-8")
        request.send_header("Content-Length", str(len(data)))
        request.end_headers()
        request.wfile.write(data)

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()

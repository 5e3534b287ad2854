#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Serves the page's folder (build/web/) as a static host should: each file with its type,
`application/wasm` for the game, compressed as the build left it beside the file (NAME.br,
NAME.gz) to a browser that takes that encoding and plain to one that does not, and nothing that
is not inside the folder.

    serve.py [--bind 127.0.0.1] [--port 8000] FOLDER      (port 0: any free port)
"""

import argparse
import functools
import http.server
import os
import shutil
import sys
import urllib.parse

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".webmanifest": "application/manifest+json",
}

# The encodings the build leaves beside a file, the smallest first.
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def accepted_encodings(header):
    """The content codings an Accept-Encoding header takes: named with a weight above 0, or
    covered by a `*` that is."""
    taken, refused, any_other = set(), set(), False
    for item in (header or "").split(","):
        name, _, parameters = item.partition(";")
        name = name.strip().lower()
        if not name:
            continue
        weight = 1.0
        for parameter in parameters.split(";"):
            key, _, value = parameter.partition("=")
            if key.strip().lower() == "q":
                try:
                    weight = float(value)
                except ValueError:
                    weight = 0.0
        if name == "*":
            any_other = weight > 0
        elif weight > 0:
            taken.add(name)
        else:
            refused.add(name)
    if any_other:
        taken |= {name for name, _ in ENCODINGS} - refused
    return taken


class Handler(http.server.BaseHTTPRequestHandler):
    """GET and HEAD of the files inside `folder`; `/` is index.html."""

    protocol_version = "HTTP/1.1"
    server_version = "velmorintas"

    def __init__(self, *args, folder, **kwargs):
        self.folder = os.path.realpath(folder)
        super().__init__(*args, **kwargs)

    def do_GET(self):
        self.serve(body=True)

    def do_HEAD(self):
        self.serve(body=False)

    def inside(self, path):
        """`path`, links resolved, when it is a file inside the folder; None otherwise. The
        paths are compared, not their names' beginnings: `site-old` is not inside `site`."""
        real = os.path.realpath(path)
        try:
            if os.path.commonpath((self.folder, real)) != self.folder:
                return None
        except ValueError:  # on another drive
            return None
        return real if os.path.isfile(real) else None

    def find(self):
        """The file the request names, or None."""
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if not path.startswith("/") or "\0" in path:
            return None
        if path.endswith("/"):
            path += "index.html"
        # `..` and links are resolved before the file is looked at: whatever leads out of the
        # folder is not found.
        return self.inside(self.folder + path)

    def serve(self, body):
        found = self.find()
        if found is None:
            self.send_error(404, "Not found")
            return
        # Only the compressed copies that are themselves inside the folder count.
        variants = {name: self.inside(found + suffix) for name, suffix in ENCODINGS}
        encoding, sent = None, found
        takes = accepted_encodings(self.headers.get("Accept-Encoding"))
        for name, _ in ENCODINGS:
            if name in takes and variants[name]:
                encoding, sent = name, variants[name]
                break
        with open(sent, "rb") as file:
            size = os.fstat(file.fileno()).st_size
            self.send_response(200)
            self.send_header(
                "Content-Type", TYPES.get(os.path.splitext(found)[1], "application/octet-stream")
            )
            self.send_header("Content-Length", str(size))
            if encoding:
                self.send_header("Content-Encoding", encoding)
            if any(variants.values()):
                self.send_header("Vary", "Accept-Encoding")
            # Always asked again, so that a new build is never taken from a cache.
            self.send_header("Cache-Control", "no-cache")
            self.send_header("X-Content-Type-Options", "nosniff")
            self.end_headers()
            if body:
                shutil.copyfileobj(file, self.wfile)


class Server(http.server.ThreadingHTTPServer):
    """Quiet when a browser hangs up in the middle of a request, as it does when it stops loading
    a page; as loud as ever about anything else."""

    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


def make_server(folder, bind="127.0.0.1", port=0, handler=Handler):
    return Server((bind, port), functools.partial(handler, folder=folder))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8000)
    parser.add_argument("folder")
    options = parser.parse_args()
    if not os.path.isfile(os.path.join(options.folder, "index.html")):
        sys.exit("serve.py: no index.html in %s: run make web" % options.folder)
    server = make_server(options.folder, options.bind, options.port)
    host, port = server.server_address[:2]
    print("The game's page: http://%s:%d/ (Ctrl-C stops)" % (host, port), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()

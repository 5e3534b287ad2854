# SPDX-License-Identifier: MIT
"""The page's own server (web/serve.py) on a small folder of its own: each file compressed to a
browser that takes it, with its encoding and type; the plain file to one that does not; nothing
outside the folder, by `..` or by a link.

    server_test.py [unittest arguments]
"""

import contextlib
import gzip
import http.client
import io
import os
import shutil
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web"))
import serve  # noqa: E402

WASM = b"\0asm\1\0\0\0" + bytes(range(256)) * 8
SCRIPT = b"console.log('velmorintas');\n" * 40
MANIFEST = b'{"name": "VELMORINTAS"}\n'


class QuietHandler(serve.Handler):
    def log_message(self, *args):
        pass


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.top = tempfile.mkdtemp(prefix="velmorintas-serve-")
        cls.site = os.path.join(cls.top, "site")
        os.mkdir(cls.site)
        files = {
            "index.html": b"<!DOCTYPE html><title>x</title>\n",
            "velmorintas.wasm": WASM,
            "page.js": SCRIPT,
            "xterm.css": b"body{}\n",
            "notes.txt": b"plain\n",
            "manifest.webmanifest": MANIFEST,
        }
        for name, data in files.items():
            with open(os.path.join(cls.site, name), "wb") as file:
                file.write(data)
        # Compressed as the build leaves them: brotli's stand-in marked so that it is told apart.
        for name in ("velmorintas.wasm", "page.js", "index.html"):
            with open(os.path.join(cls.site, name + ".gz"), "wb") as file:
                file.write(gzip.compress(files[name]))
        with open(os.path.join(cls.site, "velmorintas.wasm.br"), "wb") as file:
            file.write(b"brotli stand-in")
        with open(os.path.join(cls.top, "secret.txt"), "wb") as file:
            file.write(b"not the page's")
        os.symlink(os.path.join(cls.top, "secret.txt"), os.path.join(cls.site, "link.txt"))
        os.symlink(cls.top, os.path.join(cls.site, "up"))
        os.symlink(os.path.join(cls.site, "notes.txt"), os.path.join(cls.site, "inner.txt"))
        # A folder beside the site whose name starts with the site's, as an old build left it.
        old = os.path.join(cls.top, "site-old")
        os.mkdir(old)
        for name, data in (
            ("secret", b"not the page's"),
            ("index.html", b"not the page's"),
            ("secret.gz", gzip.compress(b"not the page's")),
        ):
            with open(os.path.join(old, name), "wb") as file:
                file.write(data)
        os.symlink(old, os.path.join(cls.site, "old"))
        os.symlink(os.path.join(old, "secret"), os.path.join(cls.site, "old-secret"))
        # A file of the site whose compressed copy leads into that folder.
        with open(os.path.join(cls.site, "leak.js"), "wb") as file:
            file.write(SCRIPT)
        os.symlink(os.path.join(old, "secret.gz"), os.path.join(cls.site, "leak.js.gz"))
        cls.httpd = serve.make_server(cls.site, handler=QuietHandler)
        cls.port = cls.httpd.server_address[1]
        threading.Thread(target=cls.httpd.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.httpd.shutdown()
        cls.httpd.server_close()
        shutil.rmtree(cls.top)

    def get(self, path, accept=None, method="GET"):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            connection.putrequest(method, path, skip_accept_encoding=True)
            if accept is not None:
                connection.putheader("Accept-Encoding", accept)
            connection.endheaders()
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def test_a_browser_that_hangs_up_is_no_error(self):
        for error, said in (
            (ConnectionResetError(104, "reset"), False),
            (BrokenPipeError(32, "pipe"), False),
            (ValueError("a fault of the server's"), True),
        ):
            with self.subTest(error=type(error).__name__):
                told = io.StringIO()
                try:
                    raise error
                except Exception:
                    with contextlib.redirect_stderr(told):
                        self.httpd.handle_error(None, ("127.0.0.1", 1))
                self.assertEqual(type(error).__name__ in told.getvalue(), said, told.getvalue())

    def test_each_file_as_the_browser_takes_it(self):
        # path, Accept-Encoding, encoding sent, type, what comes once decoded
        cases = (
            ("/velmorintas.wasm", "gzip, deflate, br", "br", "application/wasm", None),
            ("/velmorintas.wasm", "gzip, deflate", "gzip", "application/wasm", WASM),
            ("/velmorintas.wasm", "br;q=0, gzip;q=0.5", "gzip", "application/wasm", WASM),
            ("/velmorintas.wasm", "*", "br", "application/wasm", None),
            ("/velmorintas.wasm", "*, br;q=0", "gzip", "application/wasm", WASM),
            ("/velmorintas.wasm", None, None, "application/wasm", WASM),
            ("/velmorintas.wasm", "identity", None, "application/wasm", WASM),
            ("/velmorintas.wasm", "gzip;q=0", None, "application/wasm", WASM),
            ("/page.js", "gzip, br", "gzip", "text/javascript; charset=utf-8", SCRIPT),
            ("/page.js?v=2", "", None, "text/javascript; charset=utf-8", SCRIPT),
            ("/", "gzip", "gzip", "text/html; charset=utf-8", None),
            ("/xterm.css", "gzip, br", None, "text/css; charset=utf-8", b"body{}\n"),
            ("/manifest.webmanifest", "gzip", None, "application/manifest+json", MANIFEST),
            ("/notes.txt", "gzip", None, "application/octet-stream", b"plain\n"),
        )
        for path, accept, encoding, kind, plain in cases:
            with self.subTest(path=path, accept=accept):
                status, headers, body = self.get(path, accept)
                self.assertEqual(status, 200)
                self.assertEqual(headers.get("Content-Encoding"), encoding)
                self.assertEqual(headers["Content-Type"], kind)
                self.assertEqual(int(headers["Content-Length"]), len(body))
                if encoding == "br":
                    self.assertEqual(body, b"brotli stand-in")
                elif encoding == "gzip":
                    body = gzip.decompress(body)
                if plain is not None:
                    self.assertEqual(body, plain)
                # a cache between keeps each encoding apart
                if path.startswith(("/velmorintas.wasm", "/page.js")):
                    self.assertEqual(headers.get("Vary"), "Accept-Encoding")

    def test_head_says_what_get_sends(self):
        status, headers, body = self.get("/velmorintas.wasm", "gzip", method="HEAD")
        self.assertEqual((status, body), (200, b""))
        self.assertEqual(headers["Content-Encoding"], "gzip")
        self.assertEqual(
            int(headers["Content-Length"]),
            os.path.getsize(os.path.join(self.site, "velmorintas.wasm.gz")),
        )

    def test_nothing_outside_the_folder(self):
        # path, status: the folder above, and the folder beside it whose name starts with the
        # site's, by `..` in every spelling, by links; and what stays inside, served.
        cases = (
            ("/../secret.txt", 404),
            ("/%2e%2e/secret.txt", 404),
            ("/..%2fsecret.txt", 404),
            ("/page.js/../../secret.txt", 404),
            ("//secret.txt", 404),
            ("/link.txt", 404),
            ("/up/secret.txt", 404),
            ("/up/", 404),
            ("/missing.js", 404),
            ("/%00page.js", 404),
            ("/../site-old/secret", 404),
            ("/../site-old/", 404),
            ("/../site-old", 404),
            ("/%2e%2e/site-old/secret", 404),
            ("/%2E%2E/site-old/secret", 404),
            ("/..%2fsite-old%2fsecret", 404),
            ("/%2e%2e%2fsite-old%2fsecret", 404),
            ("/..\\site-old\\secret", 404),
            ("/..%5csite-old%5csecret", 404),
            ("/%252e%252e/site-old/secret", 404),
            ("/page.js/../../site-old/secret", 404),
            ("/old/secret", 404),
            ("/old/", 404),
            ("/old-secret", 404),
            ("/up/site-old/secret", 404),
            ("/../site", 404),
            ("/../site/", 200),
            ("/x/../notes.txt", 200),
            ("/%6eotes.txt", 200),
            ("/inner.txt", 200),
        )
        for path, expected in cases:
            with self.subTest(path=path):
                status, _, body = self.get(path, "gzip")
                self.assertEqual(status, expected)
                self.assertNotIn(b"not the page's", body)

    def test_no_compressed_copy_from_outside(self):
        # A compressed copy that leads out of the folder is not the file's: the plain one goes.
        status, headers, body = self.get("/leak.js", "gzip")
        self.assertEqual((status, headers.get("Content-Encoding"), body), (200, None, SCRIPT))
        self.assertNotIn("Vary", headers)


if __name__ == "__main__":
    unittest.main(verbosity=2)

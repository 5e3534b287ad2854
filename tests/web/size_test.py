# SPDX-License-Identifier: MIT
"""The page's download as the page's server sends it to a browser that takes brotli: the game's
.wasm at most 40 KB, and the whole page at most 160 KB. The whole page is every file of the
built folder, each counted once, by its compressed copy where the build made one (brotli's, else
gzip's): a first visit fetches them all, the WebGL renderer too, since the service worker keeps
every file for the next visit. The sizes are the build's own, the same on every run.

    size_test.py --site build/web [unittest arguments]
"""

import argparse
import os
import sys
import unittest

KB = 1000
GAME_GOAL = 40 * KB
PAGE_GOAL = 160 * KB


def sizes_as_sent(site):
    """Each file of the page and how many bytes of it are sent: its brotli copy, else its gzip
    copy, else the file itself, as the page's server chooses for a browser that takes both."""
    sent = {}
    for name in sorted(os.listdir(site)):
        if name.endswith((".br", ".gz")):
            continue
        for copy in (name + ".br", name + ".gz", name):
            path = os.path.join(site, copy)
            if os.path.exists(path):
                sent[name] = os.path.getsize(path)
                break
    return sent


class SizeTest(unittest.TestCase):
    site = None

    @classmethod
    def setUpClass(cls):
        cls.sent = sizes_as_sent(cls.site)
        width = max(len(name) for name in cls.sent)
        for name, size in cls.sent.items():
            print("%-*s %7d" % (width, name, size), file=sys.stderr)
        print("%-*s %7d" % (width, "the whole page", sum(cls.sent.values())), file=sys.stderr)

    def test_the_game_within_its_goal(self):
        self.assertIn("velmorintas.wasm", self.sent)
        self.assertLessEqual(self.sent["velmorintas.wasm"], GAME_GOAL)

    def test_the_whole_page_within_its_goal(self):
        for name in (
            "index.html",
            "addon-webgl.mjs",
            "velmorintas.js",
            "velmorintas.wasm",
            "service-worker.js",
        ):
            self.assertIn(name, self.sent)
        self.assertLessEqual(sum(self.sent.values()), PAGE_GOAL)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    options, rest = parser.parse_known_args()
    SizeTest.site = options.site
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

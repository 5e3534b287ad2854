# SPDX-License-Identifier: MIT
"""Takes the README's picture of the page: a game in headless Chromium, kept in the air until it
has scored `--score`, then the browser's own screenshot of the page.

    page_screenshot.py --site build/web --out doc/web.png [--score 3]
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_page import AUTOPILOT, Browser, Page, Server, whole_menu  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--score", type=int, default=3)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    options = parser.parse_args()

    server = Server(options.site)
    browser = Browser(options.chromium, options.chromedriver, 1200, 760)
    try:
        page = Page(browser.driver)
        page.open(server.url)
        page.wait_for(whole_menu, what="the menu")
        browser.driver.execute_script(AUTOPILOT)
        page.type("1")
        page.wait_for_text("Apasa orice tasta")
        page.type("x")
        page.wait_for_text("SCOR: %d" % options.score, timeout=60)
        browser.driver.save_screenshot(options.out)
    finally:
        browser.close()
        server.close()


if __name__ == "__main__":
    main()

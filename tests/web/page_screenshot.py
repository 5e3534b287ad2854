# SPDX-License-Identifier: MIT
"""Takes the README's picture of the page: a game in headless Chromium (or another engine), kept
in the air until it has scored `--score`, then the browser's own screenshot of the page.

    page_screenshot.py --site build/web --out doc/web.png [--score 3] [--size 1200x617]
                       [--engine chromium|webkit|firefox]
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from web_page import (
    AUTOPILOT,
    Page,
    Server,
    add_program_options,
    engine_chosen,  # noqa: E402
    open_browser,
    programs_from,
    whole_menu,
)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--score", type=int, default=3)
    parser.add_argument("--size", default="1200x617", help="the page's viewport, WIDTHxHEIGHT")
    add_program_options(parser)
    options = parser.parse_args()

    server = Server(options.site)
    width, height = (int(n) for n in options.size.split("x"))
    browser = open_browser(options.engine or engine_chosen(), programs_from(options))
    try:
        browser.set_viewport(width, height)
        page = Page(browser, server)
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

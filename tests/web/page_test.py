# SPDX-License-Identifier: MIT
"""The page played as a person plays it, in Chromium, WebKitGTK or Firefox: keys typed into its
terminal, taps on a touch screen, a reload, a second tab. Every check reads the page's terminal
buffer; each test ends with nothing in the console that the page did not mean to say.

    page_test.py --site build/web [--engine chromium|webkit|firefox] [--renderer webgl|dom]
                 [unittest arguments]

The engine is also chosen by VELMORINTAS_ENGINE; a test that needs what an engine lacks
(Chromium's DevTools: phone emulation, touch input, its metrics) is skipped there, saying why.
"""

import argparse
import re
import os
import shutil
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from web_page import (
    AUTOPILOT,
    COLUMNS,
    DRAWN_BY,
    GAME_OVER,
    ROWS,
    TAP,
    WATCH_WORKER,  # noqa: E402
    Page,
    Server,
    add_program_options,
    engine_chosen,
    menu_rows,
    open_browser,
    programs_from,
    wait_until,
    wait_until_or_none,
    whole_menu,
    worker_copy,
)

options = None

# The game-over screen takes no key in its first half second.
DEAF_SECONDS = 0.5


# Left alone the bird only falls: a frame where it is higher than in the one before is a jump's.
WATCH_RISE = """
    window.rose = false;
    let last = -1;
    term.onWriteParsed(() => {
      const buffer = term.buffer.active;
      let seen = -1;
      for (let y = 1; y < 35; ++y) {
        if (buffer.getLine(y).translateToString().substr(2, 5) !== '/--o\\\\') continue;
        if (last >= 0 && y < last) rose = true;
        seen = y;
      }
      // a screen without the bird ends a game: the next one's bird starts afresh
      last = seen;
    });"""


def bird_row(rows):
    for y, row in enumerate(rows):
        if row[2:7] == "/--o\\":
            return y
    return None


class PageTest(unittest.TestCase):
    def setUp(self):
        self.site = options.site
        self.server = None
        self.browser = None
        # A test of a page that fails says so in the console, as it should; a test that makes
        # the browser say something (a WebGL context lost) names it in `console_allowed`.
        self.console_expected = False
        self.console_allowed = []
        # WebKitGTK has no idle callbacks: xterm.js runs its WebGL renderer's glyph warm-up on
        # short timers instead, and warns when one glyph, drawn and read back through Mesa's GL
        # in software on a busy machine, runs 20 ms past its turn. That is xterm.js's note on
        # this machine's GL, not the page's: its own fit makes one set of glyphs a load.
        if options.engine == "webkit" and options.renderer == "webgl":
            self.console_allowed.append(r"^warn: task queue exceeded allotted deadline by \d+ms$")

    def tearDown(self):
        said = []
        if self.browser:
            try:
                said = (
                    []
                    if self.console_expected
                    else [
                        line
                        for line in self.browser.console()
                        if not any(re.search(allowed, line) for allowed in self.console_allowed)
                    ]
                )
            finally:
                self.browser.close()
                self.browser = None
        if self.server:
            self.server.close()
            self.server = None
        self.assertEqual(said, [], "the console")

    def start(
        self,
        site=None,
        size=(1400, 900),
        before=None,
        server=None,
        background_slowed=False,
        renderer=None,
    ):
        self.server = server or Server(site or self.site)
        self.browser = open_browser(
            options.engine,
            options.programs,
            *size,
            renderer=renderer or options.renderer,
            background_slowed=background_slowed
        )
        self.page = Page(self.browser, self.server)
        if before:
            self.page.run_before_each_load(before)
        self.page.open(self.server.url)
        return self.page

    def start_at_menu(self, before=None):
        page = self.start(before=before)
        page.wait_for(whole_menu, what="the menu")
        return page

    def wait_for_renderer(self):
        wait_until(
            lambda: self.browser.driver.execute_script(DRAWN_BY) == options.renderer,
            what="the terminal drawn by the %s renderer" % options.renderer,
        )

    def start_game(self, page, autopilot=False):
        if autopilot:
            self.browser.driver.execute_script(AUTOPILOT)
        page.type("1")
        page.wait_for_text("Apasa orice tasta")
        page.type("x")
        page.wait_for(lambda rows: "Apasa orice tasta" not in "".join(rows), what="the game")

    def score_then_fall(self, page):
        """A game kept in the air by the autopilot until it scores, then left to fall; its
        score, which a pipe passed on the way down may have made more than 1."""
        self.start_game(page, autopilot=True)
        page.wait_for_text("SCOR: 1", timeout=40)
        self.browser.driver.execute_script("autopilot.on = false")
        self.assertGreater(self.browser.driver.execute_script("return autopilot.jumps"), 0)
        rows = page.wait_for(
            lambda rows: re.search(r"Scorul tau: \d+", "\n".join(rows)),
            timeout=20,
            what="the game-over screen",
        )
        score = int(re.search(r"Scorul tau: (\d+)", "\n".join(rows)).group(1))
        self.assertGreaterEqual(score, 1)
        return score

    def back_to_menu(self, page):
        """Types a key every tenth of a second until the game-over screen gives way."""

        def typed():
            page.type("x")
            return wait_until_or_none(lambda: whole_menu(page.rows()), 0.1)

        wait_until(typed, timeout=5, what="the menu after a key")

    # ---- The tests ------------------------------------------------------------------------

    def test_menu(self):
        page = self.start_at_menu()
        self.assertEqual(page.rows(), menu_rows())
        self.assertEqual(page.state(), "running")
        # The terminal has the keyboard as soon as the page is there.
        self.assertTrue(
            self.browser.driver.execute_script(
                "return document.activeElement.classList.contains('xterm-helper-textarea')"
            )
        )
        self.assertEqual(
            self.browser.driver.execute_script("return [term.cols, term.rows]"), [COLUMNS, ROWS]
        )
        # Drawn with WebGL where the browser has it, with the page's own elements elsewhere.
        self.wait_for_renderer()
        time.sleep(0.5)
        self.assertEqual(self.browser.driver.execute_script(DRAWN_BY), options.renderer)
        self.assertEqual(page.rows(), menu_rows())

    def fit_faults(self):
        """What is off in how the page fits its window: the terminal's box outside it, or not
        scaled up to its limiting side; a touch key outside it. Empty when it fits."""
        return self.browser.driver.execute_script(
            """
            const faults = [];
            const width = window.innerWidth, height = window.innerHeight;
            const outside = (box) => box.left < 0 || box.top < 0 || box.right > width ||
                                     box.bottom > height;
            const box = document.querySelector('.xterm-screen').getBoundingClientRect();
            const at = (box) => [box.left, box.top, box.right, box.bottom].map(Math.round);
            const where = ' in ' + width + 'x' + height;
            if (outside(box)) faults.push('the terminal at ' + at(box) + where);
            const keys = document.querySelectorAll('#buttons button');
            // shown where there is no mouse, as in a headless browser
            const mouse = matchMedia('(hover: hover) and (pointer: fine)').matches;
            if (!mouse && (keys.length === 0 ||
                           [...keys].some((key) => key.offsetParent === null))) {
              faults.push('the touch keys not shown');
            }
            let bottom = box.bottom;
            for (const key of keys) {
              const box = key.getBoundingClientRect();
              if (outside(box)) faults.push('the key ' + key.textContent + ' at ' + at(box) + where);
              bottom = Math.max(bottom, box.bottom);
            }
            // scaled up to the limiting side, keys included, not merely inside the window
            if (Math.max(box.width / width, bottom / height) <= 0.75) {
              faults.push('the terminal only ' + at(box) + where);
            }
            return faults;"""
        )

    def test_fits_the_window(self):
        # Windows of every shape, wide and short ones too, where the height limits the terminal
        # and the touch keys below it; the page loaded in each, then the window resized to the
        # one before.
        sizes = ((1400, 900), (800, 600), (1920, 1080), (1400, 500), (1100, 400))
        page = self.start(size=sizes[0])
        driver = self.browser.driver
        for at, size in enumerate(sizes):
            with self.subTest(size=size):
                driver.set_window_size(*size)
                page.open(self.server.url)
                page.wait_for(whole_menu, what="the menu")
                self.assertEqual(self.fit_faults(), [])
                resized = sizes[at - 1]
                driver.set_window_size(*resized)
                try:
                    wait_until(
                        lambda: not self.fit_faults(),
                        timeout=5,
                        what="the page fitted again, resized to %dx%d" % resized,
                    )
                except AssertionError as error:
                    raise AssertionError("%s: %s" % (error, self.fit_faults())) from None

    def test_fits_a_screen_of_each_shape(self):
        # A laptop's screen, a phone's on its side and upright, as windows of those sizes (the
        # narrowest the engine's window allows upright): loaded in each, the terminal and its
        # keys inside, scaled up to the limiting side, on a phone's side cells at least 5.5 px
        # wide; upright, the page asks to be turned.
        page = self.start()
        for width, height in ((1366, 768), (844, 390), (320, 700)):
            with self.subTest(size=(width, height)):
                width, height = self.browser.set_viewport(width, height)
                page.open(self.server.url)
                page.wait_for(whole_menu, what="the menu in %dx%d" % (width, height))
                self.wait_for_renderer()
                turn = self.browser.driver.find_element("id", "turn")
                if height > width:
                    wait_until(turn.is_displayed, what="the request to turn the phone")
                    self.assertIn("telefonul", turn.text)
                    continue
                try:
                    wait_until(lambda: not self.fit_faults(), timeout=5, what="the page fitted")
                except AssertionError as error:
                    raise AssertionError("%s: %s" % (error, self.fit_faults())) from None
                self.assertFalse(turn.is_displayed())
                if height < 400:
                    self.assertGreaterEqual(self.cell_width(), 5.5)

    def cell_width(self):
        """The width of the terminal's cells on the screen, in CSS pixels."""
        return self.browser.driver.execute_script(
            "return document.querySelector('.xterm-screen').getBoundingClientRect().width"
            " / term.cols"
        )

    def test_fit_gives_the_terminal_one_size(self):
        # Each font size the terminal is given makes the WebGL renderer a new set of glyphs: the
        # fit tries its sizes elsewhere, so that each fit changes the terminal's screen once at
        # most, or twice when it spaces the letters too, and a fit with nothing new not at all.
        # The sizes are measured in a canvas's text metrics, or, in a browser without them, in
        # the page, as the terminal then measures them.
        for measured, before in (("canvas", None), ("page", "delete window.OffscreenCanvas;")):
            with self.subTest(measured=measured):
                try:
                    self.one_size_a_fit(before)
                finally:
                    self.tearDown()

    def one_size_a_fit(self, before):
        page = self.start(before=before)
        page.wait_for(whole_menu, what="the menu")
        self.wait_for_renderer()
        driver = self.browser.driver
        driver.execute_script(WATCH_SCREEN_SIZES)
        for width, height in ((1366, 768), (844, 390), (1100, 400), (800, 600), (844, 390)):
            with self.subTest(size=(width, height)):
                self.browser.set_viewport(width, height)
                wait_until(lambda: driver.execute_script("return fitsSeen.length"), what="a fit")
                wait_until(lambda: not self.fit_faults(), timeout=5, what="the page fitted")
                driver.execute_script("window.dispatchEvent(new Event('resize'))")
                fits = wait_until(
                    lambda: driver.execute_script(
                        "return fitsSeen.some((fit) => !fit.trusted) && fitsSeen.splice(0)"
                    ),
                    what="the fit again",
                )
                for fit in fits:
                    spaced = fit["spacing"][0] != fit["spacing"][1]
                    for side in ("widths", "heights"):
                        changes = sum(a != b for a, b in zip(fit[side], fit[side][1:]))
                        most = 0 if not fit["trusted"] else 2 if spaced else 1
                        self.assertLessEqual(changes, most, (side, fits))

    def test_plays_on_as_its_window_is_resized(self):
        # In play, the window made a laptop's, then a phone's on its side: it keeps the focus,
        # and the game plays on, a point more at each size, never paused.
        page = self.start_at_menu()
        driver = self.browser.driver
        note = driver.find_element("id", "paused")
        self.start_game(page, autopilot=True)

        def score():
            found = re.search(r"SCOR: (\d+)", page.text())
            return int(found.group(1)) if found else None

        for width, height in ((1366, 768), (844, 390)):
            with self.subTest(size=(width, height)):
                self.browser.set_viewport(width, height)
                wait_until(lambda: score() is not None, what="the score")
                before = score()
                wait_until(
                    lambda: note.is_displayed() or (score() or 0) > before,
                    timeout=40,
                    what="a point more in %dx%d" % (width, height),
                )
                self.assertFalse(note.is_displayed(), "paused in %dx%d" % (width, height))
                self.assertTrue(driver.execute_script("return document.hasFocus()"))

    def phone_faults(self):
        """What is off on a phone's screen, the visual viewport: the terminal's box or a touch key
        outside it; cells narrower than 5.5 px held on its side; the request to turn the phone
        missing upright, or shown on its side. Empty when it fits; with the cell width."""
        return self.browser.driver.execute_script(
            """
            const faults = [];
            const width = visualViewport.width, height = visualViewport.height;
            const outside = (box) => box.left < -0.5 || box.top < -0.5 ||
                                     box.right > width + 0.5 || box.bottom > height + 0.5;
            const at = (box) => [box.left, box.top, box.right, box.bottom].map(Math.round);
            const where = ' in ' + width + 'x' + height;
            const box = document.querySelector('.xterm-screen').getBoundingClientRect();
            if (outside(box)) faults.push('the terminal at ' + at(box) + where);
            const keys = document.querySelectorAll('#buttons button[data-key]');
            if (keys.length === 0 || [...keys].some((key) => key.offsetParent === null)) {
              faults.push('the touch keys not shown');
            }
            for (const key of keys) {
              const box = key.getBoundingClientRect();
              if (outside(box)) faults.push('the key ' + key.textContent + ' at ' + at(box) + where);
            }
            const cell = box.width / term.cols;
            const turn = document.getElementById('turn');
            const asked = !!turn && turn.getClientRects().length > 0 && /telefonul/.test(turn.textContent);
            if (width > height) {
              if (cell < 5.5) faults.push('cells ' + cell.toFixed(2) + ' px wide' + where);
              if (asked) faults.push('asked to turn the phone on its side');
            } else if (!asked) {
              faults.push('not asked to turn the phone upright');
            }
            return faults;"""
        )

    def test_phone_held_either_way(self):
        # Loaded upright, turned on its side without a reload, then loaded on its side.
        page = self.start()
        driver = self.browser.driver

        def fits(width, height):
            page.hold_as_phone(width, height)
            try:
                wait_until(
                    lambda: not self.phone_faults(),
                    timeout=10,
                    what="the page fitted to a phone of %dx%d" % (width, height),
                )
            except AssertionError as error:
                raise AssertionError("%s: %s" % (error, self.phone_faults())) from None

        page.hold_as_phone(390, 844)
        page.open(self.server.url)
        page.wait_for(whole_menu, what="the menu")
        for size in ((390, 844), (844, 390), (360, 780), (915, 412)):
            with self.subTest(size=size):
                fits(*size)
        page.open(self.server.url)
        page.wait_for(whole_menu, what="the menu, loaded on its side")
        fits(844, 390)
        # A finger on the terminal lifts the bird, as the browser's touch input gives it.
        key = driver.find_element("xpath", "//div[@id='buttons']/button[text()='1']").rect
        one = (key["x"] + key["width"] / 2, key["y"] + key["height"] / 2)
        page.touch(*one)
        page.wait_for_text("Apasa orice tasta")
        box = driver.execute_script(
            "return document.getElementById('terminal').getBoundingClientRect().toJSON()"
        )
        middle = (box["left"] + box["width"] / 2, box["top"] + box["height"] / 2)
        page.touch(*middle)
        driver.execute_script(WATCH_RISE)

        def over():
            rows = page.rows()
            return GAME_OVER in "".join(rows) or whole_menu(rows)

        def risen_or_over():
            if over():
                return True
            page.touch(*middle)
            return wait_until_or_none(lambda: driver.execute_script("return rose") or over(), 1)

        # Touched again while it has not risen; on a loaded machine a touch can come too late
        # for a bird at the bottom, and then again in a new game.
        for game in range(3):
            page.wait_for(lambda rows: (bird_row(rows) or 0) > 8, what="the bird falling")
            self.assertFalse(driver.execute_script("return rose"))
            wait_until(risen_or_over, timeout=20, what="the bird lifted by a touch, or its end")
            if driver.execute_script("return rose"):
                break
            self.back_to_menu(page)
            page.touch(*one)
            page.wait_for_text("Apasa orice tasta")
            page.touch(*middle)
        self.assertTrue(driver.execute_script("return rose"), "no touch lifted the bird")

    # The terminal's box, [left, top, right, bottom] rounded to a tenth of a pixel.
    TERMINAL_BOX = """
        const box = document.querySelector('.xterm-screen').getBoundingClientRect();
        return [box.left, box.top, box.right, box.bottom].map((x) => Math.round(x * 10) / 10);"""

    def assert_fitted_as_anew(self, what):
        """The terminal as a fresh fit places it: the window said to have been resized (to its
        own size) moves nothing."""
        driver = self.browser.driver
        before = driver.execute_script(self.TERMINAL_BOX)
        driver.execute_script("window.dispatchEvent(new Event('resize'))")
        self.assertEqual(
            driver.execute_script(self.TERMINAL_BOX), before, "not fitted to the window %s" % what
        )

    def test_fits_again_with_each_renderer(self):
        # A phone on its side, where the cells' width is at stake: once the terminal draws with
        # WebGL, whose cells are not those of the page's own elements, the page has fitted again;
        # and again when its WebGL context is lost and the page's own elements take over.
        page = self.start()
        page.hold_as_phone(844, 390)
        page.open(self.server.url)
        page.wait_for(whole_menu, what="the menu")
        self.wait_for_renderer()
        self.assert_fitted_as_anew("drawn by the %s renderer" % options.renderer)
        self.assertEqual(self.phone_faults(), [])
        if options.renderer != "webgl":
            return
        self.browser.driver.execute_script(LOSE_CONTEXT)
        wait_until(
            lambda: self.browser.driver.execute_script(DRAWN_BY) == "dom",
            what="the page's own elements after the context was lost",
        )
        self.assert_fitted_as_anew("once the WebGL context was lost")
        self.assertEqual(self.phone_faults(), [])

    def test_turn_request_clear_of_the_keys(self):
        # Upright, at every width of a phone's: the request to turn it lies over no touch key,
        # on the screen.
        page = self.start()
        page.hold_as_phone(500, 844)
        page.open(self.server.url)
        page.wait_for(whole_menu, what="the menu")
        for width in [500] + list(range(320, 601, 20)):
            with self.subTest(width=width):
                page.hold_as_phone(width, 844)
                try:
                    wait_until(
                        lambda: not self.turn_faults(),
                        timeout=5,
                        what="the request to turn the phone clear of the keys",
                    )
                except AssertionError as error:
                    raise AssertionError("%s: %s" % (error, self.turn_faults())) from None

    def turn_faults(self):
        """What is off with the request to turn the phone: not shown, off the screen, or over
        a touch key. Empty when it is clear."""
        return self.browser.driver.execute_script(
            """
            const turn = document.getElementById('turn');
            if (turn.getClientRects().length === 0) return ['not asked to turn the phone'];
            const box = turn.getBoundingClientRect();
            const where = ' in ' + visualViewport.width + 'x' + visualViewport.height;
            const faults = [];
            if (box.left < 0 || box.top < 0 || box.right > visualViewport.width ||
                box.bottom > visualViewport.height) {
              faults.push('the request off the screen' + where);
            }
            for (const key of document.querySelectorAll('#buttons button')) {
              const k = key.getBoundingClientRect();
              if (key.offsetParent === null) continue;
              if (k.left < box.right && box.left < k.right && k.top < box.bottom &&
                  box.top < k.bottom) {
                faults.push('the request over the key ' + key.textContent + where);
              }
            }
            return faults;"""
        )

    def test_software_webgl_left_for_the_pages_own_elements(self):
        # WebGL drawn in software stalls every frame on reading its pixels back: the page draws
        # with its own elements, and never fetches the WebGL renderer.
        for renderer, name in (("swiftshader", "SwiftShader"), ("llvmpipe", "llvmpipe")):
            with self.subTest(renderer=renderer):
                page = self.start(renderer=renderer)
                page.wait_for(whole_menu, what="the menu")
                driver = self.browser.driver
                self.assertIn(name, driver.execute_script(WEBGL_RENDERER))
                self.assertIsNone(
                    wait_until_or_none(lambda: driver.execute_script(DRAWN_BY) != "dom", 2),
                    "drawn by %s's WebGL" % name,
                )
                self.assertEqual(
                    driver.execute_script(
                        "return performance.getEntriesByType('resource')"
                        ".filter((entry) => entry.name.includes('addon-webgl')).length"
                    ),
                    0,
                )
                self.assertEqual(page.rows(), menu_rows())
                self.tearDown()

    def test_webgl_context_lost(self):
        # The WebGL context lost, as a phone or a sleeping laptop takes it from a page: at the
        # menu, every row is drawn again by the page's own elements at the next frame; in play,
        # the game holds, as in a hidden tab, until the player goes on.
        if options.renderer != "webgl":
            self.skipTest("the terminal draws with WebGL only in a browser with WebGL")
        driver = self.browser_at_menu_with_webgl()
        driver.execute_script(WATCH_WHOLE_AFTER_THE_LOSS + LOSE_CONTEXT)
        frames = wait_until(
            lambda: driver.execute_script("return lost.wholeAt"),
            what="the rows drawn after the loss",
        )
        self.assertEqual(
            frames, 1, "the rows whole only at the %d-th frame after the loss" % frames
        )
        self.assertEqual(driver.execute_script(DRAWN_BY), "dom")
        # Lost at the menu, the picture holds no game that comes after.
        page = self.page
        self.start_game(page)
        page.wait_for(lambda rows: (bird_row(rows) or 0) > 6, what="the bird falling")
        self.assertFalse(driver.find_element("id", "paused").is_displayed())
        self.tearDown()

        driver = self.browser_at_menu_with_webgl()
        page = self.page
        self.start_game(page)
        page.wait_for(lambda rows: (bird_row(rows) or 0) > 6, what="the bird falling")
        driver.execute_script(LOSE_CONTEXT)
        note = driver.find_element("id", "paused")
        wait_until(
            lambda: note.is_displayed() or GAME_OVER in page.text(), what="the pause after the loss"
        )
        held = self.drawn(page)
        self.assertTrue(note.is_displayed(), "\n".join(held))
        self.held_then_going_on_at_a_key(page, note, held)

    def held_then_going_on_at_a_key(self, page, note, held):
        """The game paused with the bird in `held`: nothing moves until a key, which ends the
        pause, and the game goes on from the same tick."""
        self.assertIsNotNone(bird_row(held), "\n".join(held))
        time.sleep(0.5)
        self.assertEqual(page.rows(), held)
        page.type("x")
        wait_until(lambda: not note.is_displayed(), what="the pause gone at a key")
        page.wait_for(
            lambda rows: (bird_row(rows) or 0) > bird_row(held),
            what="the game going on from the same tick",
        )

    def browser_at_menu_with_webgl(self):
        page = self.start_at_menu()
        self.wait_for_renderer()
        return self.browser.driver

    def test_clicks_anywhere(self):
        # A click beside the terminal leaves the keys to the game; a click on the terminal in
        # play is the space bar.
        page = self.start_at_menu()
        driver = self.browser.driver
        width, height = driver.execute_script("return [innerWidth, innerHeight]")
        for x, y in ((5, height - 5), (width - 5, height // 2), (width // 2, height - 3)):
            with self.subTest(at=(x, y)):
                page.click(x, y)
                page.type("2")
                page.wait_for(
                    lambda rows: rows[0].startswith("INSTRUCTIUNI"),
                    what="the instructions after a click at %d,%d" % (x, y),
                )
                page.type(Keys.ENTER)
                page.wait_for(whole_menu, what="the menu")
        self.start_game(page)
        driver.execute_script(WATCH_RISE)
        page.wait_for(lambda rows: (bird_row(rows) or 0) > 8, what="the bird falling")
        self.assertFalse(driver.execute_script("return rose"))
        terminal = driver.find_element("id", "terminal")

        def clicked():
            # again while it has not risen: on a loaded machine a click can come too late for
            # a bird at the bottom
            ActionChains(driver).click(terminal).perform()
            return wait_until_or_none(lambda: driver.execute_script("return rose"), 1)

        wait_until(clicked, timeout=20, what="the bird lifted by a click")

    def test_background_tab(self):
        # 25 s in a background tab whose timers the browser slows: the game stops between two
        # ticks and says so; back in front, nothing has moved until a key, then it goes on.
        page = self.start(background_slowed=True)
        driver = self.browser.driver
        page.wait_for(whole_menu, what="the menu")
        self.start_game(page)
        page.wait_for(lambda rows: (bird_row(rows) or 0) > 6, what="the bird falling")
        game = driver.current_window_handle
        driver.switch_to.new_window("tab")
        driver.get("about:blank")
        time.sleep(25)  # the time away itself, not a wait for something
        driver.switch_to.window(game)
        wait_until(
            lambda: driver.execute_script("return document.visibilityState") == "visible",
            what="the tab in front again",
        )
        note = driver.find_element("id", "paused")
        wait_until(note.is_displayed, what="the pause said over the terminal")
        self.assertIn("Pauza", note.text)
        held = page.rows()
        self.assertNotIn(GAME_OVER, "\n".join(held))
        self.held_then_going_on_at_a_key(page, note, held)

    def test_away_while_starting_up(self):
        # The page asks for a pause while the game is still asking the terminal its start-up
        # questions, as a phone held upright or a tab opened behind another may: the game is
        # held only between two ticks, so the menu is drawn all the same, with the request to
        # turn the phone and no pause over it.
        page = self.start(before=PAUSED_IN_THE_START_UP)
        page.hold_as_phone(390, 844)
        page.open(self.server.url)
        page.wait_for(whole_menu, what="the menu")
        driver = self.browser.driver
        self.assertTrue(driver.execute_script("return paused.inTheStartUp"))
        self.assertTrue(driver.find_element("id", "turn").is_displayed())
        self.assertFalse(driver.find_element("id", "paused").is_displayed())

    def test_phone_turned_upright_in_play(self):
        # A game on a phone on its side, turned upright: it stops between two ticks and says
        # so; no tick passes while upright, nor once on its side again, until a tap.
        page = self.start()
        page.hold_as_phone(844, 390)
        page.open(self.server.url)
        page.wait_for(whole_menu, what="the menu")
        driver = self.browser.driver
        # Kept in the air until the pause, however long the browser takes to say the phone
        # was turned; then left to fall.
        note = driver.find_element("id", "paused")
        # The autopilot can lose a game before the browser says the phone was turned: then the
        # game-over screen, which needs no pause, and again in a new game, up to three.
        for game in range(3):
            if game == 0:
                self.start_game(page, autopilot=True)
            else:
                page.hold_as_phone(844, 390)
                self.back_to_menu(page)
                self.start_game(page)
            wait_until(
                lambda: driver.execute_script("return autopilot.jumps") > 0,
                what="the bird in the air",
            )
            page.hold_as_phone(390, 844)
            wait_until(
                lambda: note.is_displayed() or GAME_OVER in page.text(),
                timeout=20,
                what="the pause or the game's end",
            )
            if note.is_displayed():
                break
        try:
            wait_until(note.is_displayed, timeout=1, what="the pause said over the terminal")
        except AssertionError as error:
            raise AssertionError(
                "%s: %s in %s\n%s"
                % (
                    error,
                    driver.execute_script(
                        "return [document.body.dataset.state, document.getElementById('turn').hidden]"
                    ),
                    driver.execute_script("return [visualViewport.width, visualViewport.height]"),
                    page.text(),
                )
            ) from None
        driver.execute_script("autopilot.on = false")
        self.assertEqual(
            note.text, "Pauza. Apasati o tasta sau atingeti ecranul pentru a continua."
        )
        held = self.drawn(page)
        self.assertNotIn(GAME_OVER, "\n".join(held))
        self.assertIsNotNone(bird_row(held), "\n".join(held))
        time.sleep(1)
        self.assertEqual(page.rows(), held)
        page.hold_as_phone(844, 390)
        turn = driver.find_element("id", "turn")
        wait_until(lambda: not turn.is_displayed(), what="the phone on its side again")
        time.sleep(0.5)
        self.assertEqual(page.rows(), held)
        self.assertTrue(note.is_displayed())
        # The first frame after the tap is the next tick's: the bird where it was held, a
        # jump's height at most from it (a key the autopilot typed as the pause came), the
        # score the same.
        driver.execute_script(
            """
            window.firstAfter = null;
            term.onWriteParsed(() => {
              if (!firstAfter) firstAfter = [...Array(term.rows).keys()].map(
                (y) => term.buffer.active.getLine(y).translateToString(false));
            });
            autopilot.on = true;"""
        )
        box = driver.execute_script(
            "return document.getElementById('terminal').getBoundingClientRect().toJSON()"
        )
        page.touch(box["left"] + box["width"] / 2, box["top"] + box["height"] / 2)
        wait_until(lambda: not note.is_displayed(), what="the pause gone at a tap")
        first = wait_until(
            lambda: driver.execute_script("return firstAfter"), what="the game going on"
        )
        self.assertIsNotNone(bird_row(first), "\n".join(first))
        self.assertLessEqual(abs(bird_row(first) - bird_row(held)), 2, "\n".join(first))
        score = re.compile(r"SCOR: \d+")
        self.assertEqual(score.findall("\n".join(first)), score.findall("\n".join(held)))

    def drawn(self, page):
        """The rows, once the page has drawn what it was sent: the same a third of a second
        apart."""

        def same():
            before = page.rows()
            time.sleep(0.3)
            return before if page.rows() == before else None

        return wait_until(same, what="the frames drawn")

    def test_fullscreen_key(self):
        # The key takes the whole screen and gives it back, the keyboard the game's each time.
        page = self.start_at_menu()
        driver = self.browser.driver
        self.assertTrue(driver.find_element("id", "fullscreen").is_displayed())
        terminal_has_keys = (
            "return document.activeElement.classList" ".contains('xterm-helper-textarea')"
        )
        for whole in (True, False):
            with self.subTest(whole=whole):
                page.click_element("fullscreen")
                wait_until(
                    lambda: driver.execute_script(
                        "return document.fullscreenElement === document.documentElement"
                    )
                    == whole,
                    what="the page %s the whole screen" % ("on" if whole else "off"),
                )
                # fitted to it, once the browser has said the page's new size
                try:
                    wait_until(lambda: not self.fit_faults(), what="the page fitted")
                except AssertionError as error:
                    raise AssertionError("%s: %s" % (error, self.fit_faults())) from None
                wait_until(
                    lambda: driver.execute_script(terminal_has_keys),
                    what="the keyboard back to the terminal",
                )
                page.type("2")
                page.wait_for(
                    lambda rows: rows[0].startswith("INSTRUCTIUNI"), what="the instructions"
                )
                page.type("q")
                page.wait_for(whole_menu, what="the menu again")

    def accessibility_tree(self):
        """What a screen reader is given: each node not ignored, as (role, name), and the
        whole as text."""
        nodes = self.browser.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})["nodes"]
        named = [
            (node.get("role", {}).get("value"), node.get("name", {}).get("value", ""))
            for node in nodes
            if not node.get("ignored")
        ]
        return named, "\n".join(name for _, name in named)

    def test_layout_in_play(self):
        """Three seconds of play lay the page out again no more than the terminal's renderer
        needs: drawn with WebGL, nothing on the page moves; drawn with the page's own elements,
        the terminal's rows, once a frame. The terminal's hidden text box, which it moves to its
        cursor after each frame, does not count."""
        page = self.start_at_menu()
        driver = self.browser.driver
        self.wait_for_renderer()
        driver.execute_script(
            """
            window.written = 0;
            const write = term.write.bind(term);
            term.write = (bytes, done) => { written++; write(bytes, done); };"""
        )
        self.start_game(page, autopilot=True)
        driver.execute_cdp_cmd("Performance.enable", {})

        def counts():
            metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
            layouts = [m["value"] for m in metrics if m["name"] == "LayoutCount"][0]
            return layouts, driver.execute_script("return written")

        layouts, written = counts()
        time.sleep(3)
        layouts_after, written_after = counts()
        # A bird the autopilot lets fall under a heavy load changes nothing: the game-over
        # screen is two frames more, with its text read out once.
        frames = written_after - written
        self.assertGreaterEqual(frames, 10)
        # A few for the score's line read out to a screen reader when it changes.
        most = 3 + (0 if options.renderer == "webgl" else frames * 5 // 4)
        self.assertLessEqual(
            layouts_after - layouts,
            most,
            "laid out %d times in %d frames" % (layouts_after - layouts, frames),
        )

    def test_screen_reader(self):
        page = self.start_at_menu()
        self.browser.driver.execute_cdp_cmd("Accessibility.enable", {})
        named, text = wait_until(
            lambda: (lambda tree: tree if "1. Incepe jocul" in tree[1] else None)(
                self.accessibility_tree()
            ),
            what="the menu in the accessibility tree",
        )
        for words in ("VELMORINTAS", "2. Instructiuni", "3. Iesi", "Alege optiunea"):
            self.assertIn(words, text)
        self.assertNotIn("Terminal input", text)
        self.assertIn(("textbox", "Jocul VELMORINTAS: tastele merg la joc"), named)
        self.assertIn(("group", "Tastele jocului"), named)
        # In play, the score and not the playfield.
        self.start_game(page, autopilot=True)
        page.wait_for_text("SCOR: 1", timeout=40)
        named, text = wait_until(
            lambda: (lambda tree: tree if "SCOR: 1" in tree[1] else None)(
                self.accessibility_tree()
            ),
            what="the score in the accessibility tree",
        )
        self.assertNotIn("###", text)
        self.assertNotIn("/--o", text)
        self.assertNotIn("\u2592", text)
        self.browser.driver.execute_script("autopilot.on = false")
        page.wait_for_text(GAME_OVER, timeout=20)
        named, text = wait_until(
            lambda: (lambda tree: tree if GAME_OVER in tree[1] else None)(
                self.accessibility_tree()
            ),
            what="the game-over screen in the accessibility tree",
        )
        self.assertRegex(text, r"Scorul tau: \d+")

    def test_instructions(self):
        page = self.start_at_menu()
        page.type("2")
        rows = page.wait_for(
            lambda rows: rows[0].startswith("INSTRUCTIUNI"), what="the instructions"
        )
        self.assertEqual(rows[1].rstrip(), "----------------")
        self.assertEqual(rows[3].rstrip(), " Apasa spacebar ca sa faci pasarea sa zboare")
        self.assertEqual(rows[4].rstrip(), "   Apasa orice tasta sa reajungi la meniu.")
        page.type("q")
        page.wait_for(whole_menu, what="the menu again")

    def test_game_to_game_over(self):
        page = self.start_at_menu()
        score = self.score_then_fall(page)
        rows = page.wait_for(
            lambda rows: rows[8].strip() == "Record nou! %d" % score, what="the record"
        )
        self.assertEqual(rows[2], (" " * 16 + GAME_OVER).ljust(COLUMNS))
        self.assertEqual(rows[7], (" " * 16 + "Scorul tau: %d" % score).ljust(COLUMNS))
        self.back_to_menu(page)

    def test_taps_as_the_bird_dies(self):
        page = self.start_at_menu()
        driver = self.browser.driver
        # Taps from the frame where the bird is about to die into the game-over screen, until
        # well before its deaf half second is over by the game's clock: a quarter of it from
        # when the page gets that screen, which the game sent just before it started letting
        # keys go; a loaded browser gets it a good while after.
        driver.execute_script(
            TAP
            + """
            window.taps = {count: 0, during: 0, done: false, over: 0};
            const tap = () => {
              if (taps.over && performance.now() > taps.over + %d) {
                clearInterval(timer);
                taps.done = true;
                return;
              }
              tapTerminal();
              taps.count++;
              if (taps.over) taps.during++;
            };
            let timer = null;
            const startTapping = () => { if (!timer) timer = setInterval(tap, 10); };
            const write = term.write.bind(term);
            const decoder = new TextDecoder();
            term.write = (bytes, done) => {
              if (!taps.over && decoder.decode(bytes).includes('PIERDUT')) {
                taps.over = performance.now();
                tap();
                startTapping();
              }
              return write(bytes, done);
            };
            term.onWriteParsed(() => {
              const row = term.buffer.active.getLine(33).translateToString();
              if (row.substr(2, 5) === '/--o\\\\') startTapping();
            });"""
            % (DEAF_SECONDS * 1000 / 4)
        )
        self.start_game(page)
        wait_until(lambda: driver.execute_script("return taps.done"), timeout=20, what="the taps")
        # However busy the browser, the first comes as the game sends that screen.
        self.assertGreaterEqual(driver.execute_script("return taps.during"), 1)
        # A tap taken would have shown the menu at once.
        self.assertIn(GAME_OVER, page.text())
        self.assertIsNone(wait_until_or_none(lambda: whole_menu(page.rows()), 0.1))
        self.assertIn("Scorul tau: 0", page.text())
        self.back_to_menu(page)

    def test_escape_in_play(self):
        page = self.start_at_menu()
        self.start_game(page)
        page.wait_for(lambda rows: bird_row(rows) is not None, what="the bird")
        page.escape()
        page.wait_for(whole_menu, what="the menu after Escape")

    def test_touch_screen(self):
        page = self.start_at_menu()
        driver = self.browser.driver

        def press(label):
            driver.find_element("xpath", "//div[@id='buttons']/button[text()='%s']" % label).click()

        press("2")
        page.wait_for(lambda rows: rows[0].startswith("INSTRUCTIUNI"), what="the instructions")
        page.tap()
        page.wait_for(whole_menu, what="the menu after a tap")
        press("1")
        page.wait_for_text("Apasa orice tasta")
        page.tap()
        driver.execute_script(WATCH_RISE)
        page.wait_for(lambda rows: (bird_row(rows) or 0) > 8, what="the bird falling")
        self.assertFalse(driver.execute_script("return rose"))
        page.tap()
        wait_until(lambda: driver.execute_script("return rose"), what="the bird lifted by a tap")
        press("Esc")
        page.wait_for(whole_menu, what="the menu after Esc")
        # After a touch key the keyboard is the terminal's again, not the key's.
        page.type("2")
        page.wait_for(
            lambda rows: rows[0].startswith("INSTRUCTIUNI"),
            what="the instructions from the keyboard after a touch key",
        )
        page.type(" ")
        page.wait_for(whole_menu, what="the menu after a space")
        press("3")
        wait_until(lambda: page.state() == "ended", what="the end")
        self.assertEqual(page.rows(), menu_rows("3"))

    def test_keys_during_a_slow_frame(self):
        """Keys typed while the page draws a frame, the page then busy for three ticks as a slow
        phone may be: the game takes them in order, one a tick, none lost."""
        page = self.start_at_menu()
        driver = self.browser.driver
        # A terminal of the test's own is fed every frame as the game sends it, so that each
        # tick's bird is seen even when the page draws several frames at once.
        driver.execute_script(
            """
            window.birds = [];
            const shadow = new term.constructor({cols: term.cols, rows: term.rows, scrollback: 0});
            game.worker.addEventListener('message', (event) => {
              if (event.data.type !== 'frame') return;
              shadow.write(event.data.bytes.slice(), () => {
                const buffer = shadow.buffer.active;
                let row = null;
                for (let y = 1; y < 35; ++y) {
                  if (buffer.getLine(y).translateToString().substr(2, 5) === '/--o\\\\') row = y;
                }
                birds.push(row);
              });
            });
            window.slowFrame = {armed: false, done: false};
            const write = term.write.bind(term);
            term.write = (bytes, done) => {
              if (slowFrame.armed) {
                slowFrame.armed = false;
                for (const key of [' ', ' ', ' ', '\\x1b']) term.input(key, true);
                const end = performance.now() + 300;
                while (performance.now() < end) {}
                slowFrame.done = true;
              }
              return write(bytes, done);
            };"""
        )
        self.start_game(page)
        page.wait_for(lambda rows: (bird_row(rows) or 0) >= 10, what="the bird low")
        driver.execute_script("birds.length = 0; slowFrame.armed = true")
        wait_until(lambda: driver.execute_script("return slowFrame.done"), what="the slow frame")
        page.wait_for(whole_menu, what="the menu after Escape")
        birds = [row for row in driver.execute_script("return birds") if row is not None]
        rises = [i for i in range(1, len(birds)) if birds[i] < birds[i - 1]]
        # Three spaces, three ticks that each lift the bird, one after another; then Escape.
        self.assertEqual(len(rises), 3, birds)
        self.assertEqual(rises, list(range(rises[0], rises[0] + 3)), birds)
        self.assertTrue(all(birds[i - 1] - birds[i] == 2 for i in rises), birds)

    def test_waits_sleep(self):
        """At the menu, the instructions and the game-over screen the game sleeps until a key
        comes: a few waits in two seconds, not a wake-up every few milliseconds."""
        page = self.start_at_menu(before=WATCH_WORKER)
        driver = self.browser.driver

        def waits_in_two_seconds():
            before = driver.execute_script("return watched.waits")
            time.sleep(2)
            return driver.execute_script("return watched.waits") - before

        screens = {}
        screens["menu"] = waits_in_two_seconds()
        page.type("2")
        page.wait_for(lambda rows: rows[0].startswith("INSTRUCTIUNI"), what="the instructions")
        screens["instructions"] = waits_in_two_seconds()
        page.type("q")
        page.wait_for(whole_menu, what="the menu again")
        self.start_game(page)
        page.wait_for_text(GAME_OVER, timeout=20)
        time.sleep(DEAF_SECONDS)
        screens["game over"] = waits_in_two_seconds()
        self.assertGreater(driver.execute_script("return watched.waits"), 0)
        for screen, waits in screens.items():
            self.assertLessEqual(waits, 5, "%d waits in 2 s at the %s" % (waits, screen))

    def test_keys_typed_while_loading(self):
        """Keys typed before the menu shows are kept for the game, as in a terminal: the game's
        WebAssembly held back by the server, '2' typed meanwhile shows the instructions."""
        held = threading.Event()
        server = Server(self.site, hold=lambda path: path.endswith(".wasm") and held.wait(20))
        try:
            page = self.start(server=server)
            wait_until(
                lambda: self.browser.driver.execute_script("return !!window.term"),
                what="the terminal",
            )
            self.assertEqual(page.state(), "loading")
            page.type("2")
            time.sleep(0.3)
            self.assertEqual(page.state(), "loading")
        finally:
            held.set()
        page.wait_for(
            lambda rows: rows[0].startswith("INSTRUCTIUNI"),
            what="the instructions, asked for while loading",
        )

    def test_menu_from_the_page_and_the_game_alone(self):
        """The first menu waits for index.html and the game's own files, nothing else: over a
        slow link each file more is a round trip more. Every other file (the icon, the
        manifest, the service worker, the WebGL renderer) held back by the server until the
        menu shows, the page then goes on to keep itself for offline play."""
        needed = ("/", "/velmorintas.js", "/velmorintas.wasm")
        released = threading.Event()
        held = []

        # a file still held when the page's load could not do without it is not sent at all
        def hold(path):
            if path.split("?")[0] not in needed:
                held.append(path)
                if not released.wait(10):
                    raise ConnectionAbortedError("held back")

        server = Server(self.site, hold=hold)
        try:
            page = self.start(server=server)
            page.wait_for(whole_menu, what="the menu, with all but the page and the game held")
        finally:
            released.set()
        self.assertIn("/manifest.webmanifest", held)
        self.kept()

    def test_input_in_chunks(self):
        """A paste longer than the game takes at a time (256 bytes a take) reaches it whole,
        wherever the takes cut it. The worker hands the game every byte, in order; and the game
        takes them all: a paste of '2's takes the menu to the instructions and back with each
        pair, so that a byte lost (or any odd count) leaves the instructions, where the '1'
        typed next goes back to the menu instead of starting a game."""
        page = self.start(before=WATCH_TAKES)
        driver = self.browser.driver
        take = 256
        for length in (take - 1, take, take + 1, 2 * take, 2 * take + 1, 3 * take + 1):
            with self.subTest(length=length):
                page.open(self.server.url)
                page.wait_for(whole_menu, what="the menu")
                driver.execute_script("taken.length = 0")
                # an odd length begins with an 'x', which the menu passes over
                text = "x" * (length % 2) + "2" * (length - length % 2)
                driver.execute_script(RECORD_KEYS + PASTE, text)
                # as one piece, as a paste comes from the terminal
                self.assertEqual(driver.execute_script("return keysSent"), [list(text.encode())])
                page.type("1")
                wait_until(
                    lambda: driver.execute_script("return taken.at(-1)") == ord("1"),
                    what="the '1' taken",
                )
                self.assertEqual(bytes(driver.execute_script("return taken")), text.encode() + b"1")
                page.wait_for(
                    lambda rows: rows[0].startswith("\u2592") and "Apasa orice tasta" in rows[5],
                    what="a game started after a paste of %d bytes" % length,
                )

    def test_frames_drawn_together(self):
        """Frames that come while the terminal is still taking one go to it as one write, each
        byte of each frame in order: the terminal held on the instructions' frame while four
        keys bring the menu and the instructions twice more, then let go."""
        page = self.start_at_menu()
        driver = self.browser.driver
        driver.execute_script(
            """
            window.drawing = {sent: [], written: [], held: null, release: null};
            // the frames from the worker after the one the terminal is held on
            game.worker.addEventListener('message', (event) => {
              if (event.data.type !== 'frame') return;
              const frame = event.data.bytes;
              if (!drawing.held || frame === drawing.held) return;
              drawing.sent.push(Array.from(frame));
            });
            const write = term.write.bind(term);
            term.write = (bytes, done) => {
              if (drawing.held) {
                drawing.written.push(Array.from(bytes));
                return write(bytes, done);
              }
              drawing.held = bytes;
              write(bytes, () => { drawing.release = done; });
            };"""
        )
        page.type("2")
        wait_until(
            lambda: driver.execute_script("return !!drawing.release"),
            what="the terminal held on a frame",
        )
        page.type("q2q2")
        wait_until(
            lambda: len(driver.execute_script("return drawing.sent")) >= 4,
            what="four frames while it is held",
        )
        self.assertEqual(driver.execute_script("return drawing.written"), [])
        driver.execute_script("drawing.release()")
        page.wait_for(lambda rows: rows[0].startswith("INSTRUCTIUNI"), what="the instructions")
        sent = driver.execute_script("return drawing.sent")
        self.assertEqual(
            driver.execute_script("return drawing.written"),
            [[byte for frame in sent for byte in frame]],
        )
        rows = page.rows()
        self.assertEqual(rows[3].rstrip(), " Apasa spacebar ca sa faci pasarea sa zboare")
        self.assertEqual([row.strip() for row in rows[5:]], [""] * (ROWS - 5))

    def test_message_of_no_known_type(self):
        # A message of a type the other side does not know, from the page to the game or from
        # the game to the page, is warned of in the console and left alone: the game goes on.
        self.console_allowed = ["no known type.*no-such-type"]
        page = self.start_at_menu()
        driver = self.browser.driver
        driver.execute_script(
            "game.worker.postMessage({type: 'no-such-type'});"
            "game.worker.onmessage(new MessageEvent('message', {data: {type: 'no-such-type'}}));"
        )
        page.type("2")
        page.wait_for(lambda rows: rows[0].startswith("INSTRUCTIUNI"), what="the instructions")

        def warned(side):
            return lambda: any(
                re.search("no known type from the %s.*no-such-type" % side, line)
                for line in self.browser.console()
            )

        wait_until(warned("page"), what="the game's warning")
        wait_until(warned("game"), what="the page's warning")

    def pause_in_play(self, page):
        """A game started, then held by the page's pause: the window made the shape of a phone
        held upright until the page says it is paused, then given back. The rows it holds."""
        driver = self.browser.driver
        self.start_game(page)
        note = driver.find_element("id", "paused")
        driver.execute_cdp_cmd(
            "Emulation.setDeviceMetricsOverride",
            {"width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": False},
        )
        try:
            wait_until(note.is_displayed, what="the pause said over the terminal")
        finally:
            driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        turn = driver.find_element("id", "turn")
        wait_until(lambda: not turn.is_displayed(), what="the window as it was")
        held = self.drawn(page)
        self.assertTrue(note.is_displayed())
        self.assertIsNotNone(bird_row(held), "\n".join(held))
        return held

    def test_key_that_ends_a_pause(self):
        # Each way a pause ends only ends it: the page passes nothing of it to the game, and the
        # game goes on from the same tick, the bird falling a row a tick and still in play,
        # whatever the key would have done (a space lifts the bird, Escape leaves).
        page = self.start_at_menu()
        driver = self.browser.driver
        note = driver.find_element("id", "paused")

        def press(label):
            return lambda: driver.find_element(
                "xpath", "//div[@id='buttons']/button[text()='%s']" % label
            ).click()

        def at(element_id):
            def click():
                box = driver.execute_script(
                    "return document.getElementById(arguments[0])"
                    ".getBoundingClientRect().toJSON()",
                    element_id,
                )
                return box["left"] + box["width"] / 2, box["top"] + box["height"] / 2

            return click

        ways = (
            ("space", lambda: page.type(" ")),
            ("Escape", page.escape),
            ("3", lambda: page.type("3")),
            ("a tap", page.tap),
            ("a click on the terminal", lambda: page.click(*at("terminal")())),
            # the note lies over the terminal: the screen under it is the terminal's
            ("a click on the note", lambda: page.click(*at("paused")())),
            ("a finger on the note", lambda: page.touch(*at("paused")())),
        ) + tuple(("the touch key " + label, press(label)) for label in ("1", "2", "3", "Esc"))
        driver.execute_script(RECORD_KEYS)
        for name, way in ways:
            with self.subTest(way=name):
                held = self.pause_in_play(page)
                driver.execute_script(FRAMES_AFTER + "keysSent.length = 0;")
                way()
                wait_until(lambda: not note.is_displayed(), what="the pause gone at " + name)
                frames = wait_until(
                    lambda: (
                        lambda frames: (len(frames) == 3 or None in map(bird_row, frames))
                        and frames
                    )(driver.execute_script("return framesAfter")),
                    what="the game going on",
                )
                # the first the next tick's, then falling: nothing lifted it or left
                birds = [bird_row(frame) for frame in frames]
                self.assertEqual(birds[0], bird_row(held) + 1, "\n".join(frames[0]))
                for before, frame in zip(birds, frames[1:]):
                    self.assertGreater(bird_row(frame) or 0, before, "\n".join(frame))
                self.assertEqual(driver.execute_script("return keysSent"), [])
            self.leave_game(page)

    def leave_game(self, page):
        """Escape back to the menu, or a key once the game is over."""
        page.escape()
        if wait_until_or_none(lambda: whole_menu(page.rows()), 2) is None:
            self.back_to_menu(page)

    def test_score_told_whole(self):
        # What a screen reader hears of the score in play is what the game tells, whole, of one,
        # two or three digits; the terminal's rows are not read for it. In a game held by the
        # pause, where the game draws nothing, the test tells a score as the game's console
        # does, and writes another into the score's row of the terminal.
        page = self.start_at_menu(before=SPEAKS_AS_THE_GAME)
        driver = self.browser.driver
        held = self.pause_in_play(page)
        self.assertEqual(held[5][97:].rstrip(" \u2592"), "SCOR: 0")
        spoken = driver.find_element("id", "spoken")
        self.assertEqual(spoken.get_attribute("textContent"), "SCOR: 0")
        for score in (7, 42, 123):
            with self.subTest(score=score):
                driver.execute_script("speakAsTheGame(arguments[0])", "SCOR: %d" % score)
                wait_until(
                    lambda: spoken.get_attribute("textContent") == "SCOR: %d" % score,
                    what="SCOR: %d told" % score,
                )
                driver.execute_script(
                    "term.write(arguments[0])", "\x1b7\x1b[6;98HSCOR: %d\x1b8" % (score + 1)
                )
                self.assertIsNone(
                    wait_until_or_none(
                        lambda: spoken.get_attribute("textContent") != "SCOR: %d" % score, 0.5
                    ),
                    "the terminal's row read",
                )

    def test_record_after_reload(self):
        page = self.start_at_menu()
        score = self.score_then_fall(page)
        page.wait_for_text("Record nou! %d" % score)
        # A reload, then a new tab with the first one closed.
        page.open(self.server.url)
        page.wait_for(whole_menu, what="the menu after the reload")
        self.start_game(page)
        page.wait_for_text("Record: %d" % score, timeout=20)
        driver = self.browser.driver
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        second = driver.current_window_handle
        driver.switch_to.window(first)
        driver.close()
        driver.switch_to.window(second)
        page.open(self.server.url)
        page.wait_for(whole_menu, what="the menu in a new tab")
        self.start_game(page)
        page.wait_for_text("Record: %d" % score, timeout=20)

    def test_record_in_two_tabs(self):
        page = self.start_at_menu()
        driver = self.browser.driver
        first = driver.current_window_handle
        driver.switch_to.new_window("tab")
        page.open(self.server.url)
        page.wait_for(whole_menu, what="the menu in the second tab")
        # The second tab beats the record while the first waits at its menu, loaded before.
        score = self.score_then_fall(page)
        page.wait_for_text("Record nou! %d" % score)
        driver.switch_to.window(first)
        self.start_game(page)
        page.wait_for_text("Record: %d" % score, timeout=20)
        self.assertEqual(
            driver.execute_script("return localStorage.getItem('velmorintas/record')"),
            "velmorintas-record 1\nscore %d\n" % score,
        )

    def test_record_that_is_no_record(self):
        page = self.start_at_menu()
        driver = self.browser.driver
        driver.execute_script("localStorage.setItem('velmorintas/record', 'hello\\n')")
        # A game of no score moves it aside, once: the next game's record is read again.
        self.start_game(page)
        page.wait_for_text("Recordul nu poate fi citit.", timeout=20)
        stored = driver.execute_script(
            """
            return [localStorage.getItem('velmorintas/record'),
                    localStorage.getItem('velmorintas/record.corrupt')]"""
        )
        self.assertEqual(stored, [None, "hello\n"])
        self.back_to_menu(page)
        self.start_game(page)
        page.wait_for_text("Record: 0", timeout=20)

    def test_record_aside_that_cannot_be_looked_at(self):
        # A storage that will not say whether record.corrupt is there may hold one: the file
        # that is no record is left where it is, and nothing is moved over it.
        page = self.start_at_menu()
        driver = self.browser.driver
        driver.execute_script(
            """
            localStorage.setItem('velmorintas/record', 'hello\\n');
            localStorage.setItem('velmorintas/record.corrupt', 'old\\n');
            window.realGetItem = Storage.prototype.getItem;
            Storage.prototype.getItem = function (key) {
              if (key === 'velmorintas/record.corrupt') {
                throw new DOMException('refuzat', 'SecurityError');
              }
              return window.realGetItem.call(this, key);
            };"""
        )
        self.start_game(page)
        page.wait_for_text("Recordul nu poate fi citit.", timeout=20)
        stored = driver.execute_script(
            """
            Storage.prototype.getItem = window.realGetItem;
            return [localStorage.getItem('velmorintas/record'),
                    localStorage.getItem('velmorintas/record.corrupt')]"""
        )
        self.assertEqual(stored, ["hello\n", "old\n"])

    def test_refusing_storage(self):
        cases = (
            ("Storage.prototype.setItem", "Recordul nu poate fi salvat.", True),
            ("Storage.prototype.getItem", "Recordul nu poate fi citit.", False),
        )
        for method, line, scoring in cases:
            with self.subTest(method=method):
                page = self.start_at_menu()
                self.browser.driver.execute_script(
                    method + " = function () { throw new DOMException('plin', "
                    "'QuotaExceededError'); };"
                )
                if scoring:
                    self.score_then_fall(page)
                else:
                    self.start_game(page)
                page.wait_for_text(line, timeout=20)
                self.assertEqual(page.state(), "running")
                self.back_to_menu(page)
                self.tearDown()

    def test_leaving_with_3(self):
        page = self.start_at_menu()
        driver = self.browser.driver
        page.type("3")
        wait_until(lambda: page.state() == "ended", what="the end")
        self.assertEqual(page.rows(), menu_rows("3"))
        ended = driver.find_element("id", "ended")
        self.assertTrue(ended.is_displayed())
        self.assertIn("Jocul s-a terminat.", ended.text)
        self.assertFalse(driver.find_element("id", "status").is_displayed())
        # Keys go nowhere now: a second later the screen is as it was. The button starts the
        # game again, and has the keyboard: Enter presses it.
        page.type("1")
        self.assertIsNone(
            wait_until_or_none(lambda: page.rows() != menu_rows("3"), 1.0),
            "a key after the end changed the screen",
        )
        page.type(Keys.ENTER)
        page.wait_for(whole_menu, what="the menu after Enter")
        self.assertEqual(page.state(), "running")
        page.type("3")
        wait_until(lambda: page.state() == "ended", what="the end again")
        driver.find_element("id", "restart").click()
        page.wait_for(whole_menu, what="the menu after starting again")
        self.assertEqual(page.state(), "running")

    def test_wasm_that_cannot_load(self):
        # The file as the server has it: plain, and compressed beside it.
        def missing(folder, name):
            for variant in (name, name + ".gz", name + ".br"):
                if os.path.exists(os.path.join(folder, variant)):
                    os.remove(os.path.join(folder, variant))

        def damaged(folder, name):
            missing(folder, name)
            with open(os.path.join(folder, name), "wb") as file:
                file.write(b"\0asm not really")

        # A few words for the player and a key to load the page again, whatever the cause;
        # the cause itself in the browser's console.
        for name, spoil in (
            ("velmorintas.wasm", missing),
            ("velmorintas.wasm", damaged),
            ("velmorintas.js", missing),
        ):
            with self.subTest(file=name, spoiled=spoil.__name__):
                folder = tempfile.mkdtemp(prefix="velmorintas-site-")
                try:
                    shutil.copytree(self.site, folder, dirs_exist_ok=True)
                    spoil(folder, name)
                    page = self.start(site=folder, before=KEEP_CONSOLE_ERRORS)
                    self.assert_player_told(page, "Jocul nu a putut fi incarcat")
                finally:
                    self.tearDown()
                    shutil.rmtree(folder)

    def kept(self):
        """The caches the page's service worker keeps, once it is in charge of the page."""
        driver = self.browser.driver
        wait_until(
            lambda: driver.execute_script("return !!navigator.serviceWorker.controller"),
            timeout=30,
            what="the page's service worker in charge",
        )
        return driver.execute_async_script("caches.keys().then(arguments[0])")

    def visit_offline(self, page):
        """The page loaded again with the network off, the HTTP cache left out: the menu, the
        instructions and a whole game played."""
        offline = page.go_offline()
        # The browser's emulation leaves out what the service worker asks of the network:
        # the server itself answers nothing either (alone, where the browser cannot go offline).
        self.server.down = True
        page.open(self.server.url)
        page.wait_for(whole_menu, timeout=20, what="the menu without the network")
        if offline:
            self.assertFalse(self.browser.driver.execute_script("return navigator.onLine"))
        page.type("2")
        page.wait_for(lambda rows: rows[0].startswith("INSTRUCTIUNI"), what="the instructions")
        page.type("q")
        page.wait_for(whole_menu, what="the menu again")
        self.start_game(page)
        page.wait_for_text(GAME_OVER, timeout=20)
        self.assertEqual(page.state(), "running")

    def test_second_visit_offline(self):
        page = self.start()
        page.wait_for(whole_menu, what="the menu")
        self.assertEqual(len(self.kept()), 1)
        # kept as the server sent it, compressed
        self.assertIn(
            self.browser.driver.execute_async_script(
                """
            caches.keys().then((names) => caches.open(names[0]))
              .then((cache) => cache.match('velmorintas.wasm'))
              .then((kept) => arguments[0](kept.headers.get('Content-Encoding')));"""
            ),
            ("br", "gzip"),
        )
        self.visit_offline(page)

    def test_installable(self):
        # What the browser needs to put the page on a home screen: its manifest, read without
        # a fault, and its service worker in charge.
        page = self.start()
        page.wait_for(whole_menu, what="the menu")
        self.kept()
        driver = self.browser.driver
        self.assertEqual(
            driver.execute_cdp_cmd("Page.getInstallabilityErrors", {}), {"installabilityErrors": []}
        )
        manifest = driver.execute_cdp_cmd("Page.getAppManifest", {})
        self.assertEqual(manifest["errors"], [])
        self.assertEqual(manifest["url"], self.server.url + "manifest.webmanifest")
        read = manifest["manifest"]
        self.assertEqual(
            (read["name"], read["display"], read["orientation"], read["startUrl"], read["scope"]),
            ("VELMORINTAS", "kFullscreen", "LANDSCAPE", self.server.url, self.server.url),
        )
        self.assertEqual(
            [icon["url"] for icon in read["icons"]], [self.server.url + "velmorintas.svg"]
        )

    def test_home_folder_left_alone(self):
        # What the browser keeps (its crash reports' folder, the desktop's settings cache) stays
        # in its profile, under the test's temporary folder: nothing lands in the user's home.
        home = tempfile.mkdtemp(prefix="velmorintas-home-")
        real = os.environ.get("HOME")
        os.environ["HOME"] = home
        try:
            self.start_at_menu()
            self.tearDown()
        finally:
            if real is None:
                del os.environ["HOME"]
            else:
                os.environ["HOME"] = real
        left = [
            os.path.relpath(os.path.join(top, name), home)
            for top, folders, files in os.walk(home)
            for name in folders + files
        ]
        shutil.rmtree(home)
        self.assertEqual(left, [])

    def test_new_version(self):
        # A copy of the page, changed as a new build changes it.
        folder = tempfile.mkdtemp(prefix="velmorintas-site-")
        try:
            shutil.copytree(self.site, folder, dirs_exist_ok=True)
            page = self.start(site=folder)
            page.wait_for(whole_menu, what="the menu")
            driver = self.browser.driver
            first = self.kept()
            self.assertEqual(len(first), 1)
            # The page changed: seen at the next load, before any new service worker.
            change(
                folder, "index.html", "<title>VELMORINTAS</title>", "<title>VELMORINTAS nou</title>"
            )
            page.open(self.server.url)
            page.wait_for(whole_menu, what="the menu of the changed page")
            self.assertEqual(driver.title, "VELMORINTAS nou")
            # The build's new service worker: the new files kept in place of the old, also
            # for a visit without the network.
            with open(os.path.join(folder, "service-worker.js")) as file:
                version = re.search(r'const version = "(\w+)"', file.read()).group(1)
            change(folder, "service-worker.js", version, version[::-1])
            page.open(self.server.url)
            page.wait_for(whole_menu, what="the menu with the new service worker")
            wait_until(
                lambda: (
                    lambda names: len(names) == 1 and names[0].endswith(version[::-1]) and names
                )(self.kept()),
                timeout=30,
                what="the new version kept alone",
            )
            self.visit_offline(page)
            self.assertEqual(driver.title, "VELMORINTAS nou")
        finally:
            self.tearDown()
            shutil.rmtree(folder)

    def assert_player_told(self, page, words):
        """The page in error, saying `words` in a short sentence with no engine words, the key
        that loads the page again focused, and the details in the browser's console."""
        self.console_expected = True
        driver = self.browser.driver
        wait_until(lambda: page.state() == "error", what="the error")
        status = driver.find_element("id", "status")
        wait_until(status.is_displayed, what="the words shown")
        # nothing that follows from the first cause in its place
        time.sleep(0.5)
        text = driver.find_element("id", "status-text").text
        self.assertTrue(text.startswith(words), text)
        self.assertLess(len(text), 120, text)
        for engine_word in ("RuntimeError", "Aborted", "ASSERTIONS", "wasm", "Error", "("):
            self.assertNotIn(engine_word, text)
        self.assertTrue(
            driver.execute_script(
                "return document.activeElement === document.getElementById('reload')"
            )
        )
        self.assertTrue(driver.find_element("id", "reload").is_displayed())
        self.assertTrue(driver.execute_script("return consoleErrors.length > 0"))
        # its key loads the page again
        driver.execute_script("window.stillHere = true")
        page.type(Keys.ENTER)
        wait_until(
            lambda: driver.execute_script("return !window.stillHere"), what="the page loaded again"
        )

    def test_crash_in_play(self):
        # The game's call for the keys fails in the middle of a game: the player is told in
        # a sentence, with the key that loads the page again.
        page = self.start(before=BREAKABLE_WORKER + KEEP_CONSOLE_ERRORS)
        page.wait_for(whole_menu, what="the menu")
        self.start_game(page)
        page.wait_for(lambda rows: (bird_row(rows) or 0) > 6, what="the bird falling")
        self.browser.driver.execute_script("breakGame()")
        self.assert_player_told(page, "Jocul s-a oprit din cauza unei erori.")

    def test_without_webassembly(self):
        page = self.start(before="delete window.WebAssembly;" + KEEP_CONSOLE_ERRORS)
        self.assert_player_told(page, "Browserul acesta nu poate rula jocul")

    def test_opened_from_disk(self):
        self.console_expected = True
        page = self.start()
        page.open("file://" + os.path.abspath(os.path.join(self.site, "index.html")))
        wait_until(lambda: page.state() == "error", what="the error")
        text = self.browser.driver.find_element("id", "status").text
        self.assertIn("server", text)
        self.assertIn("make play-web", text)
        self.assertNotIn("Se incarca", text)


# The game's worker started from a copy of its script whose call for the keys throws once the
# page has called breakGame(), as a fault in the game would.
BREAKABLE_WORKER = worker_copy(
    page="""
window.breakGame = () => new BroadcastChannel('velmorintas-break').postMessage(true);
""",
    before="",
    after="""
    let broken = false;
    new BroadcastChannel('velmorintas-break').onmessage = () => { broken = true; };
    const takeInput = Module.terminal.takeInput;
    Module.terminal.takeInput = (most) => {
      if (broken) throw new Error('broken by the test');
      return takeInput(most);
    };""",
)


# The game's worker started from a copy of its script that tells the page each byte the game
# takes of what the terminal sent, in order, in `taken`.
WATCH_TAKES = worker_copy(
    page="""
window.taken = [];
new BroadcastChannel('velmorintas-takes').onmessage = (event) => taken.push(...event.data);
""",
    before="",
    after="""
    const channel = new BroadcastChannel('velmorintas-takes');
    const takeInput = Module.terminal.takeInput;
    Module.terminal.takeInput = (most) => {
      const bytes = takeInput(most);
      if (bytes.length > 0) channel.postMessage(Array.from(bytes));
      return bytes;
    };""",
)


# The game's worker started from a copy of its script that tells the page what a screen reader
# hears, as the game's console does, when the page calls speakAsTheGame(text).
SPEAKS_AS_THE_GAME = worker_copy(
    page="""
window.speakAsTheGame = (text) => new BroadcastChannel('velmorintas-speak').postMessage(text);
""",
    before="",
    after="""
    new BroadcastChannel('velmorintas-speak').onmessage = (event) =>
      Module.terminal.speak(event.data);""",
)


# The game's worker started from a copy of its script in which the page's pause comes in the
# game's first timed wait, its start-up's wait for the terminal's answers; `paused.inTheStartUp`
# says it came.
PAUSED_IN_THE_START_UP = worker_copy(
    page="""
window.paused = {inTheStartUp: false};
new BroadcastChannel('velmorintas-paused').onmessage = () => { paused.inTheStartUp = true; };
""",
    before="",
    after="""
    const awaitInput = Module.terminal.awaitInput;
    let asked = false;
    Module.terminal.awaitInput = (ms) => {
      if (ms >= 0 && !asked) {
        asked = true;
        self.onmessage({data: {type: 'pause'}});
        new BroadcastChannel('velmorintas-paused').postMessage(true);
      }
      return awaitInput(ms);
    };""",
)


# Keeps the keys the page passes to the game's worker in `keysSent`, each message's bytes.
RECORD_KEYS = """
window.keysSent = [];
const postToGame = game.worker.postMessage.bind(game.worker);
game.worker.postMessage = (message, transfer) => {
  if (message.type === 'keys') keysSent.push(Array.from(message.bytes));
  postToGame(message, transfer);
};"""


# Pastes arguments[0] into the page's terminal, as the browser gives a paste to it.
PASTE = """
const pasted = new DataTransfer();
pasted.setData('text/plain', arguments[0]);
term.textarea.dispatchEvent(new ClipboardEvent('paste', {clipboardData: pasted, bubbles: true,
                                                         cancelable: true}));"""


# Keeps the rows of the first three frames the terminal parses from now on in `framesAfter`.
FRAMES_AFTER = """
if (!window.framesAfter) {
  term.onWriteParsed(() => {
    if (framesAfter.length < 3) framesAfter.push([...Array(term.rows).keys()].map(
      (y) => term.buffer.active.getLine(y).translateToString(false)));
  });
}
window.framesAfter = [];"""
# The sizes the terminal's screen takes in each fit, as its renderer sets them: `fitsSeen`, one
# entry a resize event (whose fit the page's listener, there first, has made), with the screen's
# widths and heights in order, its first the one before the fit, the letters' spacing before
# and after, and whether the browser sent the event (not a script).
WATCH_SCREEN_SIZES = """
    window.fitsSeen = [];
    const screen = document.querySelector('.xterm-screen');
    const sizeIn = (style, side) => Number((new RegExp(side + ': *([0-9.]+)px').exec(style) ||
                                            [0, 0])[1]);
    let pending = [];
    let spacing = term.options.letterSpacing;
    const observer = new MutationObserver((records) => pending.push(...records));
    observer.observe(screen, {attributes: true, attributeFilter: ['style'],
                              attributeOldValue: true});
    const seen = (event) => {
      const styles = pending.concat(observer.takeRecords()).map((record) => record.oldValue);
      styles.push(screen.getAttribute('style'));
      pending = [];
      fitsSeen.push({widths: styles.map((style) => sizeIn(style, 'width')),
                     heights: styles.map((style) => sizeIn(style, 'height')),
                     spacing: [spacing, term.options.letterSpacing], trusted: event.isTrusted});
      spacing = term.options.letterSpacing;
    };
    window.addEventListener('resize', seen);
    if (window.visualViewport) visualViewport.addEventListener('resize', seen);"""


# The name of the renderer behind the browser's WebGL.
WEBGL_RENDERER = """
    const gl = document.createElement('canvas').getContext('webgl2');
    const debug = gl.getExtension('WEBGL_debug_renderer_info');
    return gl.getParameter(debug ? debug.UNMASKED_RENDERER_WEBGL : gl.RENDERER);"""


# The page's WebGL context lost, as the browser loses it.
LOSE_CONTEXT = """
    [...document.querySelectorAll('.xterm-screen canvas')].map((c) => c.getContext('webgl2'))
      .find(Boolean).getExtension('WEBGL_lose_context').loseContext();"""


# From the loss of the WebGL context on, once each animation frame has been drawn: are the page's
# own elements showing every row of the terminal's buffer? `lost.wholeAt`: the frame, counted
# from the loss, after which they first are (-1: none of the first sixty).
WATCH_WHOLE_AFTER_THE_LOSS = """
    window.lost = {frames: 0, wholeAt: null};
    const whole = () => {
      const shown = document.querySelectorAll('.xterm-rows > div');
      const buffer = term.buffer.active;
      return shown.length === term.rows && [...shown].every((row, y) =>
        row.textContent.replace(/\u00a0/g, ' ').trimEnd() ===
        buffer.getLine(buffer.viewportY + y).translateToString(true));
    };
    const check = () => setTimeout(() => {
      lost.frames++;
      if (whole()) lost.wholeAt = lost.frames;
      else if (lost.frames < 60) requestAnimationFrame(check);
      else lost.wholeAt = -1;
    });
    window.addEventListener('webglcontextlost', () => requestAnimationFrame(check), true);"""


# Before the page's own scripts: what it writes to the browser's console as errors, kept in
# `consoleErrors`.
KEEP_CONSOLE_ERRORS = """
window.consoleErrors = [];
const realError = console.error.bind(console);
console.error = (...args) => { consoleErrors.push(args.join(' ')); realError(...args); };
"""


def change(folder, name, old, new):
    """Changes a file of the page's folder, whose compressed copies then go."""
    path = os.path.join(folder, name)
    with open(path) as file:
        text = file.read()
    assert old in text, (name, old)
    with open(path, "w") as file:
        file.write(text.replace(old, new))
    for suffix in (".gz", ".br"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    add_program_options(parser)
    parser.add_argument(
        "--renderer",
        choices=("webgl", "dom"),
        default="webgl",
        help="WebGL in the browser, drawn in software, or none",
    )
    options, rest = parser.parse_known_args()
    options.engine = options.engine or engine_chosen()
    options.programs = programs_from(options)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)

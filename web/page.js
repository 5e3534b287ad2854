// SPDX-License-Identifier: MIT
// The page around the game: a web terminal of 131x36 for it to draw on, its keys and the
// answers to its queries passed to the game in its worker and the game's frames drawn, the
// record's storage answered for it, the touch screen's tap and buttons, and what the page says
// when the game ends or cannot start. The terminal draws with WebGL where the browser has it,
// and with the page's own elements elsewhere.
import { Terminal } from "./xterm.mjs";

(function () {
  const columns = 131;
  const rows = 36;
  const baseFontSize = 16;
  const status = document.getElementById("status");

  // The first failure is the one that says why; what follows from it says nothing more. The
  // player reads what happened in a few words, with a key to load the page again; the
  // details go to the browser's console.
  const statusText = document.getElementById("status-text");
  const reload = document.getElementById("reload");
  reload.addEventListener("click", () => location.reload());

  function fail(why, words) {
    console.error("VELMORINTAS:", why);
    if (document.body.dataset.state === "ended" || document.body.dataset.state === "error") return;
    const running = document.body.dataset.state === "running";
    document.body.dataset.state = "error";
    status.hidden = false;
    statusText.textContent =
      words ||
      (running
        ? "Jocul s-a oprit din cauza unei erori."
        : "Jocul nu a putut fi incarcat; verificati legatura la retea.");
    reload.hidden = false;
    reload.focus();
  }

  window.onerror = null;
  window.addEventListener("error", (event) => fail(String(event.message)));
  window.addEventListener("unhandledrejection", (event) => fail(String(event.reason)));

  if (typeof WebAssembly !== "object" || typeof TextEncoder !== "function") {
    fail(
      "no WebAssembly or TextEncoder",
      "Browserul acesta nu poate rula jocul; incercati unul mai nou.",
    );
    return;
  }
  if (!window.game.worker) {
    fail("no Web Worker", "Browserul acesta nu poate rula jocul; incercati unul mai nou.");
    return;
  }

  const term = new Terminal({
    cols: columns,
    rows: rows,
    scrollback: 0,
    fontSize: baseFontSize,
    // Each has the shade block of the border.
    fontFamily: '"DejaVu Sans Mono", Menlo, Consolas, "Liberation Mono", monospace',
    cursorBlink: false,
    theme: { background: "#000000", foreground: "#d0d0d0" },
  });
  // The page's terminal, for whoever looks at the page from the browser's console.
  window.term = term;
  const element = document.getElementById("terminal");
  term.open(element);

  // ---- The game, in its worker: keys to it, frames from it -------------------------------

  const encoder = new TextEncoder();
  const worker = window.game.worker;

  // What the terminal sends goes to the game as it comes, also while the game loads: keys
  // typed before the menu shows are kept for it, as in a terminal.
  function pass(bytes) {
    if (document.body.dataset.state !== "running" && document.body.dataset.state !== "loading") {
      return;
    }
    // A key or a tap that ends a pause is for the pause alone.
    if (pausedShown) {
      goOn();
      return;
    }
    worker.postMessage({ keys: bytes }, [bytes.buffer]);
  }

  term.onData((data) => pass(encoder.encode(data)));
  term.onBinary((data) => pass(Uint8Array.from(data, (c) => c.charCodeAt(0))));

  // Frames that come while the terminal is still taking one go to it together, as one write,
  // once it is done: the terminal never has more than one write waiting.
  let frames = [];
  let writing = false;

  function draw(bytes) {
    frames.push(bytes);
    if (!writing) writeFrames();
  }

  function writeFrames() {
    if (frames.length === 0) {
      writing = false;
      return;
    }
    let bytes = frames[0];
    if (frames.length > 1) {
      bytes = new Uint8Array(frames.reduce((sum, frame) => sum + frame.length, 0));
      let at = 0;
      for (const frame of frames) {
        bytes.set(frame, at);
        at += frame.length;
      }
    }
    frames = [];
    writing = true;
    term.write(bytes, writeFrames);
  }

  // The record lives in the page's local storage, which a worker cannot reach: the game asks.
  function answer(question) {
    try {
      switch (question.op) {
        case "get":
          return { text: localStorage.getItem(question.key) };
        case "set":
          localStorage.setItem(question.key, question.text);
          return { text: null };
        case "remove":
          localStorage.removeItem(question.key);
          return { text: null };
      }
    } catch (e) {
      // blocked or full
    }
    return { refused: true };
  }

  function ended() {
    document.body.dataset.state = "ended";
    term.options.disableStdin = true;
    document.getElementById("ended").hidden = false;
    document.getElementById("restart").focus();
    worker.terminate();
  }

  function heard(event) {
    const message = event.data;
    if (message.frame) draw(message.frame);
    else if (message.storage)
      worker.postMessage({ answer: answer(message.storage), id: message.id });
    else if (message.running) {
      if (document.body.dataset.state === "loading") document.body.dataset.state = "running";
      status.hidden = true;
      drawWithWebgl();
    } else if (message.paused) showPaused();
    else if ("ended" in message) ended();
    else if (message.failed) fail(message.failed);
  }

  // The worker itself failed: its script could not be loaded, or something it did not catch.
  function broke(event) {
    event.preventDefault();
    fail(event.message ? String(event.message) : "velmorintas.js nu poate fi incarcat");
  }

  // ---- Drawn with WebGL where it helps ---------------------------------------------------

  // WebGL drawn in software (SwiftShader, Mesa's llvmpipe) costs more than the page's own
  // elements: each frame waits on reading the pixels back. A browser says so with a major
  // performance caveat, or, where it does not, by its renderer's name.
  const softwareRenderer = /SwiftShader|llvmpipe|softpipe|software|Basic Render/i;

  function fastWebgl() {
    const gl = document.createElement("canvas").getContext("webgl2", {
      failIfMajorPerformanceCaveat: true,
    });
    if (!gl) return false;
    // Chromium's RENDERER says only "WebKit WebGL", its extension the renderer; elsewhere
    // RENDERER names it, and the extension is not asked for (Firefox warns of it as deprecated).
    let renderer = gl.getParameter(gl.RENDERER);
    const debug = /^WebKit WebGL$/.test(renderer) && gl.getExtension("WEBGL_debug_renderer_info");
    if (debug) renderer = gl.getParameter(debug.UNMASKED_RENDERER_WEBGL);
    // The context goes with its canvas: losing it on purpose would have Firefox warn of a lost
    // context in the console.
    return !softwareRenderer.test(renderer);
  }

  // Fetched only by a browser that can use it, once the game runs; until then, and wherever
  // WebGL is slow, missing or lost, the terminal draws with the page's own elements. Its cells
  // are not those of the page's elements: the page fits again with each renderer.
  async function drawWithWebgl() {
    if (!fastWebgl()) return;
    try {
      const { WebglAddon } = await import("./addon-webgl.mjs");
      const webgl = new WebglAddon();
      term.loadAddon(webgl);
      // The renderer would wait seconds for the context to come back, the screen black: the
      // page's own elements take over at once, and the event, heard on its way down to the
      // renderer's canvas (it does not bubble), goes no further.
      const lost = (event) => {
        event.stopPropagation();
        element.removeEventListener("webglcontextlost", lost, true);
        webgl.dispose();
        pictureLost();
      };
      element.addEventListener("webglcontextlost", lost, true);
      fit();
    } catch (e) {
      // the page's own elements go on drawing
    }
  }

  // WebGL lost: the page's own elements, which draw every row as they take over, fitted, and
  // a game in play held, as in a hidden tab, for the player to go on once the picture is back.
  let holdForPicture = false;

  function pictureLost() {
    fit();
    if (line(0).startsWith(border)) holdForPicture = true;
    checkAway();
  }

  // ---- Touch screens: a tap is the space bar, the buttons the menu's keys ------------------

  element.addEventListener(
    "touchstart",
    (event) => {
      event.preventDefault();
      term.focus();
      pass(encoder.encode(" "));
    },
    { passive: false },
  );
  // A mouse click on the terminal is the space bar too.
  element.addEventListener(
    "mousedown",
    (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      term.focus();
      pass(encoder.encode(" "));
    },
    { capture: true },
  );
  // Wherever else the player clicks, the keys stay the game's: only the page's buttons take
  // the focus, and give it back.
  document.addEventListener("mousedown", (event) => {
    if (event.target.closest("button") || document.body.dataset.state === "error") return;
    event.preventDefault();
    term.focus();
  });
  window.addEventListener("focus", () => {
    if (document.body.dataset.state === "error") return;
    if (!document.activeElement || !document.activeElement.closest("button")) term.focus();
  });
  for (const button of document.querySelectorAll("#buttons button[data-key]")) {
    button.addEventListener("click", () => {
      pass(encoder.encode(button.dataset.key));
      term.focus();
    });
  }
  document.getElementById("restart").addEventListener("click", () => location.reload());

  // ---- What a screen reader hears ----------------------------------------------------------

  // The terminal's rows are kept from the screen reader: the playfield moves ten times a
  // second. Its screens are read out as text instead: the menu, the instructions and the
  // game-over screen whole; in play, the score alone, once each time it changes.
  term.textarea.setAttribute("aria-label", "Jocul VELMORINTAS: tastele merg la joc");
  const spoken = document.getElementById("spoken");
  const border = "\u2592";
  const scoreRow = 5;

  function line(y) {
    const buffer = term.buffer.active;
    return buffer.getLine(buffer.viewportY + y).translateToString(true);
  }

  function screenText() {
    if (line(0).startsWith(border))
      return (
        line(scoreRow)
          .trim()
          .match(/SCOR: \d+/)?.[0] || ""
      );
    const lines = [];
    for (let y = 0; y < rows; ++y) {
      const text = line(y).trim();
      if (text) lines.push(text);
    }
    return lines.join("\n");
  }

  term.onWriteParsed(() => {
    const text = screenText();
    if (text !== spoken.textContent) spoken.textContent = text;
  });

  // ---- A pause where the browser takes the player away ----------------------------------

  // A hidden tab, a window without the focus, a phone held upright: the game is asked to
  // stop between two ticks, and the page says so once it has. A player back before that
  // takes nothing of it; one back after it goes on with a key or a tap.
  const pausedNote = document.getElementById("paused");
  let pauseAsked = false;
  let pausedShown = false;

  function awayNow() {
    return document.hidden || !document.hasFocus() || upright() || holdForPicture;
  }

  function checkAway() {
    if (document.body.dataset.state !== "running") return;
    if (awayNow() && !pauseAsked) {
      pauseAsked = true;
      worker.postMessage({ pause: true });
    } else if (!awayNow() && pauseAsked && !pausedShown) {
      pauseAsked = false;
      worker.postMessage({ unasked: true });
    }
  }

  function showPaused() {
    pausedShown = true;
    holdForPicture = false;
    pausedNote.hidden = false;
  }

  function goOn() {
    if (awayNow()) return;
    pausedShown = pauseAsked = false;
    pausedNote.hidden = true;
    worker.postMessage({ goOn: true });
  }

  document.addEventListener("visibilitychange", checkAway);
  window.addEventListener("blur", checkAway);
  window.addEventListener("focus", checkAway);

  // ---- The whole screen, where the browser gives it --------------------------------------

  // Shown before the terminal is fitted: beside the terminal, the keys' column is as wide as
  // this key, its widest.
  const fullscreen = document.getElementById("fullscreen");
  if (document.fullscreenEnabled && document.documentElement.requestFullscreen) {
    fullscreen.hidden = false;
    fullscreen.addEventListener("click", () => {
      const done = document.fullscreenElement
        ? document.exitFullscreen()
        : document.documentElement.requestFullscreen({ navigationUI: "hide" });
      done.catch(() => {}).finally(() => term.focus());
    });
  }

  // ---- Scaled to fit the screen -------------------------------------------------------------

  // The screen is the visual viewport, what is on the glass: on a phone the layout viewport
  // can be wider than the screen.
  const smallestFontSize = 4;
  const buttons = document.getElementById("buttons");
  const turn = document.getElementById("turn");

  function screenSize() {
    const viewport = window.visualViewport;
    return viewport
      ? [viewport.width, viewport.height]
      : [document.documentElement.clientWidth, window.innerHeight];
  }

  // The room the terminal has with the keys below it or beside it, less the margins
  // (page.css): the terminal's 2 px, the keys' 0.3 em; below the terminal, none.
  function room(beside) {
    const [width, height] = screenSize();
    if (buttons.offsetParent === null) return [width - 6, height - 2];
    return beside
      ? [width - buttons.offsetWidth - 16, height - 2]
      : [width - 6, height - buttons.offsetHeight - 16];
  }

  function scaleIn([width, height], screen) {
    return Math.min(width / screen.offsetWidth, height / screen.offsetHeight);
  }

  // The terminal shrunk by `shrink` (at most 1) without a new font size, its box in the
  // page's layout shrunk with it.
  function shrinkTo(shrink, screen) {
    element.style.transform = shrink < 1 ? "scale(" + shrink + ")" : "";
    element.style.marginRight = 2 - screen.offsetWidth * (1 - shrink) + "px";
    element.style.marginBottom = 2 - screen.offsetHeight * (1 - shrink) + "px";
  }

  // Held upright a phone cannot show 131 readable columns: the page asks for it to be turned.
  function upright() {
    const [width, height] = screenSize();
    return height > width && width / columns < 5;
  }

  // The font sizes from `fitting` to half as large again whose cells the font's metrics say are
  // the widest for their height, in the device's pixels as the renderer rounds them: the few
  // worth measuring in the terminal. Without those metrics, the sizes just above `fitting`.
  const sizesMeasured = 4;
  const metrics = document.createElement("canvas").getContext("2d");

  function widerCellSizes(fitting) {
    const sizes = [];
    for (let size = fitting + 0.125; size <= fitting * 1.5; size += 0.125) sizes.push(size);
    if (!metrics || !("fontBoundingBoxAscent" in metrics.measureText("W"))) {
      return sizes.slice(0, 8);
    }
    const pixels = window.devicePixelRatio || 1;
    // WebGL's cells are whole device pixels wide, the page's elements' as wide as the glyph.
    const round = element.querySelector(".xterm-screen canvas") ? Math.floor : (width) => width;
    const aspect = (size) => {
      metrics.font = size + "px " + term.options.fontFamily;
      const glyph = metrics.measureText("W");
      const height = glyph.fontBoundingBoxAscent + glyph.fontBoundingBoxDescent;
      return round(glyph.width * pixels) / Math.ceil(height * pixels);
    };
    const aspects = new Map(sizes.map((size) => [size, aspect(size)]));
    return sizes.sort((a, b) => aspects.get(b) - aspects.get(a)).slice(0, sizesMeasured);
  }

  // The border's shade is a glyph a little shorter than its row wherever the browser rounds the
  // row's height up (Firefox rounds the font's ascent and descent each), and a dark line would
  // part the rows: the page's own elements draw each row stretched to close it. WebGL draws the
  // shade itself, filling its cell.
  function stretchRows(screen) {
    let stretch = 1;
    if (metrics && !element.querySelector(".xterm-screen canvas")) {
      metrics.font = "1000px " + term.options.fontFamily;
      const glyph = metrics.measureText(border);
      const height = glyph.actualBoundingBoxAscent + glyph.actualBoundingBoxDescent;
      if (height > 0) {
        stretch = screen.offsetHeight / rows / ((height * term.options.fontSize) / 1000);
      }
    }
    element.style.setProperty("--row-stretch", Math.min(1.2, Math.max(1, stretch)));
  }

  function fit() {
    const screen = element.querySelector(".xterm-screen");
    if (!screen || screen.offsetWidth === 0) return;
    // The keys where they leave the terminal the most room.
    document.body.dataset.keys = "below";
    const below = scaleIn(room(false), screen);
    document.body.dataset.keys = "beside";
    const beside = scaleIn(room(true), screen);
    const keys = beside > below ? "beside" : "below";
    document.body.dataset.keys = keys;
    const scale = () => scaleIn(room(keys === "beside"), screen);
    // Cells are whole pixels, not in proportion to the font: a size scaled from a far one is
    // a guess, put right from the size it gave, then made smaller while it does not fit.
    for (let pass = 0; pass < 3; ++pass) {
      const size = Math.max(smallestFontSize, Math.floor(term.options.fontSize * scale() * 8) / 8);
      if (Math.abs(size - term.options.fontSize) < 0.125) break;
      term.options.fontSize = size;
    }
    while (term.options.fontSize > smallestFontSize && scale() < 1) term.options.fontSize -= 0.125;
    // Cells grow in steps of a whole pixel of height, rounded up in a way of each browser's own:
    // a font larger than the fitting one, shrunk to fit, can give wider cells, as on a phone on
    // its side. The font's own metrics say which sizes may; the terminal's measured cells choose.
    shrinkTo(1, screen);
    const fitting = term.options.fontSize;
    let best = { size: fitting, shrink: 1, width: screen.offsetWidth };
    for (const size of widerCellSizes(fitting)) {
      term.options.fontSize = size;
      const shrink = Math.min(1, scale());
      // a font shrunk blurs: only for cells wider by a good part of a pixel
      if (screen.offsetWidth * shrink > best.width * 1.01) {
        best = { size: size, shrink: shrink, width: screen.offsetWidth * shrink };
      }
    }
    term.options.fontSize = best.size;
    shrinkTo(best.shrink, screen);
    stretchRows(screen);
    turn.hidden = !upright();
    checkAway();
  }
  fit();
  window.addEventListener("resize", fit);
  if (window.visualViewport) window.visualViewport.addEventListener("resize", fit);
  if (window.screen.orientation) window.screen.orientation.addEventListener("change", fit);
  // A font that comes late has cells of its own.
  if (document.fonts) document.fonts.addEventListener("loadingdone", fit);

  // ---- Kept for a visit without the network -----------------------------------------------

  // Once the page has loaded, so that keeping its files never delays the game's first start.
  // A browser that keeps nothing (an insecure host, storage refused) plays on all the same.
  function keepFiles() {
    navigator.serviceWorker
      .register("service-worker.js")
      .catch((why) => console.warn("VELMORINTAS: the page is not kept for offline play:", why));
  }
  if ("serviceWorker" in navigator) {
    if (document.readyState === "complete") keepFiles();
    else window.addEventListener("load", keepFiles);
  }

  // ---- The game ------------------------------------------------------------------------------

  // What the worker said before this script was there, then what it says from now on.
  worker.onmessage = heard;
  worker.onerror = broke;
  for (const event of window.game.early) (event.type === "message" ? heard : broke)(event);
  worker.postMessage({ start: { columns: term.cols, rows: term.rows } });
  // unless it failed already: then the key that loads the page again has it
  if (document.body.dataset.state !== "error") term.focus();
})();

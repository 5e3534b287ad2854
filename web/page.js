// SPDX-License-Identifier: MIT
// The page around the game: a web terminal of 131x36 for it to draw on, its keys and the
// answers to its queries queued for the game to take, the touch screen's tap and buttons, and
// what the page says when the game ends or cannot start.
"use strict";

(function () {
  const columns = 131;
  const rows = 36;
  const baseFontSize = 16;
  const status = document.getElementById("status");

  function fail(why) {
    if (document.body.dataset.state === "ended") return;
    document.body.dataset.state = "error";
    status.hidden = false;
    status.textContent = "Jocul nu poate porni: " + why + ". Reincarcati pagina.";
  }

  // Leaving with '3' ends the program by throwing out of it; that is no error.
  function isExit(error) {
    return error && error.name === "ExitStatus";
  }
  window.onerror = null;
  window.addEventListener("error", (event) => {
    if (isExit(event.error)) {
      event.preventDefault();
      return;
    }
    fail(String(event.message));
  });
  window.addEventListener("unhandledrejection", (event) => {
    if (isExit(event.reason)) {
      event.preventDefault();
      return;
    }
    fail(String(event.reason));
  });

  if (typeof WebAssembly !== "object" || typeof TextEncoder !== "function") {
    fail("browserul acesta nu are WebAssembly");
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

  // ---- What the terminal sends, waiting for the game -------------------------------------

  const encoder = new TextEncoder();
  let waiting = [];
  let wake = null;

  function pass(bytes) {
    if (document.body.dataset.state !== "running" && document.body.dataset.state !== "loading") {
      return;
    }
    waiting.push(bytes);
    if (wake) wake();
  }

  term.onData((data) => pass(encoder.encode(data)));
  term.onBinary((data) => pass(Uint8Array.from(data, (c) => c.charCodeAt(0))));

  const terminal = {
    columns: () => term.cols,
    rows: () => term.rows,
    send: (bytes) => term.write(bytes),
    takeInput(size) {
      const taken = [];
      let count = 0;
      while (waiting.length > 0 && count < size) {
        const chunk = waiting[0];
        const n = Math.min(chunk.length, size - count);
        taken.push(chunk.subarray(0, n));
        count += n;
        if (n === chunk.length) waiting.shift();
        else waiting[0] = chunk.subarray(n);
      }
      const bytes = new Uint8Array(count);
      let at = 0;
      for (const part of taken) {
        bytes.set(part, at);
        at += part.length;
      }
      return bytes;
    },
    awaitInput(ms) {
      if (waiting.length > 0) return Promise.resolve();
      return new Promise((resolve) => {
        let timer = null;
        wake = () => {
          wake = null;
          clearTimeout(timer);
          resolve();
        };
        if (ms >= 0) timer = setTimeout(wake, ms);
      });
    },
    ended() {
      document.body.dataset.state = "ended";
      term.options.disableStdin = true;
      document.getElementById("ended").hidden = false;
      document.getElementById("restart").focus();
    },
  };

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
  for (const button of document.querySelectorAll("#buttons button")) {
    button.addEventListener("click", () => {
      pass(encoder.encode(button.dataset.key));
      term.focus();
    });
  }
  document.getElementById("restart").addEventListener("click", () => location.reload());

  // ---- Scaled to fit the window ------------------------------------------------------------

  const smallestFontSize = 4;

  function fit() {
    const screen = element.querySelector(".xterm-screen");
    if (!screen || screen.offsetWidth === 0) return;
    const below = document.getElementById("buttons").offsetHeight + status.offsetHeight + 24;
    const scale = () =>
      Math.min(
        (window.innerWidth - 8) / screen.offsetWidth,
        (window.innerHeight - below) / screen.offsetHeight,
      );
    // Cells are whole pixels, not in proportion to the font: a size scaled from a far one is
    // a guess, put right from the size it gave, then made smaller while it does not fit.
    for (let pass = 0; pass < 3; ++pass) {
      const size = Math.max(smallestFontSize, Math.floor(term.options.fontSize * scale() * 4) / 4);
      if (Math.abs(size - term.options.fontSize) < 0.25) break;
      term.options.fontSize = size;
    }
    while (term.options.fontSize > smallestFontSize && scale() < 1) term.options.fontSize -= 0.25;
  }
  fit();
  window.addEventListener("resize", fit);

  // ---- The game ------------------------------------------------------------------------------

  window.Module = {
    terminal: terminal,
    onRuntimeInitialized() {
      document.body.dataset.state = "running";
      status.hidden = true;
    },
    onAbort(what) {
      fail("programul s-a oprit (" + what + ")");
    },
  };
  term.focus();
  const game = document.createElement("script");
  game.src = "velmorintas.js";
  game.onerror = () => fail("velmorintas.js nu poate fi incarcat");
  document.body.appendChild(game);
})();

// SPDX-License-Identifier: MIT
// The page around the game: a web terminal of 131x36 for it to draw on, its keys and the
// answers to its queries passed to the game in its worker and the game's frames drawn, the
// record's storage answered for it, the touch screen's tap and buttons, and what the page says
// when the game ends or cannot start. The terminal draws with WebGL where the browser has it,
// and with the page's own elements elsewhere. Its parts: terminal.js, fit.js, pause.js,
// state.js and game.js.
import { fit, startFitting } from "./fit.js";
import { tellGame } from "./game.js";
import { checkAway, gamePaused, keyForPause, pauseForPicture, watchForAway } from "./pause.js";
import { changeState, pageState } from "./state.js";
import { element, openTerminal, term } from "./terminal.js";

// ---- What the page says when the game cannot go on ---------------------------------------

// The first failure is the one that says why; what follows from it says nothing more. The
// player reads what happened in a few words, with a key to load the page again; the details
// go to the browser's console.
const status = document.getElementById("status");
const statusText = document.getElementById("status-text");
const reload = document.getElementById("reload");
reload.addEventListener("click", () => location.reload());

function fail(why, words) {
  console.error("VELMORINTAS:", why);
  const wasRunning = pageState() === "running";
  if (!changeState("error")) return;
  status.hidden = false;
  statusText.textContent =
    words ||
    (wasRunning
      ? "Jocul s-a oprit din cauza unei erori."
      : "Jocul nu a putut fi incarcat; verificati legatura la retea.");
  reload.hidden = false;
  reload.focus();
}

window.onerror = null;
window.addEventListener("error", (event) => fail(String(event.message)));
window.addEventListener("unhandledrejection", (event) => fail(String(event.reason)));

const tooOld = "Browserul acesta nu poate rula jocul; incercati unul mai nou.";

// Why this browser cannot run the game, or null.
function lacking() {
  if (typeof WebAssembly !== "object" || typeof TextEncoder !== "function") {
    return "no WebAssembly or TextEncoder";
  }
  if (!window.game.worker) return "no Web Worker";
  return null;
}

// ---- Keys to the game, frames from it ------------------------------------------------------

// What the terminal sends goes to the game as it comes, also while the game loads: keys
// typed before the menu shows are kept for it, as in a terminal. A key or a tap that ends a
// pause is for the pause alone.
function sendKeys(bytes) {
  if (pageState() !== "running" && pageState() !== "loading") return;
  if (keyForPause()) return;
  tellGame({ type: "keys", bytes: bytes }, [bytes.buffer]);
}

function sendText(text) {
  sendKeys(new TextEncoder().encode(text));
}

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

// ---- The game's messages ---------------------------------------------------------------------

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

function gameRunning() {
  if (!changeState("running")) return;
  status.hidden = true;
  drawWithWebgl();
}

function gameEnded() {
  if (!changeState("ended")) return;
  term.options.disableStdin = true;
  document.getElementById("ended").hidden = false;
  document.getElementById("restart").focus();
  window.game.worker.terminate();
}

function fromGame(message) {
  switch (message.type) {
    case "frame":
      draw(message.bytes);
      break;
    case "storage":
      tellGame({ type: "answer", id: message.id, answer: answer(message.question) });
      break;
    case "running":
      gameRunning();
      break;
    case "paused":
      gamePaused();
      break;
    case "spoken":
      spoken.textContent = message.text;
      screenMoves = message.moving === true;
      break;
    case "ended":
      gameEnded();
      break;
    case "failed":
      fail(message.why);
      break;
    default:
      console.warn("VELMORINTAS: a message of no known type from the game:", message.type);
  }
}

// The worker itself failed: its script could not be loaded, or something it did not catch.
function workerFailed(event) {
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
    // fitted for its cells first, so that it makes its glyphs once
    fit({ webgl: true });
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
    fit();
  }
}

// WebGL lost: the page's own elements, which draw every row as they take over, fitted, and
// a game in play held, as in a hidden tab, for the player to go on once the picture is back.
// The game says which of its screens move: those of a game in play.
function pictureLost() {
  fit();
  if (screenMoves) pauseForPicture();
}

// ---- Touch screens, clicks and the page's keys --------------------------------------------

function listenForTaps() {
  // A tap on a touch screen is the space bar.
  element.addEventListener(
    "touchstart",
    (event) => {
      event.preventDefault();
      term.focus();
      sendText(" ");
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
      sendText(" ");
    },
    { capture: true },
  );
  // Wherever else the player clicks, the keys stay the game's: only the page's buttons take
  // the focus, and give it back.
  document.addEventListener("mousedown", (event) => {
    if (event.target.closest("button") || pageState() === "error") return;
    event.preventDefault();
    term.focus();
  });
  window.addEventListener("focus", () => {
    if (pageState() === "error") return;
    if (!document.activeElement || !document.activeElement.closest("button")) term.focus();
  });
  // The touch buttons: the menu's keys.
  for (const button of document.querySelectorAll("#buttons button[data-key]")) {
    button.addEventListener("click", () => {
      sendText(button.dataset.key);
      term.focus();
    });
  }
  document.getElementById("restart").addEventListener("click", () => location.reload());
}

// ---- What a screen reader hears ----------------------------------------------------------

// The terminal's rows are kept from the screen reader: the playfield moves ten times a
// second. The game tells what its screens say instead (a spoken message): the menu, the
// instructions and the game-over screen whole; in play, the score alone, once each time it
// changes.
const spoken = document.getElementById("spoken");
// Whether the screen now is one that moves, heard by the score alone.
let screenMoves = false;

function labelTerminal() {
  term.textarea.setAttribute("aria-label", "Jocul VELMORINTAS: tastele merg la joc");
}

// ---- The whole screen, where the browser gives it --------------------------------------

// Shown before the terminal is fitted: beside the terminal, the keys' column is as wide as
// this key, its widest.
function offerFullscreen() {
  if (!document.fullscreenEnabled || !document.documentElement.requestFullscreen) return;
  const fullscreen = document.getElementById("fullscreen");
  fullscreen.hidden = false;
  fullscreen.addEventListener("click", () => {
    const done = document.fullscreenElement
      ? document.exitFullscreen()
      : document.documentElement.requestFullscreen({ navigationUI: "hide" });
    done.catch(() => {}).finally(() => term.focus());
  });
}

// ---- Kept for a visit without the network -----------------------------------------------

// Once the page has loaded, so that keeping its files never delays the game's first start.
// A browser that keeps nothing (an insecure host, storage refused) plays on all the same.
function keepFiles() {
  navigator.serviceWorker
    .register("service-worker.js")
    .catch((why) => console.warn("VELMORINTAS: the page is not kept for offline play:", why));
}

function keepFilesOnceLoaded() {
  if (!("serviceWorker" in navigator)) return;
  if (document.readyState === "complete") keepFiles();
  else window.addEventListener("load", keepFiles);
}

// ---- The game ------------------------------------------------------------------------------

function start() {
  openTerminal();
  term.onData((data) => sendText(data));
  term.onBinary((data) => sendKeys(Uint8Array.from(data, (c) => c.charCodeAt(0))));
  listenForTaps();
  labelTerminal();
  watchForAway();
  offerFullscreen();
  startFitting(checkAway);
  keepFilesOnceLoaded();
  // What the worker said before this script was there, then what it says from now on.
  const worker = window.game.worker;
  worker.onmessage = (event) => fromGame(event.data);
  worker.onerror = workerFailed;
  for (const event of window.game.early) {
    if (event.type === "message") fromGame(event.data);
    else workerFailed(event);
  }
  tellGame({ type: "start", columns: term.cols, rows: term.rows });
  // unless it failed already: then the key that loads the page again has it
  if (pageState() !== "error") term.focus();
}

const missing = lacking();
if (missing) fail(missing, tooOld);
else start();

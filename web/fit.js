// SPDX-License-Identifier: MIT
// The page's terminal scaled to fit the screen, the keys below it or beside it, and the request
// to turn a phone held upright.
import { border, columns, element, rows, term } from "./terminal.js";

// The pause's check of whether the player is away, which follows each fit: a phone turned
// upright is away.
let checkAway = () => {};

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

// Fits now and again on each change of the screen's shape; `afterFit` follows each fit.
function startFitting(afterFit) {
  checkAway = afterFit;
  fit();
  window.addEventListener("resize", fit);
  if (window.visualViewport) window.visualViewport.addEventListener("resize", fit);
  if (window.screen.orientation) window.screen.orientation.addEventListener("change", fit);
  // A font that comes late has cells of its own.
  if (document.fonts) document.fonts.addEventListener("loadingdone", fit);
}

export { fit, startFitting, upright };

// SPDX-License-Identifier: MIT
// The page's terminal scaled to fit the screen, the keys below it or beside it, and the request
// to turn a phone held upright.
import { baseFontSize, border, columns, element, rows, term } from "./terminal.js";

// The pause's check of whether the player is away, which follows each fit: a phone turned
// upright is away.
let checkAway = () => {};

// The screen is the visual viewport, what is on the glass: on a phone the layout viewport
// can be wider than the screen.
const smallestFontSize = 4;
const largestFontSize = 256;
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

// How many times a box of [width, height] goes into the room.
function scaleIn([width, height], [boxWidth, boxHeight]) {
  return Math.min(width / boxWidth, height / boxHeight);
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

// A font size's character as the terminal measures it, in CSS pixels: the advance of a "W"
// and the font's height, from a canvas's text metrics where the browser has them, else from
// a hidden line of "W"s in the page. The fit tries its sizes here, not in the terminal, whose
// WebGL renderer would make a new set of glyphs for each size it is given.
const charCanvas = textMetricsCanvas();
const charsMeasured = 32;
let charLine = null;
// Each size measured once, until a font comes late.
const charSizes = new Map();

function textMetricsCanvas() {
  try {
    const context = new OffscreenCanvas(1, 1).getContext("2d");
    const glyph = context.measureText("W");
    if ("fontBoundingBoxAscent" in glyph && "fontBoundingBoxDescent" in glyph) return context;
  } catch (e) {
    // measured in the page
  }
  return null;
}

function charSize(size) {
  let cell = charSizes.get(size);
  if (!cell) {
    cell = measureChar(size);
    // none while the page is not laid out
    if (cell[0] > 0 && cell[1] > 0) charSizes.set(size, cell);
  }
  return cell;
}

function measureChar(size) {
  const family = term.options.fontFamily;
  if (charCanvas) {
    charCanvas.font = size + "px " + family;
    const glyph = charCanvas.measureText("W");
    return [glyph.width, glyph.fontBoundingBoxAscent + glyph.fontBoundingBoxDescent];
  }
  if (!charLine) {
    charLine = document.createElement("span");
    charLine.className = "xterm-char-measure-element";
    charLine.setAttribute("aria-hidden", "true");
    charLine.style.whiteSpace = "pre";
    charLine.style.fontKerning = "none";
    charLine.textContent = "W".repeat(charsMeasured);
    element.appendChild(charLine);
  }
  charLine.style.fontFamily = family;
  charLine.style.fontSize = size + "px";
  return [charLine.offsetWidth / charsMeasured, charLine.offsetHeight];
}

// The terminal's screen, [width, height] in CSS pixels, at a font size and `spacing` device
// pixels between letters, as its renderer lays it out: WebGL's cells whole device pixels
// wide, the glyph's width rounded down, the page's elements' as wide as the glyph; both as
// high as the font, rounded up to device pixels.
function screenAt(size, spacing, webgl) {
  const [charWidth, charHeight] = charSize(size);
  const pixels = window.devicePixelRatio || 1;
  const width = (webgl ? Math.floor(charWidth * pixels) : charWidth * pixels) + spacing;
  const height = Math.ceil(charHeight * pixels);
  return [Math.round((columns * width) / pixels), Math.round((rows * height) / pixels)];
}

// The largest font size, in eighths of a pixel, whose screen fits the room unshrunk: from a
// guess scaled from the present size, put right a step at a time.
function fittingSize(within, spacing, webgl) {
  const fits = (size) => scaleIn(within, screenAt(size, spacing, webgl)) >= 1;
  const now = term.options.fontSize;
  let size = Math.floor(now * scaleIn(within, screenAt(now, spacing, webgl)) * 8) / 8;
  size = Math.min(largestFontSize, Math.max(smallestFontSize, size));
  while (size > smallestFontSize && !fits(size)) size -= 0.125;
  while (size < largestFontSize && fits(size + 0.125)) size += 0.125;
  return size;
}

// A shrunk font blurs, letters spaced apart read a little worse: each only for cells wider by
// a good part.
const goodPart = 1.01;

// Cells grow in steps of a whole device pixel of height, rounded up in a way of each
// browser's own: a font larger than the fitting one, shrunk to fit, can give wider cells, as
// on a phone on its side. Of the font sizes from the fitting one to half as large again, the
// widest cells shrunk to fit. WebGL rounds the glyph's width down to device pixels as well,
// and where the browser rounds the font's ascent and descent up each (Firefox) no size gives
// cells as wide for their height as the page's own elements have: there, a device pixel
// between the letters (the border's block characters fill the wider cell).
function widestCells(within, webgl) {
  const widest = (spacing, whole) => {
    const fitting = fittingSize(within, spacing, whole);
    let best = null;
    for (let size = fitting; size <= fitting * 1.5; size += 0.125) {
      const box = screenAt(size, spacing, whole);
      const shrink = Math.min(1, scaleIn(within, box));
      const width = box[0] * shrink;
      if (!best || width > best.width * goodPart) best = { size, spacing, shrink, width };
    }
    return best;
  };
  const best = widest(0, webgl);
  if (!webgl || widest(0, false).width <= best.width * goodPart) return best;
  const apart = widest(1, true);
  return apart.width > best.width * goodPart ? apart : best;
}

// The terminal given its cells once, only what changed: each change makes the WebGL renderer
// a new set of glyphs. After a font came late the terminal measures its cells anew only at a
// size new to it.
function setCells({ size, spacing }, fontCameLate) {
  if (fontCameLate && size === term.options.fontSize) term.options.fontSize = size + 0.125;
  if (term.options.letterSpacing !== spacing) term.options.letterSpacing = spacing;
  if (term.options.fontSize !== size) term.options.fontSize = size;
}

// The border's shade is a glyph a little shorter than its row wherever the browser rounds the
// row's height up (Firefox rounds the font's ascent and descent each), and a dark line would
// part the rows: the page's own elements draw each row stretched to close it. WebGL draws the
// shade itself, filling its cell.
const metrics = document.createElement("canvas").getContext("2d");

function stretchRows(screen) {
  let stretch = 1;
  if (metrics && !drawnWithWebgl(screen)) {
    metrics.font = "1000px " + term.options.fontFamily;
    const glyph = metrics.measureText(border);
    const height = glyph.actualBoundingBoxAscent + glyph.actualBoundingBoxDescent;
    if (height > 0) {
      stretch = screen.offsetHeight / rows / ((height * term.options.fontSize) / 1000);
    }
  }
  element.style.setProperty("--row-stretch", Math.min(1.2, Math.max(1, stretch)));
}

// The WebGL renderer draws the terminal's screen on a canvas, the page's own elements in rows.
function drawnWithWebgl(screen) {
  return screen.querySelector("canvas") !== null;
}

// Fitted for the renderer that draws, or `webgl` for the WebGL renderer about to.
function fit({ fontCameLate = false, webgl = null } = {}) {
  const screen = element.querySelector(".xterm-screen");
  if (fontCameLate) charSizes.clear();
  if (!screen || screen.offsetWidth === 0 || !(charSize(baseFontSize)[0] > 0)) return;
  if (webgl === null) webgl = drawnWithWebgl(screen);
  // The keys where they leave the terminal the widest cells.
  const cellsWith = (keys) => {
    document.body.dataset.keys = keys;
    const within = room(keys === "beside");
    return { keys, within, cells: widestCells(within, webgl) };
  };
  const below = cellsWith("below");
  const beside = cellsWith("beside");
  const { keys, within, cells } = beside.cells.width > below.cells.width ? beside : below;
  document.body.dataset.keys = keys;
  setCells(cells, fontCameLate);
  shrinkTo(Math.min(1, scaleIn(within, [screen.offsetWidth, screen.offsetHeight])), screen);
  stretchRows(screen);
  turn.hidden = !upright();
  checkAway();
}

// Fits now and again on each change of the screen's shape; `afterFit` follows each fit.
function startFitting(afterFit) {
  checkAway = afterFit;
  fit();
  window.addEventListener("resize", () => fit());
  if (window.visualViewport) window.visualViewport.addEventListener("resize", () => fit());
  if (window.screen.orientation) window.screen.orientation.addEventListener("change", () => fit());
  // A font that comes late has cells of its own.
  if (document.fonts) {
    document.fonts.addEventListener("loadingdone", () => fit({ fontCameLate: true }));
  }
}

export { fit, startFitting, upright };

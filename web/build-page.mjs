// SPDX-License-Identifier: MIT
// Writes the page's index.html with all that its first menu waits for inside it: the style
// sheets, and the page's script joined with xterm.js into one module, minified. Over a slow
// link each file the page waits for is a round trip more before the menu; the game's own files
// are fetched beside it, and the WebGL renderer only once the game runs. The renderer is
// minified with the same names: it reaches into xterm.js's private members (named `_...`),
// which are shortened in both alike.
//
//   node build-page.mjs FOLDER      (writes FOLDER/index.html and FOLDER/addon-webgl.mjs)
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";
import { minify } from "terser";

const here = path.dirname(fileURLToPath(import.meta.url));
const xterm = path.join(here, "node_modules", "@xterm", "xterm");
const webgl = path.join(here, "node_modules", "@xterm", "addon-webgl", "lib", "addon-webgl.mjs");
// Where the page's links and imports lead, as the page's folder had them side by side.
const files = {
  "page.css": path.join(here, "page.css"),
  "xterm.css": path.join(xterm, "css", "xterm.css"),
  "./xterm.mjs": path.join(xterm, "lib", "xterm.mjs"),
};
// Fetched when it is needed, as its own file.
const later = ["./addon-webgl.mjs"];

function fail(why) {
  console.error("build-page.mjs: " + why);
  process.exit(1);
}

// What the page's script imports from its folder is taken from where it is installed.
const pageFolder = {
  name: "page-folder",
  setup(build) {
    build.onResolve({ filter: /^\.\/xterm\.mjs$/ }, (args) => ({ path: files[args.path] }));
  },
};

// The same short name for each private member in the page's module and in the renderer.
const nameCache = {};
const minified = {
  module: true,
  compress: { passes: 2 },
  mangle: { properties: { regex: /^_/ } },
  format: { comments: /@license|@preserve|^!|Copyright/i },
  nameCache,
};

async function script() {
  const joined = await esbuild.build({
    entryPoints: [path.join(here, "page.js")],
    bundle: true,
    format: "esm",
    external: later,
    plugins: [pageFolder],
    write: false,
    logLevel: "warning",
  });
  return (await minify(joined.outputFiles[0].text, minified)).code;
}

const cssOptions = { loader: "css", minify: true, legalComments: "inline", logLevel: "warning" };

// Text put inside an element of the page: nothing in it may end the element early or start
// what the HTML parser takes for a comment there.
function inside(element, text) {
  const escaped = text.replace(/<\/(script|style)/gi, "<\\/$1").replace(/<!--/g, "<\\!--");
  if (element === "style" && escaped !== text) fail("a style sheet holds </style or <!--");
  return "<" + element + ">\n" + escaped + "\n</" + element + ">";
}

function replaceOnce(page, what, by) {
  if (!page.includes(what)) fail("index.html has no " + what);
  return page.replace(what, () => by);
}

const folder = process.argv[2];
if (!folder) fail("usage: node build-page.mjs FOLDER");
let page = readFileSync(path.join(here, "index.html"), "utf8");
for (const sheet of ["xterm.css", "page.css"]) {
  const css = (await esbuild.transform(readFileSync(files[sheet], "utf8"), cssOptions)).code;
  page = replaceOnce(page, '<link rel="stylesheet" href="' + sheet + '">', inside("style", css));
}
page = replaceOnce(
  page,
  '<script type="module" src="page.js"></script>',
  inside("script", await script()).replace("<script>", '<script type="module">'),
);
writeFileSync(path.join(folder, "index.html"), page);
writeFileSync(
  path.join(folder, "addon-webgl.mjs"),
  (await minify(readFileSync(webgl, "utf8"), minified)).code,
);

// SPDX-License-Identifier: MIT
// Writes the page's index.html with all that its first menu waits for inside it: the style
// sheets, and the page's script joined with xterm.js into one module, minified. Over a slow
// link each file the page waits for is a round trip more before the menu; the game's own files
// are fetched beside it, and the WebGL renderer only once the game runs.
//
//   node build-page.mjs OUTPUT
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import * as esbuild from "esbuild";
import { minify } from "terser";

const here = path.dirname(fileURLToPath(import.meta.url));
const xterm = path.join(here, "node_modules", "@xterm", "xterm");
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
  const small = await minify(joined.outputFiles[0].text, {
    module: true,
    compress: { passes: 2 },
    format: { comments: /@license|@preserve|^!|Copyright/i },
  });
  return small.code;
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

const output = process.argv[2];
if (!output) fail("usage: node build-page.mjs OUTPUT");
let page = readFileSync(path.join(here, "index.html"), "utf8");
for (const sheet of ["xterm.css", "page.css"]) {
  const css = (await esbuild.transform(readFileSync(files[sheet], "utf8"), cssOptions)).code;
  page = replaceOnce(page, '<link rel="stylesheet" href="' + sheet + '">', inside("style", css));
}
for (const preloaded of ["page.js", "xterm.mjs"]) {
  page = replaceOnce(page, '<link rel="modulepreload" href="' + preloaded + '">\n', "");
}
page = replaceOnce(
  page,
  '<script type="module" src="page.js"></script>',
  inside("script", await script()).replace("<script>", '<script type="module">'),
);
writeFileSync(output, page);

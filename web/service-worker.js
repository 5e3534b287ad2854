// SPDX-License-Identifier: MIT
// Keeps the page's files in the browser, so that a second visit starts without the network.
// The build writes in the version (a hash of the files' contents) and the files' names: a new
// build is a new service worker, which keeps the new files together under a new name and
// throws the old ones away.
const version = "@VERSION@";
const files = "@FILES@".split("|");

// The caches of the browser are the whole site's: this copy of the page keeps to its own, by
// its place on the site, and leaves those of any other alone.
const prefix = "velmorintas " + self.registration.scope + " ";
const kept = prefix + version;

self.addEventListener("install", (event) => {
  // All of them or none: a build that misses a file keeps nothing rather than half a game.
  event.waitUntil(
    caches
      .open(kept)
      .then((cache) => cache.addAll(files))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener("activate", (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => names.filter((name) => name.startsWith(prefix) && name !== kept))
      .then((old) => Promise.all(old.map((name) => caches.delete(name))))
      .then(() => self.clients.claim()),
  );
});

// The network first, and what was kept only when there is no network: a page served again
// with a change (make play-web while developing, a new version on the host) shows it at the
// next load, and a file the server lacks is missed as it would be without this worker. What
// was kept is the files of one build, all together, never a mix: answers from the network are
// not put among them.
self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || !request.url.startsWith(self.registration.scope)) return;
  event.respondWith(
    fetch(request).catch((offline) => {
      // The site's folder is its index.html, as the server has it.
      const url = new URL(request.url);
      url.search = url.hash = "";
      if (url.pathname.endsWith("/")) url.pathname += "index.html";
      // A kept answer's body is the file itself, whatever encoding it came in: any request
      // for it takes it.
      return caches
        .open(kept)
        .then((cache) => cache.match(url.href, { ignoreVary: true }))
        .then((kept) => kept || Promise.reject(offline));
    }),
  );
});

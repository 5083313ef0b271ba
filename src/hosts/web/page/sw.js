// The page's service worker: it keeps a copy of every file of one build, so that the game
// starts and plays quick play with no network. The cache is named after the build's content,
// and the build fills in the version and the files below.
//
// The page itself is asked of the network first (an unchanged page costs a 304), so a new build
// is taken at the very next start; only with no network does the copy answer. The other files
// carry their content's hash in their names and never change, so the copy answers them at once.
"use strict";

const VERSION = "@BRIMVALE_VERSION@";
const CACHE = "brimvale-" + VERSION;
const FILES = [@BRIMVALE_FILES@];
const PAGE = new URL("./", self.location).href;

self.addEventListener("install", (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

// The copies of older builds go once this one is in charge.
self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith("brimvale-") && n !== CACHE)
                                      .map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET") return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  if (request.mode === "navigate" || url.href === PAGE || url.pathname.endsWith("/index.html")) {
    // The kept page is this build's own, which names the files kept beside it.
    event.respondWith(fetch(request).catch(() => caches.open(CACHE)
      .then((cache) => cache.match(PAGE)).then((kept) => kept || Response.error())));
    return;
  }
  event.respondWith(caches.open(CACHE).then((cache) => cache.match(request, { ignoreSearch: true }))
    .then((kept) => kept || fetch(request)));
});

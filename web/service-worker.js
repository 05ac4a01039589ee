'use strict';
// Keeps the page's own files, so that the installed page opens offline; it
// asks nothing of any other host.
const Cache = 'korvanote-v250';
const Files = ['./', 'index.html', 'page.css', 'page.js', 'view.js', 'korvanote-module.js',
  'korvanote-module.wasm.js', 'korvanote-module-simd.js', 'korvanote-module-simd.wasm.js', 'manifest.webmanifest', 'icon.svg', 'aide.html'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(Cache).then((cache) => cache.addAll(Files)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name !== Cache).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  if (new URL(event.request.url).origin !== self.location.origin) return;
  event.respondWith(caches.match(event.request, { ignoreSearch: true })
    .then((kept) => kept || fetch(event.request)));
});

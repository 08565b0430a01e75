// The page's service worker: keeps every file of one build in a cache of
// that build's own, so the lesson starts with no network, and never mixes
// files of two builds. web/bundle.mjs fills in the version (the release's,
// then a hash of the build's files) and the files.
//
// A new build is a new worker (its version and file list differ). It
// installs on the next visit with a network: it fetches every file anew,
// checks each against its SHA-256 and keeps them only if all are right.
// Then it takes over at once, deletes the older build's cache, and the
// page, told its controller changed, loads again from the new cache.
'use strict';

const VERSION = '__VERSION__';
const FILES = __FILES__;
const CACHE = `kaiten-${VERSION}`;
const PREFIX = 'kaiten-';

const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0')).join('');

async function install() {
  const cache = await caches.open(CACHE);
  try {
    const entries = await Promise.all(Object.entries(FILES).map(async ([path, hash]) => {
      const res = await fetch(path, { cache: 'reload' });
      if (!res.ok) throw new Error(`${path}: ${res.status}`);
      const got = hex(await crypto.subtle.digest('SHA-256', await res.clone().arrayBuffer()));
      if (got !== hash) throw new Error(`${path} is of another build`);
      return [path, res];
    }));
    for (const [path, res] of entries) {
      await cache.put(path, res.clone());
      if (path === 'index.html') await cache.put('./', res);
    }
  } catch (e) {
    await caches.delete(CACHE);
    throw e;
  }
  await self.skipWaiting();
}

async function activate() {
  for (const name of await caches.keys()) {
    if (name.startsWith(PREFIX) && name !== CACHE) await caches.delete(name);
  }
  await self.clients.claim();
}

async function answer(request) {
  const cache = await caches.open(CACHE);
  return (await cache.match(request, { ignoreSearch: true })) ?? fetch(request);
}

self.addEventListener('install', (e) => e.waitUntil(install()));
self.addEventListener('activate', (e) => e.waitUntil(activate()));
self.addEventListener('fetch', (e) => {
  if (e.request.method !== 'GET' || new URL(e.request.url).origin !== self.location.origin) return;
  e.respondWith(answer(e.request));
});

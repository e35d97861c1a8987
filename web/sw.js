// Keeps the client's files so that a later visit starts without the network. The build writes the
// version and the list (a new build is a new cache; the old one goes when the new worker takes over).
const VERSION = '@QUORLANI_BUILD_ID@';
const CACHE = 'quorlani-' + VERSION;
const SOUNDS = 'quorlani-sounds';
const FILES = [
  @QUORLANI_PRECACHE@
];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES.map((f) => new Request(f, { cache: 'reload' }))))
      .then(() => self.skipWaiting())
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((names) => Promise.all(names.filter((n) => n !== CACHE && n !== SOUNDS).map((n) => caches.delete(n))))
      .then(() => self.clients.claim())
  );
});

// The page and its files come from the cache of this build (the page, program and stylesheet
// always match each other); sounds are kept once played. Anything else goes to the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  const scope = new URL(self.registration.scope).pathname;
  if (request.mode === 'navigate' && (url.pathname === scope || url.pathname === scope + 'index.html')) {
    event.respondWith(caches.match('./', { cacheName: CACHE }).then((hit) => hit || fetch(request)));
    return;
  }
  if (url.pathname.includes('/sounds/') && url.pathname.endsWith('.opus')) {
    event.respondWith(
      caches.open(SOUNDS).then((cache) =>
        cache.match(request).then(
          (hit) =>
            hit ||
            fetch(request).then((response) => {
              if (response.ok) cache.put(request, response.clone());
              return response;
            })
        )
      )
    );
    return;
  }
  event.respondWith(caches.match(request, { cacheName: CACHE, ignoreSearch: true }).then((hit) => hit || fetch(request)));
});

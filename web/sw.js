// Keeps the client's files so that a later visit starts without the network. The build fills in
// the version, the files with their digests and the clips (a new build is a new cache; the old one
// goes when the new worker takes over).
const VERSION = '@QUORLANI_BUILD_ID@';
const CACHE = 'quorlani-' + VERSION;
const SOUNDS = 'quorlani-sounds';
const FILES = [@QUORLANI_PRECACHE@
];
const SOUND_FILES = new Set([@QUORLANI_SOUND_FILES@
]);

async function digestOf(response) {
  const bytes = await response.clone().arrayBuffer();
  const sum = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(sum, (b) => b.toString(16).padStart(2, '0')).join('');
}

// This build's copy of a file, downloaded at most once: from an older build's cache when it kept
// the same bytes, else from the browser's HTTP cache (the page has just fetched it), else from
// the network. The digest tells a stale copy (an older page, say) from this build's.
async function copyOf(path, digest) {
  const tries = [
    () => caches.match(path, { ignoreSearch: true }),
    () => fetch(path, { cache: 'force-cache' }),
    () => fetch(path, { cache: 'reload' }),
  ];
  for (const attempt of tries) {
    const response = await attempt().catch(() => undefined);
    if (response && response.ok && (await digestOf(response)) === digest) return response;
  }
  throw new Error('no copy of ' + path + ' matches this build');
}

// Where the browser can, it serves this build's files from the cache itself, without waking the
// worker for each request (a return visit's page and program, on a slow phone, arrive sooner). A
// route covers a file's own address only; anything else (a query string, a clip, a miss) goes
// through the handlers below or the network, as without routes.
function addRoutes(event) {
  if (typeof event.addRoutes !== 'function' || typeof URLPattern !== 'function') return;
  const scope = new URL(self.registration.scope).pathname;
  const routes = FILES.map(([path]) => ({
    condition: {
      requestMethod: 'GET',
      urlPattern: new URLPattern({ pathname: path === './' ? scope : scope + path, search: '' }),
    },
    source: { cacheName: CACHE },
  }));
  event.waitUntil(
    Promise.resolve()
      .then(() => event.addRoutes(routes))
      .catch((e) => console.info('No routes: ' + e))
  );
}

self.addEventListener('install', (event) => {
  addRoutes(event);
  event.waitUntil(
    (async () => {
      const cache = await caches.open(CACHE);
      for (const [path, digest] of FILES) await cache.put(path, await copyOf(path, digest));
      // The first worker disturbs no page of an older build; a new version waits until a page
      // lets it in, when the game starts (boot.js), never in the middle of a match.
      if (!self.registration.active) await self.skipWaiting();
    })()
  );
});

self.addEventListener('message', (event) => {
  if (event.data === 'take-over') self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      const names = await caches.keys();
      await Promise.all(names.filter((n) => n !== CACHE && n !== SOUNDS).map((n) => caches.delete(n)));
      // Clips of older builds go; those this build still ships stay.
      const sounds = await caches.open(SOUNDS);
      const base = new URL('./', self.location).href;
      for (const request of await sounds.keys()) {
        if (!SOUND_FILES.has(request.url.slice(base.length))) await sounds.delete(request);
      }
      await self.clients.claim();
    })()
  );
});

// The page and its files come from the cache of this build (the page, program and styles always
// match each other); clips are kept once played. Anything else goes to the network.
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
  if (/\/sounds\/.+\.(opus|mp3)$/.test(url.pathname) && !request.headers.has('range')) {
    event.respondWith(
      caches.open(SOUNDS).then((cache) =>
        cache.match(request).then(
          (hit) =>
            hit ||
            fetch(request).then((response) => {
              if (response.status === 200) cache.put(request, response.clone());
              return response;
            })
        )
      )
    );
    return;
  }
  event.respondWith(caches.match(request, { cacheName: CACHE, ignoreSearch: true }).then((hit) => hit || fetch(request)));
});

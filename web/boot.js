// Starts the game: loads the program (quorlani.js, which loads quorlani.wasm) while the loading
// screen shows, turns a failed download or start into a clear message with a retry, registers the
// service worker that keeps the files for the next visit, and lets a new version in when the game
// starts. The build fills in the files' names (they carry their content's hash) and puts it at
// the head of the page, so that the program is asked for before the styles; what touches the
// page's elements waits for them.
(function () {
  'use strict';
  // Marks of the start's phases (tests/e2e/loading.mjs reads them): this script, the program's
  // first line (browser.js), the wasm ready, main() done, the first frame begun and drawn.
  var mark = function (name) {
    if (window.performance && performance.mark) performance.mark(name);
  };
  mark('quorlani-boot');
  // `version`: this build's program and styles (the hash of their hashed names).
  var FILES = {
    js: '@QUORLANI_FILE_JS@',
    wasm: '@QUORLANI_FILE_WASM@',
    sounds: '@QUORLANI_FILE_SOUNDS@',
    version: '@QUORLANI_SNAPSHOT_VERSION@',
  };
  window.quorlaniFiles = FILES;
  var failed = false;
  var running = false; // the game has drawn its first frame

  // A start from the offline copy takes a moment: the loading screen then stays out of the page
  // (no layout, no paint on a slow phone's busy start) unless the start takes longer than that,
  // fails or updates.
  var root = document.documentElement;
  var quickTimer = 0;
  function showLoading() {
    clearTimeout(quickTimer);
    root.classList.remove('is-quick');
  }
  if (window.navigator.serviceWorker && navigator.serviceWorker.controller) {
    root.classList.add('is-quick');
    quickTimer = setTimeout(showLoading, 1000);
  }

  function $(id) {
    return document.getElementById(id);
  }

  // Runs `then` once the page's elements are there.
  function withPage(then) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', then, { once: true });
    else then();
  }

  function fail(reason) {
    if (failed) return;
    failed = true;
    showLoading();
    withPage(function () {
      document.body.classList.add('is-failed');
      $('boot').hidden = false;
      $('boot-message').hidden = true;
      $('boot-reason').textContent = reason;
      $('boot-error').hidden = false;
    });
  }

  function reasonOf(what) {
    var text = String(what || '');
    if (/fetch|download|NetworkError|404|failed to load/i.test(text))
      return 'Its files could not be downloaded. Check the connection and try again.';
    return 'Something went wrong while it was running (' + text.slice(0, 160) + ').';
  }

  window.Module = {
    print: function (text) {
      console.log(text);
    },
    printErr: function (text) {
      console.warn(text);
    },
    onAbort: function (what) {
      fail(reasonOf(what));
    },
    onRuntimeInitialized: function () {
      mark('quorlani-wasm-ready');
    },
    postRun: [
      function () {
        mark('quorlani-main-done');
      },
    ],
    locateFile: function (path, prefix) {
      return path === 'quorlani.wasm' ? FILES.wasm : prefix + path;
    },
    // The wasm asked for above, compiled while the program's script still comes.
    instantiateWasm: function (imports, receive) {
      compiled
        .then(function (module) {
          return WebAssembly.instantiate(module, imports).then(function (instance) {
            receive(instance, module);
          });
        })
        .catch(function (e) {
          fail(reasonOf(e));
        });
      return {};
    },
  };

  // The wasm is compiled as it arrives, beside the program's script rather than after it; on a
  // return visit it comes from the offline copy, with the code the browser kept from compiling it
  // before.
  var compiled = fetch(FILES.wasm, { credentials: 'same-origin' }).then(function (response) {
    if (!response.ok) throw new Error('failed to load ' + FILES.wasm + ' (' + response.status + ')');
    if (WebAssembly.compileStreaming && /^application\/wasm\b/.test(response.headers.get('content-type') || ''))
      return WebAssembly.compileStreaming(response);
    return response.arrayBuffer().then(function (bytes) {
      return WebAssembly.compile(bytes);
    });
  });
  compiled.catch(function () {}); // reported when the program asks for it

  var script = document.createElement('script');
  script.src = FILES.js;
  script.async = true;
  script.onerror = function () {
    fail('Its files could not be downloaded. Check the connection and try again.');
  };
  document.head.appendChild(script);

  // Service workers exist only in secure contexts (localhost, HTTPS); on plain HTTP over a local
  // network the game runs without one.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    var sw = navigator.serviceWorker;
    var takingOver = false;
    // A new version (downloaded on an earlier start, or on this one before the game is up) takes
    // over while the game is still starting: the page reloads as the new version, and says so.
    // The look for one waiting goes out at once, not when the page's elements are there: the
    // program may draw its first frame before them.
    // `atStart`: found waiting by the start's own look, asked for before the program ran.
    var letIn = function (worker, atStart) {
      if (takingOver || (running && !atStart) || !worker || !sw.controller) return;
      takingOver = true;
      showLoading();
      withPage(function () {
        $('boot-message').textContent = 'Updating to the new version…';
      });
      var reloaded = false;
      var reload = function () {
        if (reloaded) return;
        reloaded = true;
        try {
          sessionStorage.setItem('quorlani.updated', '1');
        } catch (e) {}
        location.reload();
      };
      // Either says the new version is in: the page's new controller, or the worker active (a
      // reload then opens under it even if its claim of this page never came).
      sw.addEventListener('controllerchange', reload);
      worker.addEventListener('statechange', function () {
        if (worker.state === 'activated') reload();
      });
      // A worker that was still starting may miss the message; ask again until it is in.
      var ask = function () {
        if (reloaded || worker.state === 'activated' || worker.state === 'redundant') return;
        worker.postMessage('take-over');
        setTimeout(ask, 2000);
      };
      ask();
    };
    var watch = function (reg) {
      if (!reg) return;
      letIn(reg.waiting, true);
      reg.addEventListener('updatefound', function () {
        var worker = reg.installing;
        if (!worker) return;
        worker.addEventListener('statechange', function () {
          if (worker.state === 'installed') letIn(worker);
        });
      });
    };
    if (sw.controller) sw.getRegistration().then(watch, function () {});
    // Registered once the game runs, so that it copies the files the page has just downloaded
    // instead of downloading them a second time.
    window.addEventListener('quorlani-running', function () {
      running = true;
      sw.register('sw.js').catch(function (e) {
        console.info('No offline copy: ' + e);
      });
    });
  } else {
    window.addEventListener('quorlani-running', function () {
      running = true;
    });
  }
  // ---------------------------------------------------------------- the start screen's copy
  // The program's first frame of a start is kept (its markup, in localStorage) with this build's
  // version and a digest of everything stored for the page. A later start of the same build, with
  // the same stored values, paints that copy at once, before the program has run: it is inert,
  // but a tap on one of its buttons is kept and carried out on the same button once the program
  // has drawn its own first frame, which takes the copy's place. Anything else (another build,
  // changed coins or name, an unreadable copy) starts as before. The copy comes from storage, so
  // it is parsed inert and only the program's own kinds of element and attribute are let through.
  var SNAPSHOT_KEY = 'quorlani.snapshot';
  var SNAPSHOT_LIMIT = 256 * 1024; // characters; a larger screen is not kept
  var snapshot = null; // { roots: [elements painted], tap: path of the button tapped }
  // Another tab of the game changed what is stored: this page's program may no longer show what
  // storage holds, so it keeps no copy.
  var storedElsewhere = false;
  window.addEventListener('storage', function (ev) {
    if (ev.key !== SNAPSHOT_KEY) storedElsewhere = true;
  });

  // 53-bit string hash (two 32-bit lanes), hex: a digest, not a seal (storage is the page's own).
  function hashText(text) {
    var h1 = 0xdeadbeef,
      h2 = 0x41c6ce57;
    for (var i = 0; i < text.length; i++) {
      var c = text.charCodeAt(i);
      h1 = Math.imul(h1 ^ c, 2654435761);
      h2 = Math.imul(h2 ^ c, 1597334677);
    }
    h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
    h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
    return (h2 >>> 0).toString(16) + ':' + (h1 >>> 0).toString(16) + ':' + text.length;
  }

  // What a start reads: every stored value (the program loads them all in main()) and the
  // page's query (its test settings, another service).
  function storedDigest() {
    var keys = [];
    for (var i = 0; i < localStorage.length; i++) {
      var k = localStorage.key(i);
      if (k !== SNAPSHOT_KEY && k !== 'quorlani.probe') keys.push(k);
    }
    keys.sort();
    var text = location.search;
    for (var j = 0; j < keys.length; j++) text += '\u0000' + keys[j] + '\u0000' + localStorage.getItem(keys[j]);
    return hashText(text);
  }

  // The elements and attributes the program's renderer makes (browser.js), nothing else.
  var TAGS = { DIV: 1, SPAN: 1, BUTTON: 1, LABEL: 1, INPUT: 1 };
  var ATTRS = /^(class|hidden|role|type|style|disabled|placeholder|value|inputmode|pattern|autocomplete|spellcheck|(data|aria)-[\w-]+)$/;
  var IMAGE_DATA = /data:image\/(png|jpeg|webp|gif);base64,[\w+/=]*/gi;

  // A style may name pictures by a path of this site or as a picture's data; nothing else loads
  // (no address with a host, no scheme, no escapes that could spell one).
  function safeStyle(text) {
    return !/\/\/|\\|\b(javascript|vbscript|data|blob|file):|expression\(|@import/i.test(text.replace(IMAGE_DATA, ''));
  }

  // Drops what the program never makes, and hidden parts (never seen, only parsed).
  function clean(parent) {
    var el = parent.firstElementChild;
    while (el) {
      var next = el.nextElementSibling;
      if (!TAGS[el.tagName] || el.hasAttribute('hidden')) {
        el.remove();
      } else {
        for (var i = el.attributes.length - 1; i >= 0; i--) {
          var a = el.attributes[i];
          if (!ATTRS.test(a.name) || /^\s*javascript:/i.test(a.value) || (a.name === 'style' && !safeStyle(a.value)))
            el.removeAttribute(a.name);
        }
        clean(el);
      }
      el = next;
    }
    // Only elements and text (comments and the like go).
    for (var n = parent.firstChild; n; ) {
      var after = n.nextSibling;
      if (n.nodeType !== 1 && n.nodeType !== 3) parent.removeChild(n);
      n = after;
    }
  }

  // An element's place on the stage: from its root (by name) down, each element's name and rank
  // among its shown siblings of that name. The same on the copy and on the program's own screen.
  function nameOf(n) {
    return n.dataset && n.dataset.name !== undefined ? n.dataset.name : '';
  }
  function pathOf(el) {
    var parts = [];
    for (var n = el; n; n = n.parentElement) {
      if (!n.parentElement || n.parentElement.id === 'stage') {
        parts.unshift(nameOf(n));
        break;
      }
      var rank = 0;
      for (var s = n.previousElementSibling; s; s = s.previousElementSibling)
        if (!s.hidden && nameOf(s) === nameOf(n)) rank++;
      parts.unshift(nameOf(n) + '#' + rank);
    }
    return parts.join('/');
  }

  function findPath(stage, path) {
    var parts = path.split('/');
    var at = null;
    for (var c = stage.firstElementChild; c; c = c.nextElementSibling)
      if (!c.hidden && c.dataset.snapshot === undefined && nameOf(c) === parts[0]) at = c;
    for (var i = 1; at && i < parts.length; i++) {
      var cut = parts[i].lastIndexOf('#');
      var name = parts[i].slice(0, cut);
      var rank = Number(parts[i].slice(cut + 1));
      var next = null;
      for (var k = at.firstElementChild; k && !next; k = k.nextElementSibling)
        if (!k.hidden && nameOf(k) === name && rank-- === 0) next = k;
      at = next;
    }
    return at;
  }

  function readSnapshot() {
    try {
      var text = localStorage.getItem(SNAPSHOT_KEY);
      if (!text) return null;
      var kept = JSON.parse(text);
      if (!kept || kept.version !== FILES.version || typeof kept.markup !== 'string') return null;
      if (kept.digest !== storedDigest()) return null;
      if (kept.until !== null && !(Date.now() < kept.until)) return null; // it has changed by itself
      return kept;
    } catch (e) {
      return null;
    }
  }

  // Before the program runs: the copy, if there is one for this build and these stored values.
  function paintSnapshot() {
    try {
      paintKept();
    } catch (e) {
      // Nothing half painted: the start goes on as without a copy.
      if (snapshot)
        snapshot.roots.forEach(function (r) {
          r.remove();
        });
      snapshot = null;
      var stage = $('stage');
      if (stage) stage.removeEventListener('click', keepTap, true);
      root.classList.remove('is-snapshot');
    }
  }

  function paintKept() {
    var kept = readSnapshot();
    var stage = $('stage');
    if (!kept || !stage || stage.firstChild || failed) return;
    var template = document.createElement('template');
    template.innerHTML = kept.markup;
    var copy = template.content;
    clean(copy);
    var roots = [];
    for (var el = copy.firstElementChild; el; el = el.nextElementSibling) roots.push(el);
    if (!roots.length) return;
    copy.querySelectorAll('[data-id]').forEach(function (n) {
      delete n.dataset.id; // never the program's: its own handlers leave the copy alone
      delete n.dataset.press;
    });
    copy.querySelectorAll('input').forEach(function (n) {
      n.readOnly = true;
    });
    roots.forEach(function (r) {
      r.dataset.snapshot = '';
      r.setAttribute('aria-busy', 'true');
    });
    snapshot = { roots: roots, tap: null };
    stage.addEventListener('click', keepTap, true);
    stage.appendChild(copy);
    // A program that takes long to come (a phone that dropped its compiled code) is shown
    // coming rather than leaving the copy unanswering.
    clearTimeout(quickTimer);
    quickTimer = setTimeout(showLoading, 3000);
    root.classList.add('is-quick', 'is-snapshot');
    mark('quorlani-snapshot');
  }

  // A tap on a button of the copy: the first one is carried out when the program is up.
  function keepTap(ev) {
    if (!snapshot) return;
    var button = ev.target.closest && ev.target.closest('[data-snapshot] button');
    if (!button) return;
    ev.preventDefault();
    if (snapshot.tap === null) snapshot.tap = pathOf(button);
  }

  // The program's first frame is up (before it is painted): it takes the copy's place, running
  // animations carried over so that nothing starts again; then the kept tap, and a new copy.
  function takeOver() {
    var stage = $('stage');
    if (!stage) return;
    var tap = null;
    if (snapshot) {
      var times = new Map();
      var animated = !!stage.getAnimations;
      snapshot.roots.forEach(function (r) {
        if (animated)
          r.getAnimations({ subtree: true }).forEach(function (a) {
            var t = a.effect && a.effect.target;
            if (t) times.set(pathOf(t) + ' ' + a.animationName, a.currentTime);
          });
        r.remove();
      });
      stage.removeEventListener('click', keepTap, true);
      tap = snapshot.tap;
      snapshot = null;
      root.classList.remove('is-snapshot');
      if (animated)
        stage.getAnimations({ subtree: true }).forEach(function (a) {
          var t = a.effect && a.effect.target;
          if (!t) return;
          var key = pathOf(t) + ' ' + a.animationName;
          if (times.has(key)) {
            var at = times.get(key);
            if (at === null) a.finish();
            else a.currentTime = at;
          }
        });
    }
    if (tap) {
      var target = findPath(stage, tap);
      if (target && target.matches('[data-press]') && !target.disabled) target.click();
    }
    keepSnapshot(stage);
  }

  // Shown as the renderer has it (its `hidden`), which needs no layout in the first frame.
  function isShown(el) {
    return !el.closest('[hidden]');
  }

  // The panels shown (screens and pop-ups), by place.
  function panelsShown(stage) {
    var out = [];
    stage.querySelectorAll('.q-panel').forEach(function (p) {
      if (isShown(p)) out.push(pathOf(p));
    });
    return out;
  }

  var startPanels = []; // the panels of the start's first frame

  // Kept when the first frame is up; and again as the page goes away, if the next start opens on
  // the screen shown, as it is drawn now (new coins, say), without the pop-ups opened over it
  // since the start. Each time with the values stored as the program holds them then.
  function keepSnapshot(stage, again) {
    var markup, digest, next;
    var drop = []; // places of the pop-ups opened since the start
    try {
      if (storedElsewhere) return;
      // Only the screen the next start opens on, drawn as it is now (a copy kept before stays as
      // long as its digest holds).
      next = Module.quorlaniNextStart();
      var screen = next && stage.querySelector('.q-panel[data-name="' + CSS.escape(next.screen) + '"]');
      if (!screen || !isShown(screen)) return;
      if (again)
        stage.querySelectorAll('.q-panel').forEach(function (p) {
          if (p === screen || !isShown(p)) return;
          var at = pathOf(p);
          if (startPanels.indexOf(at) < 0 || p.classList.contains('is-leaving')) drop.push(at);
        });
      stage.querySelectorAll('input').forEach(function (n) {
        n.setAttribute('value', n.value);
      });
      markup = stage.innerHTML;
      // The values it is drawn from, stored as the program holds them (a start writes some of
      // its own a while after its first frame).
      Module.quorlaniSaveStored();
      digest = storedDigest();
    } catch (e) {
      return;
    }
    var write = function () {
      try {
        var template = document.createElement('template');
        template.innerHTML = markup;
        drop
          .map(function (p) {
            return findPath(template.content, p);
          })
          .forEach(function (el) {
            if (el) el.remove();
          });
        clean(template.content);
        // A start draws no animation played later, nor a panel on its way out.
        if (again)
          template.content.querySelectorAll('[class*="anim-"], .is-leaving').forEach(function (n) {
            n.className = n.className.replace(/(^|\s)(anim-\S+|is-leaving)(?=\s|$)/g, '');
          });
        var text = JSON.stringify({
          version: FILES.version,
          digest: digest,
          until: typeof next.until === 'number' ? next.until : null,
          markup: template.innerHTML,
        });
        if (template.innerHTML.length > SNAPSHOT_LIMIT) localStorage.removeItem(SNAPSHOT_KEY);
        else if (localStorage.getItem(SNAPSHOT_KEY) !== text) localStorage.setItem(SNAPSHOT_KEY, text);
      } catch (e) {
        try {
          localStorage.removeItem(SNAPSHOT_KEY); // full: no copy rather than an old one
        } catch (e2) {}
      }
    };
    // The first frame's copy is trimmed and written out of that frame's way; the last one at once.
    if (again) write();
    else (window.requestIdleCallback || setTimeout)(write);
  }
  window.addEventListener('quorlani-running', takeOver);
  window.addEventListener('quorlani-running', function () {
    var stage = $('stage');
    if (!stage) return;
    startPanels = panelsShown(stage); // the copy is gone
    // After the program's own listeners (browser.js), which write what it holds.
    var leaving = function () {
      keepSnapshot(stage, true);
    };
    document.addEventListener('visibilitychange', function () {
      if (document.hidden) leaving();
    });
    window.addEventListener('pagehide', leaving);
  });
  withPage(paintSnapshot);

  withPage(function () {
    $('boot-retry').addEventListener('click', function () {
      location.reload();
    });
    $('storage-notice-ok').addEventListener('click', function () {
      $('storage-notice').hidden = true;
    });
    $('closed-again').addEventListener('click', function () {
      location.reload();
    });
    $('update-notice-ok').addEventListener('click', function () {
      $('update-notice').hidden = true;
    });

    // A slow line is not an error: say that it is still coming.
    setTimeout(function () {
      if (!failed && !document.body.classList.contains('is-running'))
        $('boot-message').textContent = 'Still loading… this takes longer on a slow connection.';
    }, 8000);

    try {
      if (sessionStorage.getItem('quorlani.updated')) {
        sessionStorage.removeItem('quorlani.updated');
        $('update-notice').hidden = false;
      }
    } catch (e) {}
    // Not needed before the game runs.
    window.addEventListener('quorlani-running', function () {
      if (navigator.storage && navigator.storage.persist && window.isSecureContext) {
        navigator.storage.persist().catch(function () {});
      }
    });
  });
})();

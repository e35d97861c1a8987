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
  var FILES = { js: '@QUORLANI_FILE_JS@', wasm: '@QUORLANI_FILE_WASM@', sounds: '@QUORLANI_FILE_SOUNDS@' };
  window.quorlaniFiles = FILES;
  var failed = false;
  var running = false; // the game has drawn its first frame

  // A start from the offline copy takes a moment: the loading screen then stays out of the page
  // (no layout, no paint on a slow phone's busy start) unless the start takes longer than that,
  // fails or updates.
  var root = document.documentElement;
  function showLoading() {
    root.classList.remove('is-quick');
  }
  if (window.navigator.serviceWorker && navigator.serviceWorker.controller) {
    root.classList.add('is-quick');
    setTimeout(showLoading, 1000);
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

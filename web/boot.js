// Starts the game: loads quorlani.js (which loads quorlani.wasm) while the loading screen shows,
// turns a failed download or start into a clear message with a retry, and registers the service
// worker that keeps the files for the next visit.
(function () {
  'use strict';
  var failed = false;

  function $(id) {
    return document.getElementById(id);
  }

  function fail(reason) {
    if (failed) return;
    failed = true;
    document.body.classList.add('is-failed');
    $('boot').hidden = false;
    $('boot-message').hidden = true;
    $('boot-reason').textContent = reason;
    $('boot-error').hidden = false;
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
  };

  $('boot-retry').addEventListener('click', function () {
    location.reload();
  });
  $('storage-notice-ok').addEventListener('click', function () {
    $('storage-notice').hidden = true;
  });
  $('closed-again').addEventListener('click', function () {
    location.reload();
  });

  // A slow line is not an error: say that it is still coming.
  setTimeout(function () {
    if (!failed && !document.body.classList.contains('is-running'))
      $('boot-message').textContent = 'Still loading… this takes longer on a slow connection.';
  }, 8000);

  var script = document.createElement('script');
  script.src = 'quorlani.js';
  script.async = true;
  script.onerror = function () {
    fail('Its files could not be downloaded. Check the connection and try again.');
  };
  document.body.appendChild(script);

  // Service workers exist only in secure contexts (localhost, HTTPS); on plain HTTP over a local
  // network the game runs without one.
  if ('serviceWorker' in navigator && window.isSecureContext) {
    window.addEventListener('load', function () {
      navigator.serviceWorker.register('sw.js').catch(function (e) {
        console.info('No offline copy: ' + e);
      });
    });
  }
  if (navigator.storage && navigator.storage.persist && window.isSecureContext) {
    navigator.storage.persist().catch(function () {});
  }
})();

// The browser side of the web platform, included in quorlani.js ahead of the program. The C++
// calls these functions through emscripten::val (see Browser.hpp); page events go back to the
// device through the Module.quorlani* functions that Page.cpp binds. Every function here catches
// what the browser throws: storage that refuses, audio that cannot start, a wake lock denied.
// The program may be ready before the page's elements are (boot.js asks for it from the page's
// head): main() waits for them.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  if (typeof document === 'undefined' || document.readyState !== 'loading') return;
  addRunDependency('quorlani-page');
  document.addEventListener('DOMContentLoaded', function () {
    removeRunDependency('quorlani-page');
  }, { once: true });
});

var quorlaniWeb = (function () {
  'use strict';
  if (typeof performance !== 'undefined' && performance.mark) performance.mark('quorlani-program');

  // ---------------------------------------------------------------- storage
  var storage = {
    available: function () {
      try {
        var probe = 'quorlani.probe';
        localStorage.setItem(probe, '1');
        localStorage.removeItem(probe);
        return true;
      } catch (e) {
        return false;
      }
    },
    keys: function () {
      var out = [];
      try {
        for (var i = 0; i < localStorage.length; i++) out.push(localStorage.key(i));
      } catch (e) {}
      return out;
    },
    get: function (key) {
      try {
        return localStorage.getItem(key);
      } catch (e) {
        return null;
      }
    },
    set: function (key, value) {
      try {
        localStorage.setItem(key, value);
        return true;
      } catch (e) {
        return false;
      }
    },
    remove: function (key) {
      try {
        localStorage.removeItem(key);
        return true;
      } catch (e) {
        return false;
      }
    },
  };

  // ---------------------------------------------------------------- DOM
  // Element kinds, in the order of ElementKind.
  var KIND = ['panel', 'container', 'label', 'button', 'switch', 'field', 'image', 'progress'];
  var nodes = new Map(); // element id -> DOM node
  var leaving = new WeakMap(); // node -> its pending hide

  function make(tag, cls) {
    var n = document.createElement(tag);
    if (cls) n.className = cls;
    return n;
  }

  // "GuestName" -> "Guest name": the hint a text field shows while empty.
  function words(name) {
    var s = String(name).replace(/[_-]+/g, ' ').replace(/([a-z0-9])([A-Z])/g, '$1 $2').trim();
    return s.charAt(0).toUpperCase() + s.slice(1).toLowerCase();
  }

  function classesOf(node) {
    var base = 'q-' + node.qKind;
    return node.qStyle ? base + ' ' + node.qStyle : base;
  }

  // The class list is computed whole from the node's state, so no change can drop another's class.
  function applyClasses(node) {
    var cls = classesOf(node);
    if (node.qRoot) cls += ' ' + node.qRoot;
    if (node.qSprite) cls += ' ' + node.qSprite;
    if (node.qHasColor) cls += ' has-color';
    if (node.qAnim) cls += ' ' + node.qAnim;
    if (node.qDisabled) cls += ' is-disabled';
    if (node.qOn) cls += ' is-on';
    if (leaving.has(node)) cls += ' is-leaving';
    if (node.className !== cls) node.className = cls;
  }

  // Panels animate out before they are hidden (when their style has a leave animation and they
  // are on screen); everything else hides at once.
  function animatesOut(node) {
    return (
      node.qKind === 'panel' &&
      !document.hidden &&
      node.getClientRects().length > 0 &&
      !matchMedia('(prefers-reduced-motion: reduce)').matches
    );
  }

  // A field's style words that reach its input: "numeric" brings up the phone's number keyboard.
  function fieldStyle(node) {
    var words = ' ' + node.qStyle + ' ';
    if (words.indexOf(' numeric ') >= 0) {
      node.qInput.inputMode = 'numeric';
      node.qInput.pattern = '[0-9]*';
    } else {
      node.qInput.removeAttribute('inputmode');
      node.qInput.removeAttribute('pattern');
    }
  }

  // A field styled "autofocus" takes the focus when it comes into view, so a player can type at once.
  function focusIn(node) {
    var field = node.matches && node.matches('.autofocus') ? node : node.querySelector && node.querySelector('.q-field.autofocus');
    if (!field || !field.qInput || field.qInput.disabled) return;
    requestAnimationFrame(function () {
      if (field.getClientRects().length && document.activeElement !== field.qInput) {
        try {
          field.qInput.focus({ preventScroll: false });
        } catch (e) {}
      }
    });
  }

  var dom = {
    mount: function (id, slot) {
      var stage = document.getElementById('stage');
      var node = nodes.get(id);
      if (!stage || !node) return;
      node.qRoot = slot === 0 ? 'q-scene-root' : 'q-kept-root';
      applyClasses(node);
      if (slot === 0) stage.insertBefore(node, stage.firstChild);
      else stage.appendChild(node);
    },

    create: function (id, kind) {
      var k = KIND[kind] || 'container';
      var node;
      if (k === 'button') {
        node = make('button');
        node.type = 'button';
        node.qText = node.appendChild(make('span', 'q-text'));
      } else if (k === 'switch') {
        node = make('button');
        node.type = 'button';
        node.setAttribute('role', 'switch');
        node.setAttribute('aria-checked', 'false');
        node.appendChild(make('span', 'q-track')).appendChild(make('span', 'q-thumb'));
        node.qText = node.appendChild(make('span', 'q-text'));
      } else if (k === 'field') {
        node = make('label');
        node.qInput = node.appendChild(make('input'));
        node.qInput.type = 'text';
        node.qInput.autocomplete = 'off';
        node.qInput.spellcheck = false;
      } else if (k === 'progress') {
        node = make('div');
        node.setAttribute('role', 'progressbar');
        node.qFill = node.appendChild(make('div', 'q-fill'));
        node.style.setProperty('--q-value', '0');
      } else if (k === 'label') {
        node = make('div');
        node.qText = node.appendChild(make('span', 'q-text'));
      } else {
        node = make('div');
        if (k === 'image') node.setAttribute('role', 'img');
      }
      node.qKind = k;
      node.qStyle = '';
      node.qFixed = node.childNodes.length; // parts of our own that come before the children
      node.dataset.id = String(id);
      if (k === 'button' || k === 'switch') node.dataset.press = '';
      applyClasses(node);
      nodes.set(id, node);
    },

    destroy: function (id) {
      var node = nodes.get(id);
      if (!node) return;
      nodes.delete(id);
      node.remove();
    },

    setName: function (id, name) {
      var node = nodes.get(id);
      if (!node) return;
      node.dataset.name = name;
      if (node.qInput) {
        node.qInput.placeholder = words(name);
        node.qInput.setAttribute('aria-label', words(name));
      } else if (node.qKind === 'image' || node.qKind === 'progress') {
        node.setAttribute('aria-label', words(name));
      }
    },

    setTag: function (id, tag) {
      var node = nodes.get(id);
      if (!node) return;
      if (tag) node.dataset.tag = tag;
      else delete node.dataset.tag;
    },

    setStyle: function (id, style) {
      var node = nodes.get(id);
      if (!node) return;
      node.qStyle = String(style).trim().replace(/\s+/g, ' ');
      if (node.qInput) fieldStyle(node);
      // "live": a screen reader says each new text of the element as it comes.
      if ((' ' + node.qStyle + ' ').indexOf(' live ') >= 0) {
        node.setAttribute('role', 'status');
        node.setAttribute('aria-live', 'polite');
        node.setAttribute('aria-atomic', 'true');
      }
      applyClasses(node);
    },

    setShown: function (id, shown) {
      var node = nodes.get(id);
      if (!node) return;
      var pending = leaving.get(node);
      if (shown) {
        if (pending) {
          node.removeEventListener('animationend', pending);
          node.removeEventListener('animationcancel', pending);
          leaving.delete(node);
        }
        // Shown again, an element starts from its plain state, as a phone's engine resets the
        // animator of an object that comes back: a "Hide" played before does not keep it away.
        if (node.hidden) node.qAnim = '';
        var was = node.hidden;
        node.hidden = false;
        applyClasses(node);
        if (was) focusIn(node);
        return;
      }
      if (pending || node.hidden) return;
      if (!animatesOut(node)) {
        node.hidden = true;
        return;
      }
      var before = getComputedStyle(node).animationName;
      var done = function (ev) {
        if (ev && ev.target !== node) return;
        node.removeEventListener('animationend', done);
        node.removeEventListener('animationcancel', done);
        if (leaving.get(node) !== done) return;
        leaving.delete(node);
        node.hidden = true;
        applyClasses(node);
      };
      leaving.set(node, done);
      node.addEventListener('animationend', done);
      node.addEventListener('animationcancel', done);
      applyClasses(node);
      // Only a leave animation of its own holds the panel up.
      var after = getComputedStyle(node).animationName;
      if (after === 'none' || after === before) done();
    },

    setEnabled: function (id, enabled) {
      var node = nodes.get(id);
      if (!node) return;
      node.qDisabled = !enabled;
      if (node.qKind === 'button' || node.qKind === 'switch') node.disabled = !enabled;
      else if (node.qInput) node.qInput.disabled = !enabled;
      else if (enabled) node.removeAttribute('aria-disabled');
      else node.setAttribute('aria-disabled', 'true');
      applyClasses(node);
    },

    setText: function (id, text) {
      var node = nodes.get(id);
      if (!node) return;
      if (node.qText) node.qText.textContent = text;
      else if (node.qInput) {
        if (node.qInput.value !== text) node.qInput.value = text;
      } else if (node.qKind === 'progress') node.setAttribute('aria-valuetext', text);
    },

    setOn: function (id, on) {
      var node = nodes.get(id);
      if (!node) return;
      node.qOn = on;
      if (node.qKind === 'switch') node.setAttribute('aria-checked', on ? 'true' : 'false');
      applyClasses(node);
    },

    setValue: function (id, value, min, max) {
      var node = nodes.get(id);
      if (!node || node.qKind !== 'progress') return;
      var f = max > min ? (value - min) / (max - min) : 0;
      node.style.setProperty('--q-value', String(Math.max(0, Math.min(1, f))));
      node.setAttribute('aria-valuemin', String(min));
      node.setAttribute('aria-valuemax', String(max));
      node.setAttribute('aria-valuenow', String(value));
    },

    // A sprite is a picture: a path or address is drawn from that file; a plain name is a class
    // "sprite-<name>" that the stylesheet draws.
    setSprite: function (id, sprite) {
      var node = nodes.get(id);
      if (!node) return;
      node.qSprite = '';
      node.style.removeProperty('--q-sprite');
      if (/[./:]/.test(sprite)) {
        node.style.setProperty('--q-sprite', 'url("' + sprite.replace(/["\\]/g, '') + '")');
        node.qSprite = 'has-sprite';
      } else if (sprite) {
        node.qSprite = 'sprite-' + sprite.replace(/[^A-Za-z0-9_-]/g, '-');
      }
      applyClasses(node);
    },

    // White is an element's own colour: the stylesheet decides. Any other colour is the text
    // colour of a label and the fill (or, over a picture, its tint) of everything else.
    setColor: function (id, r, g, b, a, isDefault) {
      var node = nodes.get(id);
      if (!node) return;
      node.qHasColor = !isDefault;
      if (isDefault) node.style.removeProperty('--q-color');
      else {
        var c = 'rgba(' + Math.round(r * 255) + ',' + Math.round(g * 255) + ',' + Math.round(b * 255) + ',' + a + ')';
        node.style.setProperty('--q-color', c);
      }
      applyClasses(node);
    },

    // Positions are CSS pixels with y up and rotations counter-clockwise, as the game counts them.
    // They use the individual translate/rotate/scale properties, so that animations on transform
    // compose with them.
    setPlacement: function (id, x, y, sx, sy, rot) {
      var node = nodes.get(id);
      if (!node) return;
      var s = node.style;
      if (x || y) s.translate = x + 'px ' + -y + 'px';
      else s.removeProperty('translate');
      if (rot) s.rotate = -rot + 'deg';
      else s.removeProperty('rotate');
      if (sx !== 1 || sy !== 1) s.scale = sx + ' ' + sy;
      else s.removeProperty('scale');
    },

    // A named animation is the class "anim-<name>"; playing it again restarts it.
    play: function (id, name) {
      var node = nodes.get(id);
      if (!node) return;
      node.qAnim = '';
      applyClasses(node);
      if (!name) return;
      void node.offsetWidth; // restart: the class must be seen off before it comes back
      node.qAnim = 'anim-' + String(name).replace(/[^A-Za-z0-9_-]/g, '-');
      applyClasses(node);
    },

    // <body data-drawing-ahead> while hidden screens are still being drawn, a little a frame.
    drawingAhead: function (left) {
      if (left) document.body.dataset.drawingAhead = '';
      else delete document.body.dataset.drawingAhead;
    },

    // Puts the children of a node in the order given; those not listed are taken out. A shown
    // child that joins a node on the page has just been drawn for its first showing: it takes
    // the focus as a panel shown again would.
    setChildren: function (id, ids) {
      var node = nodes.get(id);
      if (!node) return;
      var at = node.qFixed;
      var onPage = node.isConnected;
      for (var i = 0; i < ids.length; i++) {
        var child = nodes.get(ids[i]);
        if (!child) continue;
        var current = node.childNodes[at] || null;
        if (current !== child) {
          var joins = onPage && !child.parentNode;
          node.insertBefore(child, current);
          if (joins && !child.hidden) focusIn(child);
        }
        at++;
      }
      while (node.childNodes.length > at) node.removeChild(node.lastChild);
    },
  };

  // ---------------------------------------------------------------- audio
  var audioCtx = null;
  var shipped = null; // Promise of the Map clip -> file of the clips the build shipped, in the format chosen
  var files = new Map(); // clip -> Promise<ArrayBuffer|null>
  var decoded = new Map(); // clip -> Promise<AudioBuffer|null>
  var sources = new Map(); // source -> {gain, volume, main: {clip, loop, node, token}}
  var nextToken = 1;

  // Each clip ships as Opus (smaller) and MP3 (which every phone's browser decodes).
  function clipFormat() {
    try {
      var probe = document.createElement('audio');
      if (probe.canPlayType && probe.canPlayType('audio/ogg; codecs="opus"')) return 'opus';
    } catch (e) {}
    return 'mp3';
  }

  // The list is {"numbers/42": {"opus": "numbers/42.<hash>.opus", "mp3": "…"}, …}, under the
  // name boot.js was given by the build.
  function shippedClips() {
    if (!shipped) {
      var list = (window.quorlaniFiles && window.quorlaniFiles.sounds) || 'sounds/index.json';
      var base = list.replace(/[^/]*$/, '');
      shipped = fetch(list)
        .then(function (r) {
          return r.ok ? r.json() : {};
        })
        .then(function (index) {
          var format = clipFormat();
          var clips = new Map();
          if (index && typeof index === 'object')
            Object.keys(index).forEach(function (clip) {
              var file = index[clip] && (index[clip][format] || index[clip].mp3 || index[clip].opus);
              if (typeof file === 'string') clips.set(clip, base + file);
            });
          return clips;
        })
        .catch(function () {
          return new Map();
        });
    }
    return shipped;
  }

  function fileOf(clip) {
    if (!files.has(clip)) {
      files.set(
        clip,
        shippedClips().then(function (clips) {
          if (!clips.has(clip)) return null;
          return fetch(clips.get(clip))
            .then(function (r) {
              return r.ok ? r.arrayBuffer() : null;
            })
            .catch(function () {
              return null;
            });
        })
      );
    }
    return files.get(clip);
  }

  function bufferOf(clip) {
    if (!decoded.has(clip)) {
      decoded.set(
        clip,
        fileOf(clip).then(function (bytes) {
          if (!bytes || !audioCtx) return null;
          return audioCtx.decodeAudioData(bytes.slice(0)).catch(function () {
            return null;
          });
        })
      );
    }
    return decoded.get(clip);
  }

  function sourceOf(id) {
    var s = sources.get(id);
    if (!s) {
      s = { gain: null, volume: 1, main: null };
      sources.set(id, s);
    }
    if (audioCtx && !s.gain) {
      s.gain = audioCtx.createGain();
      s.gain.gain.value = s.volume;
      s.gain.connect(audioCtx.destination);
    }
    return s;
  }

  function startMain(s) {
    var main = s.main;
    if (!main || !audioCtx || main.node) return;
    var token = main.token;
    bufferOf(main.clip).then(function (buffer) {
      if (s.main !== main || main.token !== token || main.node) return;
      if (!buffer) {
        if (!main.loop) s.main = null; // a clip that is not there has played at once
        return;
      }
      var node = audioCtx.createBufferSource();
      node.buffer = buffer;
      node.loop = main.loop;
      node.connect(s.gain);
      node.onended = function () {
        if (s.main === main) s.main = null;
      };
      main.node = node;
      node.start();
    });
  }

  function stopMain(s) {
    if (s.main && s.main.node) {
      s.main.node.onended = null;
      try {
        s.main.node.stop();
      } catch (e) {}
    }
    s.main = null;
  }

  function unlockAudio() {
    if (audioCtx) {
      if (audioCtx.state === 'suspended' && !document.hidden) audioCtx.resume().catch(function () {});
      return;
    }
    var Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return;
    try {
      audioCtx = new Ctx();
    } catch (e) {
      return;
    }
    decoded.clear();
    sources.forEach(function (s) {
      if (!s.gain) {
        s.gain = audioCtx.createGain();
        s.gain.gain.value = s.volume;
        s.gain.connect(audioCtx.destination);
      }
      if (s.main && s.main.loop) startMain(s); // music asked for before the first tap
      else s.main = null;
    });
  }

  var audio = {
    play: function (id, clip, volume, loop) {
      var s = sourceOf(id);
      stopMain(s);
      s.volume = volume;
      if (s.gain) s.gain.gain.value = volume;
      if (!clip) return;
      // Before the first gesture only music waits for it; a short sound then is just missed.
      if (!audioCtx && !loop) return;
      s.main = { clip: clip, loop: loop, node: null, token: nextToken++ };
      fileOf(clip);
      startMain(s);
    },
    oneShot: function (id, clip, volume) {
      if (!audioCtx || !clip || document.hidden) return;
      bufferOf(clip).then(function (buffer) {
        if (!buffer) return;
        var node = audioCtx.createBufferSource();
        var gain = audioCtx.createGain();
        gain.gain.value = volume;
        node.buffer = buffer;
        node.connect(gain);
        gain.connect(audioCtx.destination);
        node.start();
      });
    },
    stop: function (id) {
      var s = sources.get(id);
      if (s) stopMain(s);
    },
    setVolume: function (id, volume) {
      var s = sourceOf(id);
      s.volume = volume;
      if (s.gain) s.gain.gain.value = volume;
    },
    isPlaying: function (id) {
      var s = sources.get(id);
      return !!(s && s.main);
    },
    // The gain a source sounds at now (null before it is used): for the browser tests.
    gainOf: function (id) {
      var s = sources.get(id);
      if (!s) return null;
      return s.gain ? s.gain.gain.value : s.volume;
    },
    // 'none', 'loading' (asked for, not sounding yet) or 'playing': for the browser tests.
    stateOf: function (id) {
      var s = sources.get(id);
      return !s || !s.main ? 'none' : s.main.node ? 'playing' : 'loading';
    },
  };

  // ---------------------------------------------------------------- host
  var wakeWanted = false;
  var wakeLock = null;

  function requestWakeLock() {
    if (!wakeWanted || wakeLock || document.hidden || !navigator.wakeLock) return;
    navigator.wakeLock
      .request('screen')
      .then(function (lock) {
        wakeLock = lock;
        lock.addEventListener('release', function () {
          if (wakeLock === lock) wakeLock = null;
        });
        if (!wakeWanted) lock.release().catch(function () {});
      })
      .catch(function () {});
  }

  var host = {
    keepAwake: function (on) {
      wakeWanted = on;
      document.body.dataset.keepAwake = on ? 'true' : 'false';
      if (on) requestWakeLock();
      else if (wakeLock) {
        var lock = wakeLock;
        wakeLock = null;
        lock.release().catch(function () {});
      }
    },
    // The page without its query (test settings, another service) or fragment: what a friend opens.
    appAddress: function () {
      try {
        return /^https?:$/.test(location.protocol) ? location.origin + location.pathname : '';
      } catch (e) {
        return '';
      }
    },
    openUrl: function (url) {
      try {
        window.open(url, '_blank', 'noopener,noreferrer');
      } catch (e) {}
    },
  };

  // ---------------------------------------------------------------- page
  var KEY_BACK = 0,
    KEY_PAGE_UP = 1,
    KEY_P = 2;
  var paused = false;

  function keyOf(ev) {
    if (ev.key === 'Escape' || ev.key === 'GoBack' || ev.key === 'BrowserBack') return KEY_BACK;
    if (ev.key === 'PageUp') return KEY_PAGE_UP;
    if (ev.key === 'p' || ev.key === 'P') {
      var t = ev.target;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.isContentEditable)) return -1;
      return KEY_P;
    }
    return -1;
  }

  function idOf(node) {
    var el = node && node.closest ? node.closest('[data-id]') : null;
    return el ? Number(el.dataset.id) : 0;
  }

  function setPaused(p) {
    if (paused === p) return;
    paused = p;
    if (audioCtx) {
      if (p) audioCtx.suspend().catch(function () {});
      else audioCtx.resume().catch(function () {});
    }
    Module.quorlaniPause(p);
    if (!p) requestWakeLock();
  }

  function guardHistory() {
    // Back is the game's back key: keep an entry of our own in front of the page's.
    history.pushState({ quorlani: 'guard' }, '');
  }

  var page = {
    param: function (name) {
      try {
        return new URLSearchParams(location.search).get(name);
      } catch (e) {
        return null;
      }
    },

    randomSeed: function () {
      try {
        return crypto.getRandomValues(new Uint32Array(1))[0];
      } catch (e) {
        return (Date.now() ^ (Math.random() * 0x100000000)) >>> 0;
      }
    },

    connect: function (timeScale) {
      document.body.dataset.timescale = String(timeScale);
      var stage = document.getElementById('stage');
      stage.addEventListener('click', function (ev) {
        var target = ev.target.closest && ev.target.closest('[data-press]');
        if (!target || target.disabled) return;
        Module.quorlaniPress(Number(target.dataset.id));
      });
      stage.addEventListener('input', function (ev) {
        if (ev.target.tagName !== 'INPUT') return;
        Module.quorlaniText(idOf(ev.target), ev.target.value, false);
      });
      stage.addEventListener('focusout', function (ev) {
        if (ev.target.tagName !== 'INPUT') return;
        Module.quorlaniText(idOf(ev.target), ev.target.value, true);
      });
      stage.addEventListener('keydown', function (ev) {
        if (ev.target.tagName === 'INPUT' && ev.key === 'Enter') {
          ev.preventDefault();
          var field = ev.target.closest('.q-field');
          ev.target.blur(); // ends the edit (focusout) and closes the phone's keyboard
          // A field styled "submit" presses the first shown primary button of its card or panel,
          // as a form's default button.
          if (field && field.classList.contains('submit')) {
            var box = field.closest('.card, .q-panel');
            var buttons = box ? box.querySelectorAll('.q-button.primary') : [];
            for (var i = 0; i < buttons.length; i++) {
              if (buttons[i].disabled || !buttons[i].getClientRects().length) continue;
              Module.quorlaniPress(Number(buttons[i].dataset.id));
              break;
            }
          }
        }
      });

      var gesture = function () {
        unlockAudio();
      };
      ['pointerdown', 'pointerup', 'touchend', 'click', 'keydown'].forEach(function (type) {
        window.addEventListener(type, gesture, { capture: true, passive: true });
      });

      window.addEventListener('keydown', function (ev) {
        var k = keyOf(ev);
        if (k < 0) return;
        if (k !== KEY_P) ev.preventDefault();
        if (!ev.repeat) Module.quorlaniKey(k, true);
      });
      window.addEventListener('keyup', function (ev) {
        var k = keyOf(ev);
        if (k >= 0) Module.quorlaniKey(k, false);
      });

      if (!history.state || history.state.quorlani !== 'guard') {
        history.replaceState({ quorlani: 'base' }, '');
        guardHistory();
      }
      window.addEventListener('popstate', function () {
        Module.quorlaniBack();
        guardHistory();
      });

      document.addEventListener('visibilitychange', function () {
        setPaused(document.hidden);
      });
      window.addEventListener('pagehide', function () {
        setPaused(true);
      });
      window.addEventListener('pageshow', function (ev) {
        if (ev.persisted && !document.hidden) setPaused(false);
      });
    },

    // The first frame's work begins.
    firstFrameBegins: function () {
      if (performance.mark) performance.mark('quorlani-frame-start');
    },

    frameDone: function (count) {
      document.body.dataset.frames = String(count);
      if (count === 1) {
        if (performance.mark) performance.mark('quorlani-first-frame');
        document.body.classList.add('is-running');
        var boot = document.getElementById('boot');
        if (boot) boot.hidden = true;
        window.dispatchEvent(new Event('quorlani-running'));
      }
    },

    storageNotice: function () {
      var notice = document.getElementById('storage-notice');
      if (!notice || notice.dataset.shown) return;
      notice.dataset.shown = 'true';
      notice.hidden = false;
    },

    showClosed: function () {
      host.keepAwake(false);
      if (audioCtx) audioCtx.close().catch(function () {});
      document.body.classList.remove('is-running');
      document.body.classList.add('is-closed');
      var stage = document.getElementById('stage');
      if (stage) stage.replaceChildren();
      var closed = document.getElementById('closed');
      if (closed) closed.hidden = false;
      try {
        window.close(); // works only for a window a script opened; the closing page stays otherwise
      } catch (e) {}
    },
  };

  // ---------------------------------------------------------------- the room service
  // Until the game's connection has opened once on this page, a failure to reach the service (of
  // that connection, or of the check made when the page starts) covers the page with "cannot
  // reach the game server" and a retry. Once it has opened, a lost connection is the game's own
  // to show (the menu's and the match's disconnect panels). <body data-service> tells the state.
  var svc = {
    url: '',
    opened: false, // the game's connection opened once on this page
    link: 'idle', // the game's connection: idle, connecting, open, failed (before opening), lost
    check: 'none', // the check: none, running, ok, failed
    retrying: false,
    checkRun: 0,
  };
  var CHECK_DEADLINE_MS = 8000;
  var OFFLINE_TEXTS = ['No connection', 'This phone is offline. Rooms and matches are played through the game server: connect to the internet, then try again.'];

  // ws://host:port/path/ws -> http://host:port/path/healthz: what the service answers cheaply.
  function healthUrl(url) {
    var u = new URL(url, location.href);
    u.protocol = u.protocol === 'wss:' ? 'https:' : u.protocol === 'ws:' ? 'http:' : u.protocol;
    u.pathname = u.pathname.replace(/\/ws\/?$/, '') + '/healthz';
    u.search = '';
    u.hash = '';
    return u;
  }

  function runCheck() {
    var run = ++svc.checkRun;
    svc.check = 'running';
    showService();
    var target;
    try {
      target = healthUrl(svc.url);
    } catch (e) {
      svc.check = 'failed';
      return showService();
    }
    var sameOrigin = target.origin === location.origin;
    var abort = typeof AbortController === 'function' ? new AbortController() : null;
    var timer = setTimeout(function () {
      if (abort) abort.abort();
    }, CHECK_DEADLINE_MS);
    // Another origin answers opaquely; that it answered at all is what counts.
    fetch(target.href, { cache: 'no-store', mode: sameOrigin ? 'same-origin' : 'no-cors', signal: abort && abort.signal })
      .then(function (r) {
        return r.ok || r.type === 'opaque';
      })
      .catch(function () {
        return false;
      })
      .then(function (ok) {
        clearTimeout(timer);
        if (run !== svc.checkRun) return;
        svc.check = ok ? 'ok' : 'failed';
        showService();
      });
  }

  function showService() {
    var unreachable = !svc.opened && (svc.check === 'failed' || svc.link === 'failed');
    var busy = svc.check === 'running' || svc.link === 'connecting';
    if (!busy) svc.retrying = false;
    var state =
      svc.link === 'open'
        ? 'connected'
        : unreachable && !svc.retrying
        ? 'unreachable'
        : svc.retrying || busy
        ? 'checking'
        : svc.link === 'lost'
        ? 'lost'
        : svc.check === 'ok'
        ? 'reachable'
        : 'unknown';
    document.body.dataset.service = state;
    var panel = document.getElementById('service-down');
    if (!panel) return;
    var shown = !svc.opened && (unreachable || svc.retrying);
    if (panel.hidden === shown) panel.hidden = !shown;
    // Without any network (an installed game opened offline) the panel says so.
    var offline = navigator.onLine === false;
    panel.classList.toggle('is-offline', offline);
    document.body.dataset.online = offline ? 'false' : 'true';
    var title = document.getElementById('service-down-title');
    var reason = document.getElementById('service-down-reason');
    if (title && reason) {
      if (!svc.texts) svc.texts = [title.textContent, reason.textContent];
      var texts = offline ? OFFLINE_TEXTS : svc.texts;
      if (title.textContent !== texts[0]) title.textContent = texts[0];
      if (reason.textContent !== texts[1]) reason.textContent = texts[1];
    }
    var retry = document.getElementById('service-retry');
    if (retry) {
      retry.disabled = svc.retrying;
      retry.textContent = svc.retrying ? 'Trying again…' : 'Retry';
    }
    panel.classList.toggle('is-trying', svc.retrying);
  }

  var service = {
    watch: function (url) {
      svc.url = url;
      var address = document.getElementById('service-address');
      if (address) {
        try {
          address.textContent = healthUrl(url).host;
        } catch (e) {
          address.textContent = url;
        }
      }
      window.addEventListener('offline', showService);
      // Back online: try again at once, as the Retry button would.
      window.addEventListener('online', function () {
        var panel = document.getElementById('service-down');
        if (panel && !panel.hidden && retry && !svc.retrying) retry.click();
        else showService();
      });
      var retry = document.getElementById('service-retry');
      if (retry)
        retry.addEventListener('click', function () {
          if (svc.retrying) return;
          svc.retrying = true;
          runCheck();
          // The game tries again too, if it had tried and failed (C++: RetryService, next frame).
          if (svc.link === 'failed') {
            svc.link = 'connecting';
            Module.quorlaniRetryService();
          }
          showService();
        });
      runCheck();
    },
    // From the game's connection (WebSocketTransport).
    connecting: function () {
      svc.link = 'connecting';
      showService();
    },
    opened: function () {
      svc.opened = true;
      svc.link = 'open';
      showService();
    },
    closed: function (wasOpen) {
      svc.link = wasOpen ? 'lost' : 'failed';
      showService();
    },
    idle: function () {
      svc.link = svc.link === 'open' ? 'lost' : 'idle';
      showService();
    },
  };

  // ---------------------------------------------------------------- this tab's own values
  // sessionStorage: kept across reloads of this tab, never shared with another tab.
  var session = {
    get: function (key) {
      try {
        return sessionStorage.getItem(key);
      } catch (e) {
        return null;
      }
    },
    set: function (key, value) {
      try {
        sessionStorage.setItem(key, value);
        return true;
      } catch (e) {
        return false;
      }
    },
  };

  return { storage: storage, session: session, dom: dom, audio: audio, host: host, page: page, service: service };
})();

/*
 * Builds the script text that gives a page its bridge to the host: Qt's channel library, the
 * bootstrap function and the call that starts it. In the page, invoke stores a promise under a
 * fresh id and send passes the call on, or queues it while there is no link or the page is asleep.
 * connect waits for the transport, subscribes to message before it calls hello, so nothing sent
 * meanwhile is missed, and sets link before wake and flush, which need it to empty the queue.
 * Answers come back through onMessage to handle, which finds the promise or callback by id.
 */
#include "page_script.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace host {
namespace {

// Host → page messages (a JSON array of them on the "message" signal, in order):
//   {"t":"r","id":<call>,"ok":bool,"v":value}   the answer of one call
//   {"t":"cb","id":<callback>,"v":payload}      a channel message or an event delivery
//   {"t":"w","v":[labels]}                      the current window list
//   {"t":"a","v":label}                         a window made ahead opens: its page wakes
const char* kBootstrap = R"JS(
(function (LABEL, ASLEEP, INITIAL_WINDOWS, MAX_MESSAGE, MAX_BYTES_MESSAGE, QWebChannel) {
  'use strict';
  if (window.__TOVEK__) return;
  var windows = INITIAL_WINDOWS.slice();
  var label = LABEL;
  // A page made ahead of its window has no label and keeps its calls until the window opens.
  var asleep = ASLEEP;
  // Ids start at random so that answers and callbacks meant for an earlier document of this
  // web view (before a reload) cannot reach this one.
  function randomStart() {
    var a = new Uint32Array(1);
    crypto.getRandomValues(a);
    return (a[0] & 0x3fffffff) + 1;
  }
  var nextCall = randomStart();
  var nextCallback = randomStart();
  var pending = new Map();
  var callbacks = new Map();
  var queue = [];
  var link = null;

  function b64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function send(message) {
    if (link && !asleep) link.invoke(message[0], message[1], message[2], message[3], message[4]);
    else queue.push(message);
  }

  function flush() {
    if (!link || asleep) return;
    var waiting = queue;
    queue = [];
    for (var i = 0; i < waiting.length; i++) send(waiting[i]);
  }

  function wake(newLabel) {
    if (!asleep || typeof newLabel !== 'string') return;
    asleep = false;
    label = newLabel;
    flush();
    window.dispatchEvent(new Event('tovek:wake'));
  }

  function invoke(cmd, args, options) {
    return new Promise(function (resolve, reject) {
      var id = nextCall++;
      var raw = false;
      var body;
      try {
        if (args instanceof ArrayBuffer) args = new Uint8Array(args);
        if (ArrayBuffer.isView(args)) {
          raw = true;
          body = b64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        } else {
          body = JSON.stringify(args === undefined ? {} : args);
          if (body === undefined) body = '{}';
        }
      } catch (e) {
        reject(String(e && e.message ? e.message : e));
        return;
      }
      var headers = JSON.stringify((options && options.headers) || {});
      // The host reads a call on its UI thread: a flood would freeze every window.
      var limit = raw ? MAX_BYTES_MESSAGE : MAX_MESSAGE;
      if (body.length + headers.length > limit) {
        reject('message too large for command ' + cmd + ': at most ' + limit + ' bytes');
        return;
      }
      pending.set(id, { resolve: resolve, reject: reject });
      send([id, String(cmd), body, headers, raw]);
    });
  }

  function transformCallback(fn, once) {
    var id = nextCallback++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function onMessage(text) {
    var batch;
    try { batch = JSON.parse(text); } catch (e) { return; }
    if (!Array.isArray(batch)) return;
    for (var i = 0; i < batch.length; i++) handle(batch[i]);
  }

  function handle(m) {
    if (!m) return;
    if (m.t === 'r') {
      var p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (m.ok) p.resolve(m.v); else p.reject(m.v);
    } else if (m.t === 'cb') {
      var c = callbacks.get(m.id);
      if (!c) return;
      if (c.once) callbacks.delete(m.id);
      try { c.fn(m.v); } catch (e) { setTimeout(function () { throw e; }); }
    } else if (m.t === 'w') {
      windows = m.v;
    } else if (m.t === 'a') {
      wake(m.v);
    }
  }

  function connect() {
    var transport = window.qt && window.qt.webChannelTransport;
    if (!transport) {
      setTimeout(connect, 1);
      return;
    }
    new QWebChannel(transport, function (channel) {
      var obj = channel.objects.tovek;
      obj.message.connect(onMessage);
      obj.hello(function (text) {
        var state = {};
        try { state = JSON.parse(text) || {}; } catch (e) { /* keep what we have */ }
        if (Array.isArray(state.windows)) windows = state.windows;
        link = obj;
        // Answered with a label: the window is open (it may have opened while this page loaded).
        if (typeof state.label === 'string') wake(state.label);
        flush();
      });
    });
  }

  Object.defineProperty(window, '__TOVEK__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      get label() { return label; },
      get asleep() { return asleep; },
      windows: function () { return windows.slice(); }
    }),
    writable: false,
    configurable: false,
    enumerable: false
  });

  // A left press on an element that itself carries data-drag-region belongs to the window: a
  // double press toggles maximisation, and moving the pointer a few pixels with the button held
  // moves the window. The move starts on that movement, not on the press: a window manager handed
  // the move of a press whose button is already up takes the presses that follow for itself, and
  // a double press would never reach the page. The page's own handlers below the document see
  // the press first.
  var DRAG_THRESHOLD = 4;
  var dragFrom = null;
  document.addEventListener('mousedown', function (e) {
    dragFrom = null;
    if (e.button !== 0 || (e.detail !== 1 && e.detail !== 2)) return;
    var t = e.target;
    if (!t || typeof t.hasAttribute !== 'function' || !t.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    if (e.detail === 2) {
      invoke('window|internal_toggle_maximize', { label: label }).catch(function () {});
    } else {
      dragFrom = { x: e.screenX, y: e.screenY };
    }
  });
  document.addEventListener('mousemove', function (e) {
    if (!dragFrom) return;
    if (!(e.buttons & 1)) {
      dragFrom = null;
      return;
    }
    if (Math.abs(e.screenX - dragFrom.x) < DRAG_THRESHOLD &&
        Math.abs(e.screenY - dragFrom.y) < DRAG_THRESHOLD) return;
    dragFrom = null;
    invoke('window|start_dragging', { label: label }).catch(function () {});
  }, true);
  document.addEventListener('mouseup', function (e) {
    if (e.button === 0) dragFrom = null;
  }, true);
  window.addEventListener('blur', function () { dragFrom = null; });

  // The host opens no windows for pages: window.open answers as for a blocked pop-up.
  Object.defineProperty(window, 'open', {
    value: function () { return null; },
    writable: false,
    configurable: false
  });

  connect();
})
)JS";

// Reads Qt's channel library from the resources built into the Qt WebChannel module; the bootstrap
// needs its QWebChannel constructor. The text is the same for every page, so the file is read on
// the first call and bridgePageScript joins the kept text into each script.
QString webChannelSource() {
    // A function-local static is initialised once, even when several threads arrive together;
    // later calls skip the lambda and return the kept string.
    static const QString source = [] {
        QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        // A failed open is kept like a good one: the null string becomes the stored value, adds no
        // text to the script, and later calls do not try again.
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(file.readAll());
    }();
    return source;
}

}  // namespace

// Puts the script together as one anonymous function: library, __boot, then the call of __boot
// with its six arguments in the order the bootstrap declares them, so a change to one list needs
// the same change in the other. For the label main, that one window and asleep false, the last
// statement reads __boot(["main"][0], false, ["main"], 16777216, 67108864, QWebChannel). The two
// arg calls bind to the last literal only, before the pieces are joined, so a percent sign
// followed by a digit in the library, the label or a window name is left as it is.
QString bridgePageScript(const QString& label, const QStringList& windows, bool asleep) {
    // The label travels inside a one-element array, which the script undoes with [0], because a
    // QJsonDocument takes an array or an object at its top, not a bare string. Writing it as JSON
    // also escapes quotes and backslashes, so a quote in a label cannot end the script's string
    // early.
    const QString labelJson = QString::fromUtf8(
        QJsonDocument(QJsonArray{label}).toJson(QJsonDocument::Compact));  // ["label"]
    // The script reads this JSON as an array literal; an empty list gives [] and stays valid. It
    // is only the state at the time the script was built: the answer to hello and later "w"
    // messages replace it in the page.
    const QString windowsJson = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(windows)).toJson(QJsonDocument::Compact));
    // qwebchannel.js declares QWebChannel with var; keep it out of the page's global scope.
    return QStringLiteral("(function(){\n") + webChannelSource() +
           QStringLiteral("\n;var __boot = ") + QString::fromUtf8(kBootstrap) +
           QStringLiteral(";\n__boot(") + labelJson + QStringLiteral("[0], ") +
           (asleep ? QStringLiteral("true, ") : QStringLiteral("false, ")) + windowsJson +
           QStringLiteral(", %1, %2, QWebChannel);\n})();\n")
               .arg(kMaxBridgeMessage)
               .arg(kMaxBridgeBytesMessage);
}

}  // namespace host

// A stand-in for the host's `window.__TOVEK__` in unit and component tests.
//
//   const host = installFakeHost({ label: 'home', windows: ['login', 'home'] });
//   host.session.token = 't1';                          // what get_user_info answers
//   host.on('http|fetch', (args) => 7);                 // answer a command
//   host.hold('websocket|connect');                     // or leave it pending ...
//   host.last('websocket|connect')!.resolve(3);         // ... and settle it later
//   host.post(host.last('websocket|connect')!.args.onMessage, { type: 'Text', data: '{}' });
//   host.emit('on-receive-msg', message);               // a host event to this page's listeners
//   host.serveHttp((req) => ({ body: { code: 0, msg: '', data: [] } }));   // a chat server
//   await waitFor(() => expect(host.answered('websocket|connect')).toBe(1));   // wait for what is checked
//   afterEach(() => host.uninstall());
//
// Every call is recorded in `calls` with its arguments as they would cross the wire (channels
// appear as {__channel: id}); a raw byte body is in `raw`. Calls without a handler resolve with
// null, except the built-in ones: events (listen / unlisten / emit / emit_to), windows
// (webview creation adds the label to `windows` and reports host://window-created and
// host://webview-created; window|close removes it and reports host://destroyed) and the
// session commands save_user_info / get_user_info.
import { act } from '@testing-library/react';
import { fromBase64, toBase64 } from '../host/bridge';
import type { InvokeOptions, TovekBridge } from '../host/bridge';
import type { EventTarget, HostEvent } from '../host/event';
import type { UserInfo } from '../host/commands';

export interface FakeCall {
  cmd: string;
  /** The arguments as JSON would carry them; undefined for a raw byte body. */
  args: any;
  raw?: Uint8Array;
  headers?: Record<string, any>;
  resolve(value?: unknown): void;
  reject(error: unknown): void;
  settled: boolean;
}

export type FakeHandler = (args: any, call: FakeCall) => unknown;

interface Listener {
  id: number;
  event: string;
  target: EventTarget;
  handler: number;
}

export interface FakeHost {
  readonly bridge: TovekBridge;
  readonly calls: FakeCall[];
  label: string;
  /** Labels of the open windows, as the host keeps them in every page. */
  windows: string[];
  /** The record get_user_info answers (save_user_info replaces it). */
  session: UserInfo;
  /** Answers every later call of cmd with the handler's result; a throw or rejection rejects it. */
  on(cmd: string, handler: FakeHandler): void;
  /** Leaves every later call of cmd unanswered until the test settles it. */
  hold(cmd: string): void;
  callsOf(cmd: string): FakeCall[];
  /** How many calls of cmd have been answered (or refused). */
  answered(cmd: string): number;
  last(cmd: string): FakeCall | undefined;
  /** Calls a page callback by id; false when none is registered under it. */
  callback(id: number, payload: unknown): boolean;
  /** Posts a message to a channel argument ({__channel: id}). */
  post(channel: { __channel: number }, message: unknown): boolean;
  /** Delivers a host event to this page's matching listeners. With windowLabel it concerns that
   * window (window-targeted listeners of other windows do not hear it). */
  emit(event: string, payload?: unknown, windowLabel?: string): void;
  /** Active event listeners of this page. */
  listeners(event?: string): { event: string; target: EventTarget }[];
  /** Answers the host's HTTP service (http|fetch, fetch_send, fetch_read_body) with the
   * handler's reply: an object or array body is sent as JSON, a text as it is; a thrown text
   * fails the request like a transport error. */
  serveHttp(handler: (request: FakeHttpRequest) => FakeHttpReply | Promise<FakeHttpReply>): void;
  uninstall(): void;
}

export interface FakeHttpRequest {
  method: string;
  url: string;
  headers: [string, string][];
  /** The body as UTF-8 text, or null. */
  body: string | null;
  /** Set once the page has read the reply: what it does with it follows within microtasks. */
  answered?: boolean;
}

export interface FakeHttpReply {
  status?: number;
  body?: unknown;
}

export function installFakeHost(options: { label?: string; windows?: string[]; session?: Partial<UserInfo> } = {}): FakeHost {
  const callbacks = new Map<number, { fn: (payload: any) => void; once: boolean }>();
  const handlers = new Map<string, FakeHandler | 'hold'>();
  let listeners: Listener[] = [];
  let nextId = 1;

  const host: FakeHost = {
    calls: [],
    label: options.label ?? 'login',
    windows: options.windows ?? [options.label ?? 'login'],
    session: { user_id: '', username: '', token: '', portrait: '', ...options.session },
    bridge: undefined as unknown as TovekBridge,
    on: (cmd, handler) => void handlers.set(cmd, handler),
    hold: (cmd) => void handlers.set(cmd, 'hold'),
    callsOf: (cmd) => host.calls.filter((c) => c.cmd === cmd),
    last: (cmd) => host.callsOf(cmd).at(-1),
    answered: (cmd) => host.callsOf(cmd).filter((c) => c.settled).length,
    callback(id, payload) {
      const cb = callbacks.get(id);
      if (!cb) return false;
      if (cb.once) callbacks.delete(id);
      cb.fn(payload);
      return true;
    },
    post: (channel, message) => host.callback(channel.__channel, message),
    emit(event, payload = null, windowLabel) {
      for (const l of listeners.slice()) {
        if (l.event !== event) continue;
        if (l.target.kind === 'Window' && windowLabel !== undefined && l.target.label !== windowLabel) continue;
        const e: HostEvent<unknown> = { event, id: l.id, payload, windowLabel };
        host.callback(l.handler, e);
      }
    },
    listeners: (event) =>
      listeners.filter((l) => event === undefined || l.event === event).map((l) => ({ event: l.event, target: l.target })),
    serveHttp(handler) {
      const pending = new Map<number, FakeHttpRequest>();
      const bodies = new Map<number, string>();
      let rid = 100;
      host.on('http|fetch', (a, call) => {
        // A body comes as the raw body with the request in the headers, or as Base64 in `data`.
        const c = call.raw ? call.headers!.clientConfig : a.clientConfig;
        const bytes = call.raw ?? (c.data === null || c.data === undefined ? null : fromBase64(c.data));
        pending.set(++rid, {
          method: c.method,
          url: c.url,
          headers: c.headers,
          body: bytes ? new TextDecoder().decode(bytes) : null,
        });
        return rid;
      });
      host.on('http|fetch_send', async (a) => {
        const reply = await handler(pending.get(a.rid)!);
        const status = reply.status ?? 200;
        const body = typeof reply.body === 'string' ? reply.body : reply.body === undefined ? '' : JSON.stringify(reply.body);
        bodies.set(a.rid, body);
        return { status, statusText: '', url: pending.get(a.rid)!.url, headers: [], rid: a.rid };
      });
      host.on('http|fetch_read_body', (a) => {
        pending.get(a.rid)!.answered = true;
        return toBase64(new TextEncoder().encode(bodies.get(a.rid) ?? ''));
      });
    },
    uninstall() {
      delete (globalThis as { __TOVEK__?: TovekBridge }).__TOVEK__;
    },
  };

  const builtIn: Record<string, FakeHandler> = {
    'event|listen': (a) => {
      const id = nextId++;
      listeners.push({ id, event: a.event, target: a.target, handler: a.handler });
      return id;
    },
    'event|unlisten': (a) => {
      listeners = listeners.filter((l) => l.id !== a.eventId);
      return null;
    },
    'event|emit': (a) => {
      // The host delivers to every window, this one included, after answering.
      queueMicrotask(() => host.emit(a.event, a.payload));
      return null;
    },
    'event|emit_to': (a) => {
      if (a.target === host.label) queueMicrotask(() => host.emit(a.event, a.payload, host.label));
      return null;
    },
    get_user_info: () => ({ ...host.session }),
    save_user_info: (a) => {
      host.session = { user_id: a.userid, username: a.username, token: a.token, portrait: a.portrait };
      return 0;
    },
    'webview|create_webview_window': (a) => {
      const label = a.options.label ?? 'main';
      if (host.windows.includes(label)) throw `a window with the label \`${label}\` already exists`;
      host.windows.push(label);
      queueMicrotask(() => {
        host.emit('host://window-created', { label });
        host.emit('host://webview-created', { label }, label);
      });
      return null;
    },
    'window|close': (a) => {
      if (!host.windows.includes(a.label)) throw 'window not found';
      host.windows = host.windows.filter((l) => l !== a.label);
      queueMicrotask(() => host.emit('host://destroyed', null, a.label));
      return null;
    },
  };

  (host as { bridge: TovekBridge }).bridge = {
    get label() {
      return host.label;
    },
    windows: () => host.windows.slice(),
    transformCallback(fn, once = false) {
      const id = nextId++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback: (id) => void callbacks.delete(id),
    invoke(cmd: string, args?: unknown, opts?: InvokeOptions) {
      return new Promise((resolve, reject) => {
        const isRaw = ArrayBuffer.isView(args) || args instanceof ArrayBuffer;
        const call: FakeCall = {
          cmd,
          args: isRaw ? undefined : JSON.parse(JSON.stringify(args ?? {})),
          raw: isRaw ? toBytes(args as ArrayBuffer | ArrayBufferView) : undefined,
          headers: opts?.headers,
          settled: false,
          resolve(value) {
            if (call.settled) throw new Error(`${cmd} answered twice`);
            call.settled = true;
            resolve(value);
          },
          reject(error) {
            if (call.settled) throw new Error(`${cmd} answered twice`);
            call.settled = true;
            reject(error);
          },
        };
        host.calls.push(call);
        const handler = handlers.get(cmd) ?? builtIn[cmd];
        if (handler === 'hold') return;
        if (!handler) return call.resolve(null);
        try {
          Promise.resolve(handler(call.args, call)).then(
            (v) => call.settled || call.resolve(v ?? null),
            (e) => call.settled || call.reject(e),
          );
        } catch (e) {
          call.reject(e);
        }
      });
    },
  };

  (globalThis as { __TOVEK__?: TovekBridge }).__TOVEK__ = host.bridge;
  return host;
}

/** Resolves once every microtask queued so far has run, however long its chain (it waits for the
 * next task). The fake host answers within microtasks, so the page's work on a step (a click, an
 * event, an answer the test gave) is then done; work behind a timer or a held answer is not. A
 * check that something did NOT happen uses it after the step that would have done it. */
export function drained(): Promise<void> {
  // A message to a port is a task that fake timers leave alone.
  const { port1, port2 } = new MessageChannel();
  return new Promise((resolve) => {
    port1.onmessage = () => {
      port1.close();
      resolve();
    };
    port2.postMessage(null);
  });
}

// Taken before a test fakes the timers.
const realTimeout = globalThis.setTimeout;

/** Waits for a check in a test on faked timers, where Testing Library's waits stand still (they
 * end on a faked timeout): checks every 10 ms of real time, up to 5 s, and leaves the faked clock
 * where it is. */
export async function waitOnFakedTimers(check: () => void): Promise<void> {
  for (let tries = 0; ; tries++) {
    // In act: what the page does meanwhile is drawn before the check.
    await act(() => new Promise<void>((resolve) => realTimeout(resolve, 10)));
    try {
      check();
      return;
    } catch (error) {
      if (tries >= 500) throw error;
    }
  }
}

function toBytes(data: ArrayBuffer | ArrayBufferView): Uint8Array {
  return ArrayBuffer.isView(data) ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(data);
}

// The page side of the script bridge. The host injects `window.__TOVEK__` into every page
// before any script of ours runs; everything else in this folder is a thin typed layer on it.

export interface InvokeOptions {
  /** The headers of a raw byte body: any JSON object. */
  headers?: Record<string, unknown>;
}

export interface TovekBridge {
  /** Calls "<group>|<operation>" or an application command. Answered exactly once.
   * A Uint8Array or ArrayBuffer as args is sent as a raw byte body (with options.headers). */
  invoke(cmd: string, args?: unknown, options?: InvokeOptions): Promise<unknown>;
  /** Registers a page callback the host can call by id (channels, event handlers). */
  transformCallback(callback: (payload: any) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  /** This page's window (and web view) label; empty while the page is asleep. */
  readonly label: string;
  /** True while the page's window is made ahead and not yet open: its calls wait until then. */
  readonly asleep?: boolean;
  /** Labels of every open window, hidden ones included; kept current by the host. */
  windows(): string[];
}

declare global {
  interface Window {
    __TOVEK__: TovekBridge;
  }
}

export function bridge(): TovekBridge {
  const b = (globalThis as unknown as { __TOVEK__?: TovekBridge }).__TOVEK__;
  if (!b) throw new Error('host bridge unavailable');
  return b;
}

/** Whether this page's window was made ahead by the host (see host_window_prepare) and is not
 * open yet; false without a bridge. */
export function isAsleep(): boolean {
  return !!(globalThis as unknown as { __TOVEK__?: TovekBridge }).__TOVEK__?.asleep;
}

/** Resolves once this page's window is open: at once, unless it is asleep, then when it opens. */
export function whenAwake(): Promise<void> {
  if (!isAsleep()) return Promise.resolve();
  return new Promise((resolve) => window.addEventListener('tovek:wake', () => resolve(), { once: true }));
}

export function host_invoke<T = unknown>(cmd: string, args?: unknown, options?: InvokeOptions): Promise<T> {
  return bridge().invoke(cmd, args ?? {}, options) as Promise<T>;
}

/** An ordered message stream from the host to this page. Serialises as {"__channel": id}. */
export class Channel<T = unknown> {
  readonly id: number;
  #handler: (message: T) => void = () => {};

  constructor(onmessage?: (message: T) => void) {
    if (onmessage) this.#handler = onmessage;
    this.id = bridge().transformCallback((message: T) => this.#handler(message));
  }

  set onmessage(handler: (message: T) => void) {
    this.#handler = handler;
  }

  close(): void {
    bridge().unregisterCallback(this.id);
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}

/** Alias the rest of the interface uses. */
export const host_channel = <T>(onmessage?: (message: T) => void) => new Channel<T>(onmessage);

export function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// Each base64 character's six bits; 255 for any other character below 128.
const SEXTETS = new Uint8Array(128).fill(255);
for (let i = 0; i < 64; i++) SEXTETS['ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.charCodeAt(i)] = i;

/** The bytes of a base64 text. Every reply body comes this way, some of megabytes: plain padded
 * base64 (what the host writes) is read in one pass, about ten times faster than atob's binary
 * text and a copy of it; any other text goes through atob, which accepts or refuses it. */
export function fromBase64(text: string): Uint8Array {
  if (text.length % 4 === 0) {
    let n = text.length;
    if (n > 0 && text.charCodeAt(n - 1) === 61) n--;
    if (n > 0 && text.charCodeAt(n - 1) === 61) n--;
    const bytes = new Uint8Array((n * 3) >> 2);
    // Ors of the characters (one past 127 is no base64) and of their values (255: not base64).
    let chars = 0;
    let values = 0;
    let o = 0;
    let i = 0;
    for (; i + 4 <= n; i += 4) {
      const a = text.charCodeAt(i);
      const b = text.charCodeAt(i + 1);
      const c = text.charCodeAt(i + 2);
      const d = text.charCodeAt(i + 3);
      chars |= a | b | c | d;
      const va = SEXTETS[a & 127];
      const vb = SEXTETS[b & 127];
      const vc = SEXTETS[c & 127];
      const vd = SEXTETS[d & 127];
      values |= va | vb | vc | vd;
      const v = (va << 18) | (vb << 12) | (vc << 6) | vd;
      bytes[o++] = v >> 16;
      bytes[o++] = (v >> 8) & 255;
      bytes[o++] = v & 255;
    }
    if (n - i >= 2) {
      const a = text.charCodeAt(i);
      const b = text.charCodeAt(i + 1);
      const c = n - i === 3 ? text.charCodeAt(i + 2) : 65; // "A": no bits
      chars |= a | b | c;
      const v = (SEXTETS[a & 127] << 18) | (SEXTETS[b & 127] << 12) | (SEXTETS[c & 127] << 6);
      values |= SEXTETS[a & 127] | SEXTETS[b & 127] | SEXTETS[c & 127];
      bytes[o++] = v >> 16;
      if (n - i === 3) bytes[o++] = (v >> 8) & 255;
      i = n;
    }
    if (i === n && chars < 128 && values < 64) return bytes;
  }
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

/** How a service's failure that the page decides on arrives: what kind it is and, when a server
 * answered, the HTTP status; `message` is the text a plain rejection carries. Other rejections
 * are plain texts. */
export interface HostFailure {
  message: string;
  /** "status": the server answered with a status outside 2xx. */
  kind: string;
  status?: number;
}

/** The HTTP status a host rejection says the server answered with, else null. */
export function rejectedStatus(failure: unknown): number | null {
  if (!failure || typeof failure !== 'object') return null;
  const { kind, status } = failure as Partial<HostFailure>;
  return kind === 'status' && typeof status === 'number' ? status : null;
}

/** For `.catch` where a failure needs no one's notice (a window already gone, a bridge gone with
 * its page, a listener that can only be missed). */
export const ignoreFailure = (_failure?: unknown): void => {};

/** For `.catch` where nothing can be done about a failure but a developer should see it. */
export const logFailure = (failure: unknown): void => console.error(failure);

/** Starts a host operation that nobody waits for. Its failure, or no bridge at all (a plain
 * browser tab), is ignored: the caller has nothing to show for it. */
export function detach(op: () => unknown): void {
  try {
    const result = op();
    if (result instanceof Promise) result.catch(() => {});
  } catch {
    // No bridge.
  }
}

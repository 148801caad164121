import { emitEvent, type EventName } from './events';
import { host_ws_connect, host_ws_send } from '../host/services';
import type { WsMessage } from '../host/services';
import { reportRefusedSession } from './session';
import { storedAddress } from './storage';

export const DEFAULT_SERVER_WS = 'ws://127.0.0.1:9100';
export const HEARTBEAT_MS = 9_900;
export const RECONNECT_MS = 5_000;
/** Reconnections in a row without a successful open before the client gives up. */
export const RECONNECT_LIMIT = 200;

/** The close code with which the server refuses the token. */
export const REFUSED_CLOSE_CODE = 4001;
/** A handshake the server answered with 401 (the host's text). */
const isRefusedHandshake = (error: unknown) => /status code: 401\b/.test(String(error));

/** Told to every window each time a connection opens (the lists' hook listens for it). */
export const WS_CONNECTED_EVENT = 'ws-connected';

/** Push frame type → the event every window hears. */
const RELAY: Record<string, Extract<EventName, `on-receive-${string}`>> = {
  msg: 'on-receive-msg',
  notify: 'on-receive-notify',
  video: 'on-receive-video',
};

/** The server's pushes, relayed to every window. Only the home window connects. */
export class WsClientImpl {
  #connection: number | null = null;
  #connecting = false;
  #token = '';
  /** A token the server refused: no connection is tried with it again. */
  #refusedToken: string | null = null;
  #heartbeat: ReturnType<typeof setInterval> | null = null;
  #reconnect: ReturnType<typeof setTimeout> | null = null;
  #pending = false;
  #attempts = 0;
  /** Bumped at every attempt and loss: messages of an older connection are ignored. */
  #generation = 0;
  /** The wait before connecting again after a loss (tests shorten it). */
  reconnectMs = RECONNECT_MS;

  /** Whether the push connection is open: while it is, pushes keep what the pages show current. */
  get connected(): boolean {
    return this.#connection !== null;
  }

  /** Starts a connection unless one is being made or is open. */
  connect(token: string): void {
    if (this.#connecting || this.#connection !== null || token === this.#refusedToken) return;
    this.#connecting = true;
    this.#token = token;
    const generation = ++this.#generation;
    void this.#open(generation);
  }

  async #open(generation: number): Promise<void> {
    try {
      const base = storedAddress('serverWs', DEFAULT_SERVER_WS);
      // The host relays the pushes to every window itself: through this page each would cross
      // the bridge twice more, and a flood of them would stall every window.
      const id = await host_ws_connect(base + '/ws?x-token=' + this.#token, (m) => this.#onMessage(generation, m), RELAY);
      if (generation !== this.#generation) {
        // Declared lost while it was opening: this connection is not ours any more.
        void this.#close(id);
        return;
      }
      console.log('连接服务器');
      this.#connection = id;
      this.#attempts = 0;
      // A connect() made while a retry waited: the retry is not needed, and the next loss must
      // schedule its own.
      if (this.#reconnect !== null) clearTimeout(this.#reconnect);
      this.#reconnect = null;
      this.#pending = false;
      if (this.#heartbeat !== null) clearInterval(this.#heartbeat);
      this.#heartbeat = setInterval(() => {
        host_ws_send(id, { type: 'Text', data: 'heart' }).catch(() => {});
      }, HEARTBEAT_MS);
      // The server is back: lists that failed to load meanwhile load again.
      emitEvent(WS_CONNECTED_EVENT, {}).catch(() => {});
    } catch (e) {
      if (generation !== this.#generation) return;
      if (isRefusedHandshake(e)) this.#refused();
      this.#lost();
    }
  }

  #onMessage(generation: number, message: WsMessage | string): void {
    if (generation !== this.#generation) return;
    if (typeof message === 'string') {
      console.log(message);
      this.#lost();
      return;
    }
    switch (message?.type) {
      case 'Text': {
        // The host emits the relayed types itself (see connect); one that still arrives here is
        // relayed the same way.
        let frame: unknown;
        try {
          frame = JSON.parse(message.data);
        } catch {
          return;
        }
        if (!frame || typeof frame !== 'object') return;
        const { type, content } = frame as { type?: unknown; content?: unknown };
        const event = typeof type === 'string' && Object.hasOwn(RELAY, type) ? RELAY[type] : undefined;
        if (event) emitEvent(event, content ?? null).catch(() => {});
        return;
      }
      case 'Close':
        if (message.data?.code === REFUSED_CLOSE_CODE) this.#refused();
        this.#lost();
        return;
      case 'Binary':
      case 'Ping':
      case 'Pong':
        return;
      default:
        this.#lost();
    }
  }

  #close(id: number): Promise<void> {
    return host_ws_send(id, { type: 'Close', data: null }).catch(() => {});
  }

  #refused(): void {
    this.#refusedToken = this.#token;
    reportRefusedSession(this.#token);
  }

  #lost(): void {
    console.log('关闭连接');
    if (this.#heartbeat !== null) clearInterval(this.#heartbeat);
    this.#heartbeat = null;
    // Close what may still be open and stop listening to it, so that no push arrives twice once
    // the next connection is up.
    this.#generation++;
    if (this.#connection !== null) void this.#close(this.#connection);
    this.#connection = null;
    this.#connecting = false;
    if (this.#pending || this.#token === this.#refusedToken) return;
    this.#pending = true;
    if (this.#reconnect !== null) clearTimeout(this.#reconnect);
    this.#reconnect = null;
    if (this.#attempts >= RECONNECT_LIMIT) return;
    this.#reconnect = setTimeout(() => {
      this.#reconnect = null;
      this.#pending = false;
      this.#attempts++;
      this.connect(this.#token);
    }, this.reconnectMs);
  }
}

/** This window's client. */
export const WsClient = new WsClientImpl();

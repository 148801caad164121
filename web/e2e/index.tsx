// The test build's additions (vite build --mode e2e; the shipped build resolves '@test-build' to
// ./shipped.ts instead, so nothing of this file reaches the program users get).
//
// Register a test-only page here: its path must begin with /__test/ (the bundle check looks for
// that prefix in the shipped build).
import { lazy } from 'react';
import type { ComponentType } from 'react';
import * as core from '../core';

// Scripts of their own, like the program's pages: the windows under test load what they load
// in the shipped build.
export const testRoutes: { path: string; component: ComponentType }[] = [
  // Every widget of the UI kit on one page; no window of the program opens it.
  { path: '/__test/uikit', component: lazy(() => import('../components/showcase/Showcase').then((m) => ({ default: m.Showcase }))) },
  // The chat's building blocks from fixture messages.
  { path: '/__test/chat', component: lazy(() => import('../pages/chat/components/showcase/ChatShowcase').then((m) => ({ default: m.ChatShowcase }))) },
];

declare global {
  interface Window {
    /** The client core of this window, for end-to-end tests to drive. */
    __tovekCore?: typeof core;
    /** The host calls this window made ({cmd, body}), as they crossed the web channel. */
    __tovekInvoked?: { cmd: string; body: string }[];
    /** The WebRTC peer connections this window made. */
    __tovekPeers?: RTCPeerConnection[];
    /** What this window holds now: its pending timeouts, running intervals, and its listeners on
     * the host's event bus by event name (listens less unlistens). */
    __tovekLive?: () => { timeouts: number; intervals: number; listeners: Record<string, number> };
    qt?: { webChannelTransport?: { send: (data: unknown) => void } };
  }
}

/** Runs once per window before the first render. */
export function installTestHandles(): void {
  window.__tovekCore = core;
  shortRequestTimeout();
  shortRingLimit();
  recordHostCalls();
  recordPeerConnections();
  countLiveThings();
}

// Reconnections and the like must not leave timers or listeners behind: tests compare these counts
// before and after.
function countLiveThings(): void {
  const timeouts = new Set<unknown>();
  const intervals = new Set<unknown>();
  const listeners: Record<string, number> = {};
  const { setTimeout: setT, clearTimeout: clearT, setInterval: setI, clearInterval: clearI } = window;
  window.setTimeout = ((handler: TimerHandler, ms?: number, ...args: unknown[]) => {
    if (typeof handler !== 'function') return setT(handler, ms, ...args);
    const id = setT((...a: unknown[]) => {
      timeouts.delete(id);
      (handler as (...x: unknown[]) => void)(...a);
    }, ms, ...args);
    timeouts.add(id);
    return id;
  }) as typeof window.setTimeout;
  window.clearTimeout = ((id?: number) => {
    timeouts.delete(id);
    clearT(id);
  }) as typeof window.clearTimeout;
  window.setInterval = ((handler: TimerHandler, ms?: number, ...args: unknown[]) => {
    const id = setI(handler, ms, ...args);
    intervals.add(id);
    return id;
  }) as typeof window.setInterval;
  window.clearInterval = ((id?: number) => {
    intervals.delete(id);
    clearI(id);
  }) as typeof window.clearInterval;

  const transport = window.qt?.webChannelTransport;
  if (transport) {
    const send = transport.send.bind(transport);
    transport.send = (data: unknown) => {
      if (typeof data === 'string' && /"event\|(un)?listen"/.test(data)) {
        try {
          const args = JSON.parse(data)?.args;
          const body = JSON.parse(String(args?.[2]));
          const delta = args?.[1] === 'event|listen' ? 1 : args?.[1] === 'event|unlisten' ? -1 : 0;
          if (delta && typeof body?.event === 'string') listeners[body.event] = (listeners[body.event] ?? 0) + delta;
        } catch {
          /* not a call */
        }
      }
      send(data);
    };
  }
  window.__tovekLive = () => ({ timeouts: timeouts.size, intervals: intervals.size, listeners: { ...listeners } });
}

// The server-fault tests stall replies: a timeout of a few seconds, set in storage before a window
// loads, stands in for the shipped one (which a unit test checks).
function shortRequestTimeout(): void {
  const ms = Number(localStorage.getItem('tovek-test-request-timeout'));
  if (!Number.isInteger(ms) || ms <= 0) return;
  core.request.timeoutMs = ms;
  core.request.transferIdleMs = ms;
}

// A call that nobody answers ends after a minute; a test need not wait that long.
function shortRingLimit(): void {
  const ms = Number(localStorage.getItem('tovek-test-ring-limit'));
  if (Number.isInteger(ms) && ms > 0) core.callTiming.ringLimitMs = ms;
}

// Native commands (the call window's ring) leave no trace a test could see but the message that
// carries them to the host.
function recordHostCalls(): void {
  const invoked: { cmd: string; body: string }[] = [];
  window.__tovekInvoked = invoked;
  const transport = window.qt?.webChannelTransport;
  if (!transport) return;
  const send = transport.send.bind(transport);
  transport.send = (data: unknown) => {
    // Only the application commands (no "group|operation" service call), read from small
    // messages: the service traffic of a busy window stays untouched.
    if (typeof data === 'string' && data.length < 2048 && !/"[\w-]+\|[\w-]+"/.test(data)) {
      try {
        const args = JSON.parse(data)?.args;
        if (Array.isArray(args) && typeof args[1] === 'string') invoked.push({ cmd: args[1], body: String(args[2]) });
        if (invoked.length > 1000) invoked.splice(0, invoked.length - 1000);
      } catch {
        /* not a call */
      }
    }
    send(data);
  };
}

// Tests read a call's statistics (bytes received) from its peer connection.
function recordPeerConnections(): void {
  const Native = window.RTCPeerConnection;
  if (!Native) return;
  const peers: RTCPeerConnection[] = [];
  window.__tovekPeers = peers;
  window.RTCPeerConnection = class extends Native {
    constructor(config?: RTCConfiguration) {
      super(config);
      peers.push(this);
    }
  } as typeof RTCPeerConnection;
}

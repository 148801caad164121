// The test build's additions (vite build --mode e2e; the shipped build resolves '@test-build' to
// ./shipped.ts instead, so nothing of this file reaches the program users get).
//
// Register a test-only page here: its path must begin with /__test/ (the bundle check looks for
// that prefix in the shipped build).
import type { ComponentType } from 'react';
import * as core from '../core';
import { Showcase } from '../components/showcase/Showcase';
import { ChatShowcase } from '../pages/chat/components/showcase/ChatShowcase';

export const testRoutes: { path: string; component: ComponentType }[] = [
  // Every widget of the UI kit on one page; no window of the program opens it.
  { path: '/__test/uikit', component: Showcase },
  // The chat's building blocks from fixture messages.
  { path: '/__test/chat', component: ChatShowcase },
];

declare global {
  interface Window {
    /** The client core of this window, for end-to-end tests to drive. */
    __tovekCore?: typeof core;
    /** The host calls this window made ({cmd, body}), as they crossed the web channel. */
    __tovekInvoked?: { cmd: string; body: string }[];
    /** The WebRTC peer connections this window made. */
    __tovekPeers?: RTCPeerConnection[];
    qt?: { webChannelTransport?: { send: (data: unknown) => void } };
  }
}

/** Runs once per window before the first render. */
export function installTestHandles(): void {
  window.__tovekCore = core;
  shortRequestTimeout();
  recordHostCalls();
  recordPeerConnections();
}

// The server-fault tests stall replies: a timeout of a few seconds, set in storage before a window
// loads, stands in for the shipped one (which a unit test checks).
function shortRequestTimeout(): void {
  const ms = Number(localStorage.getItem('tovek-test-request-timeout'));
  if (!Number.isInteger(ms) || ms <= 0) return;
  core.request.timeoutMs = ms;
  core.request.transferIdleMs = ms;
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

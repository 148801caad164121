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
  }
}

/** Runs once per window before the first render. */
export function installTestHandles(): void {
  window.__tovekCore = core;
}

// Shared set-up of the web unit tests.
import { configure } from '@testing-library/react';

// jsdom lays nothing out and has no ResizeObserver; the windowed lists observe their rows with
// one. Sizes never change here, so an observer that never reports is what jsdom would give.
if (typeof globalThis.ResizeObserver === 'undefined') {
  globalThis.ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

// Tests wait for what they check; a machine busy with other builds may take seconds to get there.
configure({ asyncUtilTimeout: 5000 });

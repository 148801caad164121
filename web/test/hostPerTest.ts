// Test support of hooks and components that talk to the host: a fake host for each test of a file.
import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach, vi } from 'vitest';
import { installFakeHost, type FakeHost } from './fakeHost';

/** Installs a fake host (signed in as user 7) before each test of the file, and removes it and
 * what the test rendered after it. Request logs are kept quiet. Returns the running test's host. */
export function fakeHostPerTest(): () => FakeHost {
  let host: FakeHost;
  beforeEach(() => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    host = installFakeHost({ label: 'home', windows: ['home'], session: { user_id: '7', token: 't' } });
  });
  afterEach(() => {
    cleanup();
    host.uninstall();
    vi.restoreAllMocks();
  });
  return () => host;
}

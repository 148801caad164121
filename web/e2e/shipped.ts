// What '@test-build' is in the shipped build: no test pages, no test handles.
import type { testRoutes as TestRoutes, installTestHandles as InstallTestHandles } from './index';

export const testRoutes: typeof TestRoutes = [];
export const installTestHandles: typeof InstallTestHandles = () => {};

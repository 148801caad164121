import { installTestHandles } from '@test-build';
import { leaveUnknownPath, mountRoot, preloadPage } from './App';
import { createAppStore } from './core/store';
import { listenForTrayMenu } from './pages/tray/placement';

leaveUnknownPath();

// This window's page script is fetched while React starts.
preloadPage(window.location.pathname);

// Only the test build installs anything here (web/e2e).
installTestHandles();

// Every window places the tray menu on a right click of the tray icon.
listenForTrayMenu();

// Runs once per window: every window has a store of its own.
mountRoot(document.getElementById('root')!, createAppStore());

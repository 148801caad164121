import { createRoot } from 'react-dom/client';
import { installTestHandles } from '@test-build';
import { preloadPage, Root } from './App';
import { createAppStore } from './core/store';
import { listenForTrayMenu } from './pages/tray/placement';

// This window's page script is fetched while React starts.
preloadPage(window.location.pathname);

// Only the test build installs anything here (web/e2e).
installTestHandles();

// Every window places the tray menu on a right click of the tray icon.
listenForTrayMenu();

// Runs once per window: every window has a store of its own.
const store = createAppStore();
createRoot(document.getElementById('root')!).render(<Root store={store} />);

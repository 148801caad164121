import { installTestHandles } from '@test-build';
import { leaveUnknownPath, mountRoot, preloadPage } from './App';
import { createAppStore } from './core/store';
import { listenForTrayMenu } from './pages/tray/placement';
import { followCompositing } from './components/window';
import { isAsleep, whenAwake } from './host/bridge';

leaveUnknownPath();

// This window's page script is fetched while React starts.
preloadPage(window.location.pathname);

// A window the host made ahead keeps its page's scripts loaded and waits here until it opens.
// Its fonts load meanwhile: text in a font still on its way is not drawn.
if (isAsleep()) document.fonts.forEach((face) => void face.load().catch(() => {}));
void whenAwake().then(() => {
  // Only the test build installs anything here (web/e2e).
  installTestHandles();

  // Every window places the tray menu on a right click of the tray icon.
  listenForTrayMenu();
  // Every window draws its frame by whether a compositing manager runs.
  followCompositing();

  // Runs once per window: every window has a store of its own.
  mountRoot(document.getElementById('root')!, createAppStore());
});

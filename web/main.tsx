import { createRoot } from 'react-dom/client';
import { Root } from './App';
import * as core from './core';
import { createAppStore } from './core/store';
import { listenForTrayMenu } from './pages/tray/placement';

// End-to-end tests drive the client core of a real window through this handle; it offers
// nothing the page's own scripts could not already do.
(window as unknown as { __tovekCore: typeof core }).__tovekCore = core;

// Every window places the tray menu on a right click of the tray icon.
listenForTrayMenu();

// Runs once per window: every window has a store of its own.
const store = createAppStore();
createRoot(document.getElementById('root')!).render(<Root store={store} />);

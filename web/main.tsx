import { createRoot } from 'react-dom/client';
import { Root } from './App';
import { createAppStore } from './core/store';

// Runs once per window: every window has a store of its own.
const store = createAppStore();
createRoot(document.getElementById('root')!).render(<Root store={store} />);

// Development-only page (served by the Vite dev server at /components/showcase/index.html, never
// part of the built page): every widget of the UI kit at once, for a look or a screenshot.
import { createRoot } from 'react-dom/client';
import '../../assets/index.css';
import { Showcase } from './Showcase';

createRoot(document.getElementById('root')!).render(<Showcase />);

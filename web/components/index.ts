// The UI kit: the shared widgets of every page. Importing it brings in the one style sheet of the
// interface (web/assets/index.css: the widgets' styles and the icon font).
import '../assets/index.css';

export * from './buttons';
export * from './display';
export * from './hostHooks';
export * from './inputs';
export * from './overlays';
export * from './popups';
export * from './window';
export * from './customImg';
export * from './refresher';
export * from './boundary';
export * from './listLoad';
export * from './windowed';

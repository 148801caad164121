// The UI kit: the shared widgets of every page. Styles live in web/assets/index.css.
export * from './buttons';
export * from './display';
export * from './hostHooks';
export * from './inputs';
export * from './overlays';
export * from './popups';
export * from './window';
export * from './customImg';

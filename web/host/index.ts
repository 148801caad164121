export * from './bridge';
export * from './event';
export * from './window';
export * from './app';
export * from './services';
export * from './commands';

// Shared set-up of the web unit tests.
export {};

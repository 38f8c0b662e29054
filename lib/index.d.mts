// Types of the ESM entry: the same names as the CommonJS entry, plus the default export, which is
// the CommonJS exports object itself.
export * from './index.js';

declare const native: typeof import('./index.js');
export default native;

// Types of the ESM entry: the names of the CommonJS one, plus the default export, which is the
// CommonJS exports object itself.
export * from './wav.js';

declare const wav: typeof import('./wav.js');
export default wav;

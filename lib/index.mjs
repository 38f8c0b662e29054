// ESM entry. Node cannot find the names of a native module behind a CommonJS re-export, so they
// are named here; the default export is the CommonJS exports object itself.
import native from './index.js';

export const { DataType, reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer } = native;
export default native;

// ESM entry. Node cannot find the names of a CommonJS module's exports object built at run
// time, so they are named here; the default export is the CommonJS exports object itself.
import native from './index.js';

export const { DataType, reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer, Resampler, createResampleStream, resample } =
  native;
export default native;

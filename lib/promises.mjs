// ESM entry of the promises API: the functions of promises.js, shared with require().
import promises from './promises.js';

export const { DataType, reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer, resample } = promises;

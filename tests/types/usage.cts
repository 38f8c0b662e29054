// Compiled with tsc --noEmit: what a CommonJS user of the package may write, and what must not.
import resampler = require('ostrel-resampler-native-velisto');
import { DataType, reSampleBuffers, type ResamplerErrorCode } from 'ostrel-resampler-native-velisto';

const result: Buffer = resampler.reSampleInt16Buffer({
  argsAudioToReSample: { sampleRateInput: 8000, sampleRateOutput: 16000, channels: 1 },
  inputInt16Buffer: Buffer.alloc(2),
});
const f32: 1 = DataType.F32;
const code: ResamplerErrorCode = 'GenericFailure';
const same: typeof reSampleBuffers = resampler.reSampleBuffers;
void [result, f32, code, same];

// @ts-expect-error require() gives the exports object itself, which has no default export
void resampler.default;

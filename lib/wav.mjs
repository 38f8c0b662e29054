// ESM entry of the WAV library: the names of lib/wav.js, and its exports object as the default.
import wav from './wav.js';

export const {
  WavError,
  readWav,
  readWavFile,
  readWavFileSync,
  writeWav,
  encodeWav,
  writeWavFile,
  writeWavFileSync,
  wavHeader,
  describeFormat,
  looksLikeWav,
  toFloat32,
  fromFloat32,
  resampleWav,
  WavParser,
  WavReader,
  WavEncoder,
  WavFileWriter,
  MAX_SAMPLE_RATE,
  MAX_CHANNELS,
} = wav;
export default wav;

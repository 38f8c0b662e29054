'use strict';

// Writes a test tone as a WAV file to try the ostrel-resample command on: three seconds of a
// 440 Hz tone at 44100 Hz, stereo (the right channel at half level).
//
//   node examples/tone-wav.js tone.wav [--float]      (16-bit PCM, or 32-bit float with --float)

const fs = require('node:fs');
const { encodeWav } = require('../lib/wav.js');

const [target, flag] = process.argv.slice(2);
if (!target || (flag !== undefined && flag !== '--float')) {
  console.error('usage: node examples/tone-wav.js <output.wav> [--float]');
  process.exit(2);
}

const rate = 44100;
const channels = 2;
const frames = 3 * rate;
const tone = new Float32Array(frames * channels);
for (let i = 0; i < frames; i++) {
  const value = 0.8 * Math.sin((2 * Math.PI * 440 * i) / rate);
  tone[i * channels] = value;
  tone[i * channels + 1] = value / 2;
}
const float = flag === '--float';
const samples = float ? tone : Int16Array.from(tone, (v) => Math.round(v * 32767));
const format = { encoding: float ? 'f32' : 'i16', sampleRate: rate, channels, extensible: null };
fs.writeFileSync(target, Buffer.concat(encodeWav(format, Buffer.from(samples.buffer))));
console.log(`${target}: ${frames} frames of ${float ? '32-bit float' : '16-bit PCM'} stereo at ${rate} Hz`);

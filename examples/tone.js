'use strict';

// Makes a one-second 440 Hz stereo test tone at 44100 Hz and resamples it to 48000 Hz with each
// of the three functions, printing what each one did. The raw files go to the folder given, which
// stays; without one, to a temporary folder that is removed at the end.
//
//   node examples/tone.js [output-folder]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { DataType, reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer } = require('..');

const inputRate = 44100;
const outputRate = 48000;
const channels = 2;
const frames = inputRate;

// Interleaved stereo: the left channel carries the tone, the right one the tone at half level.
const tone = new Float32Array(frames * channels);
for (let i = 0; i < frames; i++) {
  const value = 0.8 * Math.sin((2 * Math.PI * 440 * i) / inputRate);
  tone[i * channels] = value;
  tone[i * channels + 1] = value / 2;
}
const toneI16 = Int16Array.from(tone, (v) => Math.round(v * 32767));
const settings = { sampleRateInput: inputRate, sampleRateOutput: outputRate, channels };

const f32 = reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: Buffer.from(tone.buffer) });
console.log(`reSampleBuffers:     ${frames} stereo F32 frames at ${inputRate} Hz -> ${f32.length / 4 / channels} frames at ${outputRate} Hz`);

const i16 = reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: Buffer.from(toneI16.buffer) });
console.log(`reSampleInt16Buffer: ${frames} stereo I16 frames at ${inputRate} Hz -> ${i16.length / 2 / channels} frames at ${outputRate} Hz`);

const kept = process.argv[2];
const folder = kept || fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-tone-'));
// A folder given on the command line is made if missing.
fs.mkdirSync(folder, { recursive: true });
const inputPath = path.join(folder, 'tone-44100-stereo-s16le.raw');
const outputPath = path.join(folder, 'tone-48000-stereo-s16le.raw');
fs.writeFileSync(inputPath, Buffer.from(toneI16.buffer));
reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: inputPath, outputPath, typeOfBinData: DataType.I16 });
console.log(`reSampleAudioFile:   ${inputPath} (${fs.statSync(inputPath).size} bytes) -> ${outputPath} (${fs.statSync(outputPath).size} bytes)`);
if (!kept) fs.rmSync(folder, { recursive: true, force: true });

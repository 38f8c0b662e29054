'use strict';

// Prints, as JSON, the binary the package in this folder loads and the SHA-256 of what a fixed
// set of calls gives: the three one-shot functions, their promise form and the Resampler, fed in
// uneven chunks into reused memory, plus the texts of a refused call. scripts/ci-node-gyp.sh runs
// it against the CMake and the node-gyp build, which must agree byte for byte.

const assert = require('node:assert/strict');
const { createHash } = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const pkg = path.join(__dirname, '..');
const m = require(path.join(pkg, 'lib', 'index.js'));
const promises = require(path.join(pkg, 'lib', 'promises.js'));

// Two tones and a little noise from a fixed generator, a phase per channel; peaks past full scale
// when gain > 1, where I16 output clips.
function signal(frames, channels, gain = 0.9) {
  const samples = new Float32Array(frames * channels);
  let seed = 2024;
  for (let f = 0; f < frames; f += 1) {
    for (let c = 0; c < channels; c += 1) {
      seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
      samples[f * channels + c] = gain * (0.6 * Math.sin(0.029 * f + c) + 0.25 * Math.sin(0.41 * f + 2 * c) +
        0.1 * (seed / 2 ** 32 - 0.5));
    }
  }
  return samples;
}
const f32 = (samples, extra = 0) => Buffer.concat([Buffer.from(samples.buffer), Buffer.alloc(extra, 0x5a)]);
const i16 = (samples, extra = 0) => Buffer.concat([
  Buffer.from(Int16Array.from(samples, (v) => Math.max(-32768, Math.min(32767, Math.round(v * 32767)))).buffer),
  Buffer.alloc(extra, 0xa5)]);
const settings = (sampleRateInput, sampleRateOutput, channels) => ({ sampleRateInput, sampleRateOutput, channels });

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-digests-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));

function viaFile(args, input, type) {
  const inputRawPath = path.join(tmp, 'in.raw');
  const outputPath = path.join(tmp, 'out.raw');
  fs.writeFileSync(inputRawPath, input);
  m.reSampleAudioFile({ argsAudioToReSample: args, inputRawPath, outputPath, typeOfBinData: type });
  return fs.readFileSync(outputPath);
}

// A stream through one Resampler, in chunks of the sizes given in turn, into one reused output.
function streamed(options, input, chunkSizes) {
  const resampler = new m.Resampler(options);
  const room = Buffer.alloc(Math.max(...chunkSizes.map((size) => resampler.maxOutputBytes(size)), resampler.maxOutputBytes()));
  const parts = [];
  for (let at = 0, i = 0; at < input.length; i += 1) {
    const chunk = input.subarray(at, at + chunkSizes[i % chunkSizes.length]);
    at += chunk.length;
    parts.push(Buffer.from(resampler.process(chunk, room)));
  }
  parts.push(Buffer.from(resampler.flush(room)));
  return Buffer.concat(parts);
}

function refused(call) {
  try {
    call();
  } catch (error) {
    return Buffer.from(JSON.stringify({ name: error.name, code: error.code, message: error.message }));
  }
  throw new Error('the call was not refused');
}

const cases = {
  'buffers F32 stereo 44100 to 48000': () => m.reSampleBuffers({ argsAudioToReSample: settings(44100, 48000, 2),
    inputBuffer: f32(signal(44100, 2)) }),
  'buffers F32 mono 48000 to 16000': () => m.reSampleBuffers({ argsAudioToReSample: settings(48000, 16000, 1),
    inputBuffer: f32(signal(48000, 1)) }),
  'buffers F32 three channels 8000 to 44100, partial frame': () => m.reSampleBuffers({
    argsAudioToReSample: settings(8000, 44100, 3), inputBuffer: f32(signal(5000, 3), 4 + 2) }),
  'buffers F32 eight channels 64000 to 44100': () => m.reSampleBuffers({ argsAudioToReSample: settings(64000, 44100, 8),
    inputBuffer: f32(signal(6400, 8)) }),
  'int16 stereo 22050 to 44100, clipping': () => m.reSampleInt16Buffer({ argsAudioToReSample: settings(22050, 44100, 2),
    inputInt16Buffer: i16(signal(22050, 2, 1.3)) }),
  'int16 mono 11025 to 48000, odd byte': () => m.reSampleInt16Buffer({ argsAudioToReSample: settings(11025, 48000, 1),
    inputInt16Buffer: i16(signal(9000, 1), 1) }),
  'file F32 mono 32000 to 44100': () => viaFile(settings(32000, 44100, 1), f32(signal(32000, 1), 3), m.DataType.F32),
  'file I16 stereo 44100 to 22050': () => viaFile(settings(44100, 22050, 2), i16(signal(30000, 2), 3), m.DataType.I16),
  'Resampler F32 stereo 44100 to 48000, uneven chunks': () => streamed(
    { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 }, f32(signal(40000, 2)), [4096, 1001, 3, 65536]),
  'Resampler I16 mono 48000 to 8000, uneven chunks': () => streamed(
    { sampleRateInput: 48000, sampleRateOutput: 8000, channels: 1, type: m.DataType.I16 }, i16(signal(48000, 1), 1),
    [7, 2048, 999]),
  'refused: output rate 0': () => refused(() => m.reSampleBuffers({ argsAudioToReSample: settings(44100, 0, 1),
    inputBuffer: f32(signal(100, 1)) })),
};

async function main() {
  const digests = {};
  for (const [name, call] of Object.entries(cases)) digests[name] = createHash('sha256').update(call()).digest('hex');
  const args = { argsAudioToReSample: settings(16000, 44100, 2), inputBuffer: f32(signal(16000, 2)) };
  const promised = await promises.reSampleBuffers(args);
  assert.ok(promised.equals(m.reSampleBuffers(args)), 'the promise gives what the call gives');
  digests['promises F32 stereo 16000 to 44100'] = createHash('sha256').update(promised).digest('hex');
  const binary = Object.keys(require.cache).find((file) => file.endsWith('.node'));
  console.log(JSON.stringify({ binary, digests }, null, 2));
}
main();

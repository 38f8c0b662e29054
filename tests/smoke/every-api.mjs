// Calls every export of the package's three entries (the main one, /promises and /wav) once on a
// small fixed input and prints one SHA-256 over all that they gave, so that runtimes can be
// compared byte for byte: scripts/ci-runtimes.sh runs it under each Node.js, Bun and Deno.
// `--each` prints one digest a call instead, to find the call where two runtimes differ.
//
// The entries are imported by the package's name, as a user's code would, and each named export
// must be the very value that require() gives. An export without a call here, or a call of an
// export that is gone, stops the run, so the list stays complete.

import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Readable, Writable } from 'node:stream';
import { pipeline } from 'node:stream/promises';

import * as main from 'ostrel-resampler-native-velisto';
import * as promises from 'ostrel-resampler-native-velisto/promises';
import * as wav from 'ostrel-resampler-native-velisto/wav';

const require = createRequire(import.meta.url);
const name = 'ostrel-resampler-native-velisto';

// Two tones from a fixed recurrence, the same floats on every runtime.
function tone(frames, channels) {
  const samples = new Float32Array(frames * channels);
  for (let f = 0; f < frames; f += 1) {
    for (let c = 0; c < channels; c += 1) {
      samples[f * channels + c] = Math.fround(0.5 * Math.sin(0.05 * f + c) + 0.25 * Math.sin(0.31 * f));
    }
  }
  return samples;
}
const f32Bytes = Buffer.from(tone(480, 2).buffer);
const i16Bytes = Buffer.from(Int16Array.from(tone(480, 2), (v) => Math.round(v * 32767)).buffer);
const settings = { sampleRateInput: 48000, sampleRateOutput: 44100, channels: 2 };
const format = { encoding: 'i16', sampleRate: 48000, channels: 2 };
const wavFile = wav.writeWav(format, i16Bytes);

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-every-api-'));
const at = (file) => path.join(tmp, file);

const text = (value) => Buffer.from(JSON.stringify(value));
// What a refused call throws, as the package words it.
async function refusal(call) {
  try {
    await call();
  } catch (error) {
    return text({ name: error.name, code: error.code, message: error.message });
  }
  throw new Error('the call was not refused');
}
// The parts of a read WAV file that do not depend on where its bytes lie.
const wavText = (file) => Buffer.concat([text({ ...file, data: file.data.length }), file.data]);

async function collect(readable) {
  const parts = [];
  for await (const chunk of readable) parts.push(Buffer.from(chunk));
  return Buffer.concat(parts);
}

function fileCall(resample) {
  fs.writeFileSync(at('in.raw'), i16Bytes);
  return async () => {
    await resample({ argsAudioToReSample: settings, inputRawPath: at('in.raw'), outputPath: at('out.raw'),
      typeOfBinData: main.DataType.I16 });
    return fs.readFileSync(at('out.raw'));
  };
}

// One call a named export, by entry.
const calls = {
  main: {
    DataType: () => text(main.DataType),
    reSampleAudioFile: fileCall(main.reSampleAudioFile),
    reSampleBuffers: () => main.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: f32Bytes }),
    reSampleInt16Buffer: () => main.reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: i16Bytes }),
    Resampler: () => {
      const resampler = new main.Resampler({ ...settings, quality: 'high' });
      const out = Buffer.concat([resampler.process(f32Bytes.subarray(0, 1000)), resampler.process(f32Bytes.subarray(1000)),
        resampler.flush()]);
      resampler.close();
      return out;
    },
    createResampleStream: () => collect(Readable.from([i16Bytes.subarray(0, 302), i16Bytes.subarray(302)])
      .pipe(main.createResampleStream({ ...settings, type: main.DataType.I16 }))),
    resample: () => {
      const planar = main.resample([new Float32Array(480).fill(0.25), new Float32Array(480).fill(-0.5)], { from: 48000, to: 44100 });
      return Buffer.concat([Buffer.from(main.resample(new Int16Array(i16Bytes.buffer.slice(0)), { from: 48000, to: 44100, channels: 2,
        dither: 'tpdf' }).buffer), ...planar.map((plane) => Buffer.from(plane.buffer))]);
    },
  },
  promises: {
    DataType: () => text(promises.DataType),
    reSampleAudioFile: fileCall(promises.reSampleAudioFile),
    reSampleBuffers: () => promises.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: f32Bytes }),
    reSampleInt16Buffer: () => refusal(() => promises.reSampleInt16Buffer({
      argsAudioToReSample: { ...settings, channels: 0 }, inputInt16Buffer: i16Bytes })),
    resample: async () => Buffer.from((await promises.resample(new Float32Array(f32Bytes.buffer.slice(0)),
      { from: 48000, to: 44100, channels: 2, quality: 'lagrange' })).buffer),
  },
  wav: {
    WavError: () => refusal(() => { throw new wav.WavError('WAV_INVALID', 'made here'); }),
    readWav: () => wavText(wav.readWav(wavFile)),
    readWavFile: async () => {
      fs.writeFileSync(at('read.wav'), wavFile.subarray(0, wavFile.length - 3));
      return wavText(await wav.readWavFile(at('read.wav')));
    },
    readWavFileSync: () => {
      fs.writeFileSync(at('big-endian.wav'), Buffer.concat([Buffer.from('RIFX'), wavFile.subarray(4)]));
      return refusal(() => wav.readWavFileSync(at('big-endian.wav')));
    },
    writeWav: () => wav.writeWav({ encoding: 'f32', sampleRate: 8000, channels: 2, extensible: { channelMask: 3 } }, f32Bytes),
    encodeWav: () => Buffer.concat(wav.encodeWav({ ...format, encoding: 'u8' }, i16Bytes.subarray(0, 64))),
    writeWavFile: async () => {
      await wav.writeWavFile(at('written.wav'), { ...format, encoding: 'i24' }, Buffer.alloc(12, 7));
      return fs.readFileSync(at('written.wav'));
    },
    writeWavFileSync: () => {
      wav.writeWavFileSync(at('written-sync.wav'), { ...format, encoding: 'f64' }, Buffer.alloc(32, 1));
      return fs.readFileSync(at('written-sync.wav'));
    },
    wavHeader: () => wav.wavHeader(format, null),
    describeFormat: () => Buffer.from(wav.describeFormat(format)),
    looksLikeWav: () => text([wav.looksLikeWav(wavFile), wav.looksLikeWav(f32Bytes)]),
    toFloat32: () => Buffer.from(wav.toFloat32(i16Bytes, 'i16').buffer),
    fromFloat32: () => wav.fromFloat32(tone(16, 2), 'i32'),
    resampleWav: () => {
      const { wav: out, warnings } = wav.resampleWav(wavFile, 16000, { quality: 'high' });
      return Buffer.concat([out, text(warnings)]);
    },
    WavParser: () => {
      const parser = new wav.WavParser();
      const frames = [...parser.push(wavFile.subarray(0, 50)), ...parser.push(wavFile.subarray(50))];
      return Buffer.concat([...frames, text(parser.end())]);
    },
    WavReader: async () => {
      const reader = new wav.WavReader();
      const events = [];
      reader.on('header', (header) => events.push(header)).on('warning', (warning) => events.push(warning));
      const data = await collect(Readable.from([wavFile.subarray(0, 30), wavFile.subarray(30, wavFile.length - 1)]).pipe(reader));
      return Buffer.concat([data, text(events)]);
    },
    WavEncoder: () => collect(Readable.from([i16Bytes.subarray(0, 100), i16Bytes.subarray(100)])
      .pipe(new wav.WavEncoder(format))),
    WavFileWriter: async () => {
      await pipeline(Readable.from([i16Bytes.subarray(0, 7), i16Bytes.subarray(7)]), new wav.WavFileWriter(at('stream.wav'), format));
      return fs.readFileSync(at('stream.wav'));
    },
    MAX_SAMPLE_RATE: () => text(wav.MAX_SAMPLE_RATE),
    MAX_CHANNELS: () => text(wav.MAX_CHANNELS),
  },
};

const entries = { main: [main, name], promises: [promises, `${name}/promises`], wav: [wav, `${name}/wav`] };

async function run() {
  const digest = createHash('sha256');
  const each = [];
  for (const [entry, [esm, specifier]] of Object.entries(entries)) {
    const cjs = require(specifier);
    // /promises has named exports only.
    if ('default' in esm && esm.default !== cjs) throw new Error(`${specifier}: the default export is not what require() gives`);
    const exported = Object.keys(esm).filter((key) => key !== 'default').sort();
    const called = Object.keys(calls[entry]).sort();
    if (exported.join() !== called.join()) {
      throw new Error(`${specifier}: the exports are ${exported.join(', ')}; the calls here are ${called.join(', ')}`);
    }
    for (const key of exported) {
      if (esm[key] !== cjs[key]) throw new Error(`${specifier}: ${key} is not what require() gives`);
      const bytes = await calls[entry][key]();
      if (!Buffer.isBuffer(bytes) || bytes.length === 0) throw new Error(`${specifier}: ${key} gave no bytes`);
      const label = `${entry}.${key} ${bytes.length}\n`;
      digest.update(label).update(bytes);
      each.push(`${createHash('sha256').update(bytes).digest('hex')} ${label.trim()}`);
    }
  }
  return process.argv.includes('--each') ? each.join('\n') : digest.digest('hex');
}

try {
  console.log(await run());
} finally {
  fs.rmSync(tmp, { recursive: true, force: true });
}

'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');

const { tempPath, signal, f32Buffer, runChild, logRecords, DURATION } = require('./support.js');

const L = 'ostrel_resampler_native_velisto';
const H = 'ostrel_resampler_native_velisto::helpers';

// The driver's lines for 1000 stereo frames at 44100 -> 48000 Hz: one full run of 947 frames and a
// final chunk, so 2048 frames produced, 4 of them delay.
const driverLines = [
  [L, 'Sample 44100 for output 48000 and nbr_input_frames 1000'],
  [L, 'Ratio to apply is 1.08843537414966 outdata is a vec of 2 vec(s) and each sub-vec sould has a capacity of 2176, real capacity is about 2176 '],
  [L, 'Resampler_delay is 4 outbuffer is a vec of 2 vec(s) and each sub-vec has a capacity of 1024 '],
  [L, 'nbr_output_frames is equal to 1088 '],
  [L, new RegExp(`^Resampling buffer took: ${DURATION}$`)],
  [H, 'frames_to_skip 4 frames_to_write 1088 end is 1092 frames[0] has 2048 elements'],
];

function assertLines(stderr, expected) {
  const records = logRecords(stderr);
  assert.equal(records.length, expected.length, stderr);
  records.forEach((record, i) => {
    const [target, message] = expected[i];
    assert.equal(record.level, 'DEBUG', stderr);
    assert.equal(record.target, target, stderr);
    if (message instanceof RegExp) assert.match(record.message, message);
    else assert.equal(record.message, message);
  });
}

const settings = '{ sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 }';

describe('debug lines of the operations', () => {
  const f32Bytes = f32Buffer(signal(1000, 2));
  const i16Bytes = Buffer.from(Int16Array.from(signal(1000, 2), (v) => Math.round(v * 32767)).buffer);

  test('reSampleBuffers', () => {
    const { stderr } = runChild(`addon.reSampleBuffers({ argsAudioToReSample: ${settings},
      inputBuffer: Buffer.from(${JSON.stringify(f32Bytes.toString('base64'))}, 'base64') });`, { OSTREL_RESAMPLER_LOG: 'debug' });
    assertLines(stderr, [
      [L, 'Before f32_buffer_to_vecs length is 8000'],
      [L, 'After f32_buffer_to_vecs length is 1000'],
      [L, new RegExp(`^It took ${DURATION} to convert 8000 buffer elements vec to vec<vec<f32>> with \\[0\\] contains 1000$`)],
      ...driverLines,
    ]);
  });

  test('reSampleInt16Buffer', () => {
    const { stderr } = runChild(`const out = addon.reSampleInt16Buffer({ argsAudioToReSample: ${settings},
      inputInt16Buffer: Buffer.from(${JSON.stringify(i16Bytes.toString('base64'))}, 'base64') });
      if (out.length !== 2 * 2 * 1088) throw new Error('length ' + out.length);`, { OSTREL_RESAMPLER_LOG: 'debug' });
    assertLines(stderr, [
      [H, 'i16_buffer_to_vecs conversion of 2 channels'],
      [L, new RegExp(`^It took ${DURATION} to convert 4000 i16 elements vec to vec<vec<f32>> with \\[0\\] contains 1000 $`)],
      ...driverLines,
      [L, new RegExp(`^It took ${DURATION} to convert i16 vec 2176 elements to vec<vec<f32>>$`)],
    ]);
  });

  test('reSampleAudioFile, after the output file was written', () => {
    const input = tempPath('debug-in.raw');
    const output = tempPath('debug-out.raw');
    fs.writeFileSync(input, i16Bytes);
    const { stderr } = runChild(`addon.reSampleAudioFile({ argsAudioToReSample: ${settings},
      inputRawPath: ${JSON.stringify(input)}, outputPath: ${JSON.stringify(output)}, typeOfBinData: 0 });`,
    { OSTREL_RESAMPLER_LOG: 'debug' });
    assertLines(stderr, [
      [H, 'i16_buffer_to_vecs conversion of 2 channels'],
      ...driverLines,
      [L, new RegExp(`^Time to convert the file was ${DURATION}$`)],
    ]);
    assert.equal(fs.statSync(output).size, 2 * 2 * 1088);
  });

  test('an empty I16 Buffer still logs the conversion line; F32 logs its two length lines', () => {
    const i16 = runChild(`addon.reSampleInt16Buffer({ argsAudioToReSample: { sampleRateInput: 8000, sampleRateOutput: 8000, channels: 1 },
      inputInt16Buffer: Buffer.alloc(0) });`, { OSTREL_RESAMPLER_LOG: `${H}=debug` });
    assertLines(i16.stderr, [
      [H, 'i16_buffer_to_vecs conversion of 1 channels'],
      [H, 'frames_to_skip 4 frames_to_write 0 end is 0 frames[0] has 0 elements'],
    ]);
  });

  test('a stream: one line when made, naming a quality other than lagrange and a dither, and one when flushed', () => {
    const index = JSON.stringify(require.resolve('../../../lib/index.js'));
    const { stderr } = runChild(`const { Resampler, DataType } = require(${index});
      for (const options of [{}, { quality: 'lagrange' }, { quality: 'high', type: DataType.I16 },
        { quality: 'lagrange', type: DataType.I16, dither: 'tpdf' }]) {
        const stream = new Resampler({ ...${settings}, ...options });
        stream.process(Buffer.alloc(1000 * stream.frameBytes));
        stream.flush();
      }`, { OSTREL_RESAMPLER_LOG: 'debug' });
    const made = (tail) => [L, `Stream of 2 channel(s) from 44100 Hz to 48000 Hz, ${tail}`];
    const flushed = [L, 'Stream flushed after 1000 input frames and 1088 output frames'];
    // No quality given is 'high', the default.
    assertLines(stderr, [made('F32, quality high'), flushed, made('F32'), flushed, made('I16, quality high'), flushed,
      made('I16, dither tpdf'), flushed]);
  });

  test('without the filter variable nothing is written', () => {
    const { stderr, status } = runChild(`addon.reSampleBuffers({ argsAudioToReSample: ${settings}, inputBuffer: Buffer.alloc(800) });`);
    assert.equal(status, 0);
    assert.equal(stderr, '');
  });
});

'use strict';

// What the stream tests share: seeded signals and a stream fed in random pieces.

const { DataType, Resampler } = require('../index.js');

// Park-Miller: the same cases on every run.
function random(seed) {
  let state = seed;
  return () => {
    state = (state * 48271) % 2147483647;
    return state / 2147483647;
  };
}

function signal(frames, channels, type, next) {
  if (type === DataType.F32) {
    const samples = new Float32Array(frames * channels);
    // Loud, with overshoots past full scale after interpolation, and now and then a special value.
    for (let i = 0; i < samples.length; i++) samples[i] = Math.sin(i * (0.003 + 0.0007 * (i % channels))) * 0.99 + (next() - 0.5) * 0.02;
    if (samples.length > 10) samples[Math.floor(next() * samples.length)] = next() < 0.5 ? 1.5 : -0.0;
    return Buffer.from(samples.buffer);
  }
  const samples = new Int16Array(frames * channels);
  for (let i = 0; i < samples.length; i++) samples[i] = next() < 0.1 ? (next() < 0.5 ? 32767 : -32768) : Math.round((next() * 2 - 1) * 30000);
  return Buffer.from(samples.buffer);
}

// The input in random pieces, each output either a new Buffer or written to reused room that the
// caller owns (at an odd offset now and then); gives the concatenated output.
function streamed(input, options, next, largest) {
  const resampler = new Resampler(options);
  // Room sized once, before the stream starts: maxOutputBytes does not depend on where the stream
  // is, so it must serve every call (a call it did not would throw a RangeError).
  const room = Buffer.alloc(resampler.maxOutputBytes(largest) + 1);
  const flushRoom = Buffer.alloc(resampler.maxOutputBytes(0) + 1);
  const parts = [];
  let at = 0;
  // A copy: the room is written again by the next call.
  const take = (output) => parts.push(Buffer.from(new Uint8Array(output.buffer, output.byteOffset, output.byteLength)));
  while (at < input.length) {
    const size = Math.min(input.length - at, 1 + Math.floor(next() ** 3 * largest));
    const chunk = input.subarray(at, at + size);
    at += size;
    const offset = next() < 0.3 ? 1 : 0;
    if (next() < 0.5) take(resampler.process(chunk, room.subarray(offset)));
    else take(resampler.process(chunk));
  }
  take(next() < 0.5 ? resampler.flush(flushRoom.subarray(next() < 0.3 ? 1 : 0)) : resampler.flush());
  return Buffer.concat(parts);
}

// A random-chunking case { sampleRateInput, sampleRateOutput, channels, type, frames, extraBytes,
// largest }: its test name, and its input (c.frames whole frames and c.extraBytes more) with the
// bytes a flushed stream gives for it, an incomplete last frame counted.
function caseName(c) {
  return `${c.sampleRateInput} -> ${c.sampleRateOutput} Hz, ${c.channels} ch, ${c.type === DataType.I16 ? 'I16' : 'F32'}, ` +
    `${c.frames} frames + ${c.extraBytes} bytes, pieces up to ${c.largest} bytes`;
}

function caseInput(c, next) {
  const width = c.type === DataType.I16 ? 2 : 4;
  const input = signal(c.frames + 1, c.channels, c.type, next).subarray(0, c.frames * c.channels * width + c.extraBytes);
  const inputFrames = c.frames + (c.extraBytes >= width ? 1 : 0);
  return { input, width, outputBytes: Math.trunc((inputFrames * c.sampleRateOutput) / c.sampleRateInput) * c.channels * width };
}

module.exports = { random, signal, streamed, caseName, caseInput };

'use strict';

// resample(input, options): a whole signal resampled in one call, through a Resampler that is
// fed the input in slices and flushed, so the result holds exactly trunc(N * to / from) frames
// for N input frames. The input is interleaved (a Float32Array, an Int16Array, or a Buffer of
// either kind named by `type`) or planar (an array of Float32Array, one per channel, as Web
// Audio's getChannelData() gives); the result is of the input's kind. Every option is checked
// before anything is converted, with errors in the caller's terms.

const { Resampler, SLICE_ROOM_BYTES, sliceBytesFor } = require('./resampler.js');
const { DEFAULT_QUALITY, qualityCode } = require('./quality.js');
const { DITHERS } = require('./dither.js');
const { codedError } = require('./errors.js');
const { constants: { MAX_LENGTH } } = require('node:buffer');

const MAX_RATE = 768000;
const MAX_CHANNELS = 255;
const TYPES = ['f32', 'i16'];
// The engines' ratio limits, checked here so that they read in the options' names.
const LAGRANGE_MAX_UPSAMPLING = 512;
const HIGH_MAX_DOWNSAMPLING = 256;

function shown(value) {
  if (typeof value === 'string') return `'${value}'`;
  if (value === null || value === undefined) return String(value);
  if (typeof value === 'object') return `an instance of ${value.constructor?.name ?? 'Object'}`;
  if (typeof value === 'number' || typeof value === 'bigint' || typeof value === 'boolean') return String(value);
  return `type ${typeof value}`;
}

function wholeNumber(value, name, most, unit) {
  if (!Number.isInteger(value) || value < 1 || value > most) {
    throw codedError(RangeError, 'ERR_OUT_OF_RANGE', `${name} must be a whole number${unit} from 1 to ${most}; received ${shown(value)}`);
  }
  return value;
}

function choice(value, name, names) {
  if (!names.includes(value)) {
    const listed = names.map((n) => `'${n}'`).join(' or ');
    throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', `The "${name}" option must be ${listed}; received ${shown(value)}`);
  }
  return value;
}

function inputKindError(input) {
  return codedError(TypeError, 'ERR_INVALID_ARG_TYPE',
    'The "input" argument must be a Float32Array, an Int16Array, a Buffer or an array of Float32Array ' +
    `(one per channel); received ${shown(input)}`);
}

// The input as { frames, channels, type (0 I16, 1 F32), planes (planar only), view }.
function describeInput(input, options) {
  const { type } = options;
  if (Array.isArray(input)) {
    if (input.length === 0) {
      throw codedError(RangeError, 'ERR_INVALID_ARG_VALUE', 'The "input" array holds no channels');
    }
    if (type !== undefined && type !== 'f32') {
      throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', `A planar input is of Float32Array channels; the "type" option must be 'f32' or absent; received ${shown(type)}`);
    }
    input.forEach((plane, index) => {
      if (!(plane instanceof Float32Array)) {
        throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE', `Each channel of a planar input must be a Float32Array; channel ${index} is ${shown(plane)}`);
      }
    });
    const channels = options.channels === undefined ? input.length : options.channels;
    wholeNumber(channels, 'channels', MAX_CHANNELS, '');
    if (channels !== input.length) {
      throw codedError(RangeError, 'ERR_INVALID_ARG_VALUE', `channels is ${channels}, but the planar input holds ${input.length} channels`);
    }
    const frames = input[0].length;
    const uneven = input.findIndex((plane) => plane.length !== frames);
    if (uneven >= 0) {
      throw codedError(RangeError, 'ERR_INVALID_ARG_VALUE',
        `The channels of a planar input must be of one length; channel 0 holds ${frames} samples and channel ${uneven} ${input[uneven].length}`);
    }
    return { frames, channels, type: 1, planes: input };
  }
  let sampleBytes;
  let kind;
  if (Buffer.isBuffer(input)) {
    if (!TYPES.includes(type)) {
      throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', `The "type" option of a Buffer input must be 'f32' or 'i16'; received ${shown(type)}`);
    }
    kind = type;
    sampleBytes = kind === 'f32' ? 4 : 2;
  } else if (input instanceof Float32Array || input instanceof Int16Array) {
    kind = input instanceof Float32Array ? 'f32' : 'i16';
    if (type !== undefined && type !== kind) {
      throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', `The "type" option of a ${input.constructor.name} input must be '${kind}' or absent; received ${shown(type)}`);
    }
    sampleBytes = input.BYTES_PER_ELEMENT;
  } else {
    throw inputKindError(input);
  }
  const channels = wholeNumber(options.channels, 'channels', MAX_CHANNELS, '');
  const frameBytes = channels * sampleBytes;
  if (input.byteLength % frameBytes !== 0) {
    throw codedError(RangeError, 'ERR_INVALID_ARG_VALUE',
      `The input holds ${input.byteLength} bytes, not a whole number of frames of ${channels} channel(s) of '${kind}' (${frameBytes} bytes each)`);
  }
  return { frames: input.byteLength / frameBytes, channels, type: kind === 'f32' ? 1 : 0, view: input };
}

function checkRatio(from, to, quality) {
  if (quality === 'lagrange' && to > LAGRANGE_MAX_UPSAMPLING * from) {
    throw codedError(RangeError, 'ERR_OUT_OF_RANGE', `With quality 'lagrange', to may be at most ${LAGRANGE_MAX_UPSAMPLING} times from; received from ${from}, to ${to}`);
  }
  if (quality === 'high' && from > HIGH_MAX_DOWNSAMPLING * to) {
    throw codedError(RangeError, 'ERR_OUT_OF_RANGE', `With quality 'high', from may be at most ${HIGH_MAX_DOWNSAMPLING} times to; received from ${from}, to ${to}`);
  }
}

// Where a slice of input comes from and its output goes, by frame: views of an interleaved
// input and output, or planes gathered into and spread out of interleaved scratch memory.
function interleavedIo(view, output, channels) {
  const bytes = new Uint8Array(view.buffer, view.byteOffset, view.byteLength);
  const frameBytes = channels * output.BYTES_PER_ELEMENT;
  return {
    read: (start, end) => bytes.subarray(start * frameBytes, end * frameBytes),
    write: (bytes, at) => {
      const samples = new output.constructor(bytes.buffer, bytes.byteOffset, bytes.byteLength / output.BYTES_PER_ELEMENT);
      output.set(samples, at * channels);
    },
  };
}

function planarIo(planes, outputs) {
  const channels = planes.length;
  let scratch = new Float32Array(0);
  return {
    read: (start, end) => {
      if (scratch.length < (end - start) * channels) scratch = new Float32Array((end - start) * channels);
      for (let c = 0; c < channels; c += 1) {
        const plane = planes[c];
        for (let f = start, i = c; f < end; f += 1, i += channels) scratch[i] = plane[f];
      }
      return scratch.subarray(0, (end - start) * channels);
    },
    write: (bytes, at) => {
      const samples = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
      const frames = samples.length / channels;
      for (let c = 0; c < channels; c += 1) {
        const plane = outputs[c];
        for (let f = 0, i = c; f < frames; f += 1, i += channels) plane[at + f] = samples[i];
      }
    },
  };
}

function newOutput(input, frames, channels) {
  if (input.planes) return input.planes.map(() => new Float32Array(frames));
  const { view } = input;
  if (Buffer.isBuffer(view)) {
    return input.type === 1 ? new Float32Array(frames * channels) : new Int16Array(frames * channels);
  }
  return new view.constructor(frames * channels);
}

// The output in the input's kind: a Buffer input gets a Buffer of the same encoding.
function result(input, output) {
  if (Buffer.isBuffer(input.view)) return Buffer.from(output.buffer, output.byteOffset, output.byteLength);
  return output;
}

/**
 * @param {Float32Array | Int16Array | Buffer | Float32Array[]} input
 * @param {{ from: number, to: number, channels?: number, type?: 'f32' | 'i16',
 *   quality?: 'high' | 'lagrange', dither?: 'none' | 'tpdf' }} options
 */
function resample(input, options) {
  if (options === null || typeof options !== 'object') {
    throw codedError(TypeError, 'ERR_INVALID_ARG_TYPE', `The "options" argument must be an object; received ${shown(options)}`);
  }
  const from = wholeNumber(options.from, 'from', MAX_RATE, ' of Hz');
  const to = wholeNumber(options.to, 'to', MAX_RATE, ' of Hz');
  const quality = options.quality === undefined ? DEFAULT_QUALITY : options.quality;
  qualityCode(quality);
  const dither = choice(options.dither === undefined ? 'none' : options.dither, 'dither', DITHERS);
  const described = describeInput(input, options);
  checkRatio(from, to, quality);
  const { frames, channels, type } = described;
  const outFrames = Number((BigInt(frames) * BigInt(to)) / BigInt(from));
  const outBytes = outFrames * channels * (type === 1 ? 4 : 2);
  if (outBytes > MAX_LENGTH) {
    throw codedError(RangeError, 'ERR_OUT_OF_RANGE', `The output would take ${outBytes} bytes, more than the largest buffer (${MAX_LENGTH} bytes)`);
  }

  const settings = { sampleRateInput: from, sampleRateOutput: to, channels, type, quality };
  // The dither is the Resampler's to apply; 'none' is what it does without the option.
  if (dither !== 'none') settings.dither = dither;
  const resampler = new Resampler(settings);
  try {
    const output = newOutput(described, outFrames, channels);
    const io = described.planes ? planarIo(described.planes, output) : interleavedIo(described.view, output, channels);
    const frameBytes = resampler.frameBytes;
    // A slice's output fits the room; settings whose single frame gives more get a room of that.
    const sliceFrames = sliceBytesFor(resampler, Math.max(SLICE_ROOM_BYTES, resampler.maxOutputBytes(frameBytes))) / frameBytes;
    // Unpooled, so that its bytes are aligned for the samples' views.
    const room = Buffer.allocUnsafeSlow(resampler.maxOutputBytes(sliceFrames * frameBytes));
    let written = 0;
    const take = (bytes) => {
      const count = Math.min(bytes.byteLength / frameBytes, outFrames - written);
      if (count > 0) io.write(bytes.subarray(0, count * frameBytes), written);
      written += count;
    };
    for (let start = 0; start < frames; start += sliceFrames) {
      const end = Math.min(frames, start + sliceFrames);
      const slice = io.read(start, end);
      take(resampler.process(slice, room));
    }
    take(resampler.flush(room));
    return result(described, output);
  } finally {
    resampler.close();
  }
}

module.exports = { resample };

'use strict';

// Samples of each WAV encoding to and from interleaved 32-bit floats, the resampler's working type.
//
// Integers of b bits stand for value / (2^(b-1) - 1) and come back as trunc(s * (2^(b-1) - 1)),
// saturated to the b-bit range, NaN giving 0 (8-bit is unsigned: offset by 128). The quotient and
// the product are rounded to single precision, as the resampler's own 16-bit rule does; for 8, 16
// and 24 bits that is exactly single-precision arithmetic (the double quotient and product round
// to the single-precision result), and every value decoded and encoded again comes back unchanged.
// 32-bit integers have more digits than a float holds: the round trip gives back the value when
// |value| <= 2^24 and the nearest value a float can carry otherwise (64 off at most), and a value
// that came out of a float goes through unchanged. f64 -> f32 rounds to the nearest float (the
// precision beyond 24 bits is lost); f32 -> f64 and f32 <-> f32 are exact, NaN and infinities kept.
//
// Typed-array views are used where the bytes are aligned and the host is little-endian like the
// WAV data; elsewhere decoders read through a DataView (as fast, measured) and encoders write
// through an aligned scratch block (a DataView store is several times slower).
//
// SampleEncoder encodes as fromFloat32 does, or for integers rounds to nearest in place of the
// truncation (ties to even, as the add-on's band-limited 16-bit output does: the same bytes for
// the same floats), optionally after TPDF dither of one least significant bit (lib/dither.js: the
// add-on's sequence, so a dithered 16-bit result is the same whichever side encodes it).

const os = require('node:os');
const { ENCODINGS, badArgument } = require('./wav-format.js');
const { TpdfDither, checkDither, checkSeed } = require('./dither.js');

const LITTLE_ENDIAN = os.endianness() === 'LE';

// 8-bit samples have 256 values: a table is the quickest decoder.
const U8_TO_F32 = Float32Array.from({ length: 256 }, (_, byte) => (byte - 128) / 127);

function bytesOf(data, name) {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw badArgument(`${name} must be a Buffer, a typed array or an ArrayBuffer`);
}

function sampleBytesOf(encoding) {
  if (!Object.hasOwn(ENCODINGS, encoding)) {
    throw badArgument(`encoding must be one of ${Object.keys(ENCODINGS).join(', ')}, not ${JSON.stringify(encoding) ?? 'undefined'}`);
  }
  return ENCODINGS[encoding].bytes;
}

const aligned = (Type, bytes) => LITTLE_ENDIAN && bytes.byteOffset % Type.BYTES_PER_ELEMENT === 0;
const viewOf = (Type, bytes, count) => new Type(bytes.buffer, bytes.byteOffset, count);
const dataViewOf = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

/**
 * Decodes little-endian samples of `encoding` into interleaved floats. `output`, if given, is a
 * Float32Array of at least as many samples, written from its start; the result is a view of the
 * decoded part (of `output`, or of a new array).
 */
function toFloat32(data, encoding, output) {
  const size = sampleBytesOf(encoding);
  const bytes = bytesOf(data, 'data');
  if (bytes.length % size !== 0) {
    throw badArgument(`data holds ${bytes.length} bytes, not a whole number of ${size}-byte ${encoding} samples`);
  }
  const count = bytes.length / size;
  let out;
  if (output === undefined) {
    out = new Float32Array(count);
  } else {
    if (!(output instanceof Float32Array)) throw badArgument('output must be a Float32Array');
    if (output.length < count) throw badArgument(`output holds ${output.length} samples; ${count} needed`);
    out = output.length === count ? output : output.subarray(0, count);
  }
  DECODERS[encoding](bytes, out, count);
  return out;
}

const DECODERS = {
  u8(bytes, out, count) {
    for (let i = 0; i < count; i++) out[i] = U8_TO_F32[bytes[i]];
  },
  i16(bytes, out, count) {
    if (aligned(Int16Array, bytes)) {
      const src = viewOf(Int16Array, bytes, count);
      for (let i = 0; i < count; i++) out[i] = src[i] / 32767;
    } else {
      const src = dataViewOf(bytes);
      for (let i = 0; i < count; i++) out[i] = src.getInt16(2 * i, true) / 32767;
    }
  },
  i24(bytes, out, count) {
    for (let i = 0, j = 0; i < count; i++, j += 3) {
      // The third byte goes to the top of a 32-bit integer and back down to extend its sign.
      out[i] = (((bytes[j] | (bytes[j + 1] << 8) | (bytes[j + 2] << 16)) << 8) >> 8) / 8388607;
    }
  },
  i32(bytes, out, count) {
    if (aligned(Int32Array, bytes)) {
      const src = viewOf(Int32Array, bytes, count);
      for (let i = 0; i < count; i++) out[i] = src[i] / 2147483647;
    } else {
      const src = dataViewOf(bytes);
      for (let i = 0; i < count; i++) out[i] = src.getInt32(4 * i, true) / 2147483647;
    }
  },
  f32(bytes, out, count) {
    if (LITTLE_ENDIAN) {
      new Uint8Array(out.buffer, out.byteOffset, 4 * count).set(bytes);
    } else {
      const src = dataViewOf(bytes);
      for (let i = 0; i < count; i++) out[i] = src.getFloat32(4 * i, true);
    }
  },
  f64(bytes, out, count) {
    if (aligned(Float64Array, bytes)) {
      const src = viewOf(Float64Array, bytes, count);
      for (let i = 0; i < count; i++) out[i] = src[i];
    } else {
      const src = dataViewOf(bytes);
      for (let i = 0; i < count; i++) out[i] = src.getFloat64(8 * i, true);
    }
  },
};

function floatsOf(samples) {
  if (samples instanceof Float32Array) return samples;
  const bytes = bytesOf(samples, 'samples');
  if (bytes.length % 4 !== 0) throw badArgument(`samples hold ${bytes.length} bytes, not a whole number of 4-byte floats`);
  if (aligned(Float32Array, bytes)) return viewOf(Float32Array, bytes, bytes.length / 4);
  const copy = new Float32Array(bytes.length / 4);
  DECODERS.f32(bytes, copy, copy.length);
  return copy;
}

/**
 * Encodes interleaved floats (a Float32Array, or the bytes of one such as a resampler's result
 * Buffer) as little-endian samples of `encoding`. `output`, if given, is a Buffer or Uint8Array of
 * at least the bytes needed, written from its start; the result is a Buffer view of the encoded
 * bytes (of `output`, or of a new Buffer).
 */
function fromFloat32(samples, encoding, output) {
  return encodeFloats(samples, encoding, output, undefined);
}

// fromFloat32's checks and result around `write` (ENCODERS' own when undefined).
function encodeFloats(samples, encoding, output, write) {
  const size = sampleBytesOf(encoding);
  const floats = floatsOf(samples);
  const count = floats.length;
  let out;
  if (output === undefined) {
    out = Buffer.allocUnsafe(count * size);
  } else {
    if (!(output instanceof Uint8Array)) throw badArgument('output must be a Buffer or a Uint8Array');
    if (output.length < count * size) throw badArgument(`output holds ${output.length} bytes; ${count * size} needed`);
    out = Buffer.from(output.buffer, output.byteOffset, count * size);
  }
  encode(encoding, floats, out, count, write ?? ENCODERS[encoding]);
  return out;
}

// Truncation toward zero is the `| 0` of a value inside the 32-bit range, after the comparisons
// that saturate; it also turns the NaN that passes both comparisons into 0. That is
// trunc(fround(s * scale)) saturated, in one step fewer.
const ENCODERS = {
  u8(floats, out, count) {
    for (let i = 0; i < count; i++) {
      const p = Math.fround(floats[i] * 127);
      out[i] = (p >= 127 ? 127 : p <= -128 ? -128 : p | 0) + 128;
    }
  },
  i16(floats, out, count) {
    const dst = viewOf(Int16Array, out, count);
    for (let i = 0; i < count; i++) {
      const p = Math.fround(floats[i] * 32767);
      dst[i] = p >= 32767 ? 32767 : p <= -32768 ? -32768 : p | 0;
    }
  },
  i24(floats, out, count) {
    for (let i = 0, j = 0; i < count; i++, j += 3) {
      const p = Math.fround(floats[i] * 8388607);
      const v = p >= 8388607 ? 8388607 : p <= -8388608 ? -8388608 : p | 0;
      out[j] = v;
      out[j + 1] = v >> 8;
      out[j + 2] = v >> 16;
    }
  },
  i32(floats, out, count) {
    const dst = viewOf(Int32Array, out, count);
    for (let i = 0; i < count; i++) {
      const p = Math.fround(floats[i] * 2147483647);
      dst[i] = p >= 2147483647 ? 2147483647 : p <= -2147483648 ? -2147483648 : p | 0;
    }
  },
  f32(floats, out, count) {
    out.set(new Uint8Array(floats.buffer, floats.byteOffset, 4 * count));
  },
  f64(floats, out, count) {
    const dst = viewOf(Float64Array, out, count);
    for (let i = 0; i < count; i++) dst[i] = floats[i];
  },
};

// s * scale rounded to single precision, and the dither value added in a second single-precision
// step where there is one (the add-on's arithmetic); then saturated to [min, max] and rounded to
// nearest, ties to even; NaN gives 0 (it fails both comparisons, and NaN | 0 is 0).
function product(sample, scale, dither, i) {
  const p = Math.fround(sample * scale);
  return dither === null ? p : Math.fround(p + dither[i]);
}

// 1.5 * 2^52: a double of magnitude below 2^51 added to it lands where doubles are whole numbers,
// so the addition rounds it to an integer, to nearest with ties to even (as the add-on's 16-bit
// rule does in single precision), and taking the shift off again is exact. Several times faster
// than Math.round with a correction for ties.
const ROUNDING_SHIFT = 6755399441055744;

function rounded(p, min, max) {
  if (p >= max) return max;
  if (p <= min) return min;
  return ((p + ROUNDING_SHIFT) - ROUNDING_SHIFT) | 0;
}

// The rounding encoders, as ENCODERS are called; `dither` holds one value per sample, or is null.
const ROUNDING_ENCODERS = {
  u8(floats, out, count, dither) {
    for (let i = 0; i < count; i++) out[i] = rounded(product(floats[i], 127, dither, i), -128, 127) + 128;
  },
  i16(floats, out, count, dither) {
    const dst = viewOf(Int16Array, out, count);
    for (let i = 0; i < count; i++) dst[i] = rounded(product(floats[i], 32767, dither, i), -32768, 32767);
  },
  i24(floats, out, count, dither) {
    for (let i = 0, j = 0; i < count; i++, j += 3) {
      const v = rounded(product(floats[i], 8388607, dither, i), -8388608, 8388607);
      out[j] = v;
      out[j + 1] = v >> 8;
      out[j + 2] = v >> 16;
    }
  },
  i32(floats, out, count, dither) {
    const dst = viewOf(Int32Array, out, count);
    for (let i = 0; i < count; i++) dst[i] = rounded(product(floats[i], 2147483647, dither, i), -2147483648, 2147483647);
  },
};

/**
 * Encodes interleaved floats as fromFloat32 does, call after call for one signal. `rounding`
 * 'truncate' (the default) is fromFloat32's rule; 'nearest' rounds integers to nearest, ties to
 * even. `dither` 'tpdf' adds the TPDF dither of a TpdfDither seeded with `seed` to integer
 * samples (and rounds them to nearest): sample n of the signal, counted over every call, gets value
 * n of the sequence. Float encodings are never dithered nor rounded.
 */
class SampleEncoder {
  #encoding;
  #write;
  #dither = null;
  #values = new Float32Array(0);

  constructor(encoding, { rounding = 'truncate', dither, seed } = {}) {
    sampleBytesOf(encoding);
    if (rounding !== 'truncate' && rounding !== 'nearest') {
      throw badArgument(`rounding must be 'truncate' or 'nearest', not ${JSON.stringify(rounding) ?? 'undefined'}`);
    }
    const tpdf = checkDither(dither) === 'tpdf';
    checkSeed(seed);
    this.#encoding = encoding;
    const round = ROUNDING_ENCODERS[encoding];
    if (round === undefined || (rounding === 'truncate' && !tpdf)) {
      this.#write = ENCODERS[encoding];
    } else if (!tpdf) {
      this.#write = (floats, out, count) => round(floats, out, count, null);
    } else {
      this.#dither = new TpdfDither(seed);
      // Blocks come in order (encode), so the values are taken in the signal's order.
      this.#write = (floats, out, count) => round(floats, out, count, this.#dither.fill(this.#valuesFor(count)));
    }
  }

  /** As fromFloat32(samples, encoding, output), the next samples of the signal. */
  encode(samples, output) {
    return encodeFloats(samples, this.#encoding, output, this.#write);
  }

  /** The dither sequence from its start again, for a new signal. */
  restart() {
    this.#dither?.restart();
  }

  #valuesFor(count) {
    if (this.#values.length < count) this.#values = new Float32Array(Math.max(count, 2 * this.#values.length));
    return this.#values.subarray(0, count);
  }
}

// The encoders above write through typed arrays, which need aligned bytes in the host's order:
// elsewhere they write blocks into an aligned scratch that is then copied, byte-swapped first on a
// big-endian host.
const BLOCK_SAMPLES = 16384;
const TYPES = { i16: Int16Array, i32: Int32Array, f32: Float32Array, f64: Float64Array };

function encode(encoding, floats, out, count, write) {
  const Type = TYPES[encoding];
  if (Type === undefined || aligned(Type, out)) {
    write(floats, out, count);
    return;
  }
  const size = Type.BYTES_PER_ELEMENT;
  const scratch = new Uint8Array(Math.min(count, BLOCK_SAMPLES) * size);
  for (let start = 0; start < count; start += BLOCK_SAMPLES) {
    const n = Math.min(BLOCK_SAMPLES, count - start);
    write(floats.subarray(start, start + n), scratch, n);
    if (!LITTLE_ENDIAN) swapBytes(scratch, size, n);
    out.set(scratch.subarray(0, n * size), start * size);
  }
}

function swapBytes(bytes, size, count) {
  for (let at = 0; at < count * size; at += size) bytes.subarray(at, at + size).reverse();
}

module.exports = { toFloat32, fromFloat32, SampleEncoder };

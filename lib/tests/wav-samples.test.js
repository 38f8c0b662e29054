'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');

const { toFloat32, fromFloat32 } = require('../wav.js');

const badArgument = (message) => ({ code: 'WAV_INVALID_ARGUMENT', message });

// Little-endian bytes of integers of `size` bytes, written byte by byte (independently of the
// code under test).
function intBytes(values, size) {
  const bytes = Buffer.alloc(values.length * size);
  values.forEach((value, i) => {
    for (let b = 0; b < size; b++) bytes[i * size + b] = (value >> (8 * b)) & 0xff;
  });
  return bytes;
}

function readInts(bytes, size) {
  const values = new Array(bytes.length / size);
  for (let i = 0; i < values.length; i++) values[i] = bytes.readIntLE(i * size, size);
  return values;
}

// A seeded generator, so that a failure can be replayed.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

describe('integer samples come back unchanged through Float32', () => {
  // Every value of each width, in batches so that 24 bits fits in a modest amount of memory.
  const widths = [['u8', 1, 0, 255], ['i16', 2, -32768, 32767], ['i24', 3, -8388608, 8388607]];
  for (const [encoding, size, min, max] of widths) {
    test(`${encoding}: all ${max - min + 1} values`, () => {
      const batch = 1 << 20;
      for (let first = min; first <= max; first += batch) {
        const count = Math.min(batch, max - first + 1);
        const bytes = Buffer.alloc(count * size);
        for (let i = 0; i < count; i++) bytes.writeUIntLE((first + i) & (2 ** (8 * size) - 1), i * size, size);
        const back = fromFloat32(toFloat32(bytes, encoding), encoding);
        if (!back.equals(bytes)) {
          const at = back.findIndex((byte, i) => byte !== bytes[i]);
          assert.fail(`${encoding} value ${first + Math.floor(at / size)} came back changed`);
        }
      }
    });
  }

  test('i32: a million random values come back within 64, exactly up to 2^24, and a second round trip changes nothing', () => {
    const next = random(20240607);
    const values = [-2147483648, -2147483647, 2147483647, 2147483646, 0, 1, -1, 2 ** 24, -(2 ** 24), 2 ** 24 + 1, -(2 ** 24) - 1];
    for (let i = 0; i < 500000; i++) values.push(Math.floor(next() * 2 ** 32) - 2 ** 31);
    for (let i = 0; i < 500000; i++) values.push(Math.floor(next() * 2 ** 25) - 2 ** 24);
    const bytes = intBytes(values, 4);
    const once = fromFloat32(toFloat32(bytes, 'i32'), 'i32');
    const twice = fromFloat32(toFloat32(once, 'i32'), 'i32');
    assert.ok(twice.equals(once), 'the second round trip changed a value');
    const back = readInts(once, 4);
    let worst = 0;
    values.forEach((value, i) => {
      const error = Math.abs(back[i] - value);
      if (Math.abs(value) <= 2 ** 24) assert.equal(back[i], value, `value ${value}`);
      worst = Math.max(worst, error);
    });
    assert.ok(worst <= 64, `a value came back ${worst} off`);
  });
});

describe('decoding', () => {
  const cases = [
    ['u8', Buffer.from([0, 1, 128, 255]), [-128 / 127, -127 / 127, 0, 1]],
    ['i16', intBytes([-32768, -32767, 0, 1, 32767], 2), [-32768 / 32767, -1, 0, 1 / 32767, 1]],
    ['i24', intBytes([-8388608, -1, 0, 4194304, 8388607], 3), [-8388608 / 8388607, -1 / 8388607, 0, 4194304 / 8388607, 1]],
    ['i32', intBytes([-2147483648, 0, 1, 2147483647], 4), [-1, 0, 1 / 2147483647, 1]],
    ['f32', Buffer.from(new Float32Array([0.1, -2, Infinity, NaN]).buffer), [Math.fround(0.1), -2, Infinity, NaN]],
    ['f64', Buffer.from(new Float64Array([0.1, 1 + 2 ** -30, 1e300, -1e-300, NaN]).buffer), [Math.fround(0.1), 1, Infinity, -0, NaN]],
  ];
  for (const [encoding, bytes, expected] of cases) {
    test(`${encoding}: full scale is 2^(b-1) - 1, f64 rounds to the nearest float`, () => {
      assert.deepEqual([...toFloat32(bytes, encoding)], expected.map(Math.fround));
    });
  }

  const alignedCases = [['i16', 2], ['i32', 4], ['f32', 4], ['f64', 8]];
  for (const [encoding, size] of alignedCases) {
    test(`${encoding}: bytes at an odd offset decode like aligned ones`, () => {
      const next = random(size);
      const aligned = Buffer.from(Array.from({ length: 64 * size }, () => Math.floor(next() * 256)));
      const shifted = Buffer.alloc(aligned.length + 1);
      aligned.copy(shifted, 1);
      assert.deepEqual(toFloat32(shifted.subarray(1), encoding), toFloat32(aligned, encoding));
    });
  }

  test('writes into a given output and gives a view of the decoded part', () => {
    const output = new Float32Array(8).fill(7);
    const result = toFloat32(intBytes([32767, -32767], 2), 'i16', output);
    assert.equal(result.buffer, output.buffer);
    assert.deepEqual([...output], [1, -1, 7, 7, 7, 7, 7, 7]);
    assert.equal(result.length, 2);
  });

  const errors = [
    ['an unknown encoding', () => toFloat32(Buffer.alloc(4), 's16'), 'encoding must be one of u8, i16, i24, i32, f32, f64, not "s16"'],
    ['bytes that are not whole samples', () => toFloat32(Buffer.alloc(5), 'i24'), 'data holds 5 bytes, not a whole number of 3-byte i24 samples'],
    ['an output too small', () => toFloat32(Buffer.alloc(8), 'i16', new Float32Array(3)), 'output holds 3 samples; 4 needed'],
    ['an output of another type', () => toFloat32(Buffer.alloc(8), 'i16', new Float64Array(4)), 'output must be a Float32Array'],
    ['data that is not bytes', () => toFloat32('abcd', 'u8'), 'data must be a Buffer, a typed array or an ArrayBuffer'],
  ];
  for (const [name, call, message] of errors) {
    test(`refuses ${name}`, () => assert.throws(call, badArgument(message)));
  }
});

describe('encoding', () => {
  const eps = 2 ** -24;
  // [encoding, floats, the values they give]: saturation, truncation toward zero, NaN -> 0.
  const cases = [
    ['u8', [1, -1, 1.5, -1.5, NaN, Infinity, -Infinity, 0.5, -0.5, 1 / 127 - eps], [255, 1, 255, 0, 128, 255, 0, 191, 65, 128]],
    ['i16', [1, -1, 32768 / 32767, -32769 / 32767, -32768 / 32767, NaN, 0.999 / 32767, -1.999 / 32767, Infinity],
      [32767, -32767, 32767, -32768, -32768, 0, 0, -1, 32767]],
    ['i24', [1, -1, 2, -2, NaN, 1.5 / 8388607, -8388608 / 8388607], [8388607, -8388607, 8388607, -8388608, 0, 1, -8388608]],
    // 2^31 - 1 rounds to 2^31 in single precision: -1 gives the lowest value and 0.5 an even one.
    ['i32', [1, -1, 2, -2, NaN, 0.5, 1 / 2147483647, -Infinity], [2147483647, -2147483648, 2147483647, -2147483648, 0, 1073741824, 1, -2147483648]],
  ];
  for (const [encoding, floats, expected] of cases) {
    test(`${encoding}: trunc(s * (2^(b-1) - 1)), saturated, NaN as 0`, () => {
      const bytes = fromFloat32(new Float32Array(floats), encoding);
      const size = { u8: 1, i16: 2, i24: 3, i32: 4 }[encoding];
      const values = encoding === 'u8' ? [...bytes] : readInts(bytes, size);
      assert.deepEqual(values, expected);
    });
  }

  test('f32 and f64 keep every float, NaN and infinities included', () => {
    const floats = new Float32Array([0.1, -0, 1e-45, 3.4e38, Infinity, -Infinity, NaN]);
    assert.deepEqual(toFloat32(fromFloat32(floats, 'f32'), 'f32'), floats);
    const wide = fromFloat32(floats, 'f64');
    assert.deepEqual([...new Float64Array(new Uint8Array(wide).buffer)], [...floats]);
  });

  test('takes the bytes of floats, such as a resampler result, aligned or not', () => {
    const floats = new Float32Array([0.5, -0.25, 1]);
    const shifted = Buffer.alloc(13);
    Buffer.from(floats.buffer).copy(shifted, 1);
    const expected = fromFloat32(floats, 'i16');
    assert.deepEqual(fromFloat32(Buffer.from(floats.buffer), 'i16'), expected);
    assert.deepEqual(fromFloat32(shifted.subarray(1), 'i16'), expected);
  });

  const outputs = [['i16', 2], ['i32', 4], ['f64', 8], ['i24', 3]];
  for (const [encoding, size] of outputs) {
    test(`${encoding}: writes into a given output, at an odd offset too`, () => {
      const floats = new Float32Array([0.5, -1, 0.25]);
      const room = Buffer.alloc(3 * size + 3, 0xee);
      const result = fromFloat32(floats, encoding, room.subarray(1));
      assert.equal(result.buffer, room.buffer);
      assert.deepEqual(result, fromFloat32(floats, encoding));
      assert.deepEqual([room[0], room[3 * size + 1], room[3 * size + 2]], [0xee, 0xee, 0xee]);
    });
  }

  const errors = [
    ['an output too small', () => fromFloat32(new Float32Array(2), 'i24', Buffer.alloc(5)), 'output holds 5 bytes; 6 needed'],
    ['an output of another type', () => fromFloat32(new Float32Array(2), 'i16', new Int16Array(2)), 'output must be a Buffer or a Uint8Array'],
    ['float bytes that are not whole floats', () => fromFloat32(Buffer.alloc(6), 'i16'), 'samples hold 6 bytes, not a whole number of 4-byte floats'],
    ['samples that are not floats', () => fromFloat32([0.5], 'i16'), 'samples must be a Buffer, a typed array or an ArrayBuffer'],
  ];
  for (const [name, call, message] of errors) {
    test(`refuses ${name}`, () => assert.throws(call, badArgument(message)));
  }
});

describe('SampleEncoder: rounding and dither', () => {
  const { SampleEncoder } = require('../wav-samples.js');
  const { TpdfDither } = require('../dither.js');
  const sizes = { u8: 1, i16: 2, i24: 3, i32: 4 };
  const valuesOf = (bytes, encoding) => (encoding === 'u8' ? [...bytes] : readInts(bytes, sizes[encoding]));
  // [encoding, floats, the values they give]: round to nearest with ties to even, saturated, NaN -> 0.
  const cases = [
    ['u8', [1, -1, 1.5, -1.5, NaN, 0.5, -0.5, 0.75 / 127, 0.25 / 127, 2.5 / 127, -2.5 / 127],
      [255, 1, 255, 0, 128, 192, 64, 129, 128, 130, 126]],
    ['i16', [1, -1, 32768 / 32767, -32769 / 32767, NaN, 0.999 / 32767, -1.999 / 32767, 0.25, -0.25, Infinity, -Infinity],
      [32767, -32767, 32767, -32768, 0, 1, -2, 8192, -8192, 32767, -32768]],
    ['i24', [1, -1, 2, -2, NaN, 1.5 / 8388607, 2.5 / 8388607, -0.5 / 8388607, 0.6 / 8388607],
      [8388607, -8388607, 8388607, -8388608, 0, 2, 2, 0, 1]],
    ['i32', [1, -1, 2, -2, NaN, 0.5, 1.5 / 2147483647, -Infinity], [2147483647, -2147483648, 2147483647, -2147483648, 0, 1073741824, 2, -2147483648]],
  ];
  for (const [encoding, floats, expected] of cases) {
    test(`${encoding}: round(s * (2^(b-1) - 1)) with ties to even, saturated, NaN as 0`, () => {
      const encoder = new SampleEncoder(encoding, { rounding: 'nearest' });
      assert.deepEqual(valuesOf(encoder.encode(new Float32Array(floats)), encoding), expected);
    });
  }

  // Products exactly halfway between two integers: the even one, on both sides of 0.
  test('i16 and i24: every tie goes to the even neighbour', () => {
    for (const [encoding, scale] of [['i16', 32767], ['i24', 8388607]]) {
      const floats = [];
      const expected = [];
      for (let k = -3000; k < 3000; k++) {
        const sample = Math.fround((k + 0.5) / scale);
        if (Math.fround(sample * scale) !== k + 0.5) continue;
        floats.push(sample);
        expected.push(k % 2 === 0 ? k : k + 1);
      }
      assert.ok(floats.length > 100, `${encoding}: ${floats.length} ties`);
      assert.deepEqual(valuesOf(new SampleEncoder(encoding, { rounding: 'nearest' }).encode(new Float32Array(floats)), encoding), expected);
    }
  });

  test('truncate is fromFloat32; float encodings are never rounded nor dithered', () => {
    const next = random(5);
    const floats = Float32Array.from({ length: 5000 }, () => 2.2 * next() - 1.1);
    for (const encoding of ['u8', 'i16', 'i24', 'i32', 'f32', 'f64']) {
      assert.deepEqual(new SampleEncoder(encoding).encode(floats), fromFloat32(floats, encoding), encoding);
    }
    for (const encoding of ['f32', 'f64']) {
      assert.deepEqual(new SampleEncoder(encoding, { rounding: 'nearest', dither: 'tpdf' }).encode(floats), fromFloat32(floats, encoding));
    }
  });

  // Sample n of the signal gets dither value n, however the signal is cut into calls, aligned
  // or not; restart() begins the sequence again.
  for (const [encoding, scale, min, max] of [['u8', 127, -128, 127], ['i16', 32767, -32768, 32767], ['i24', 8388607, -8388608, 8388607]]) {
    test(`${encoding}: dither value n added to sample n, then rounded, in any pieces`, () => {
      const next = random(11);
      const floats = Float32Array.from({ length: 40000 }, (_, i) => (i % 3 === 0 ? 2.2 * next() - 1.1 : (4 * next() - 2) / scale));
      const values = new TpdfDither(3).fill(new Float64Array(floats.length));
      const expected = Array.from(floats, (s, i) => {
        const p = Math.fround(Math.fround(s * scale) + values[i]);
        const held = Math.min(Math.max(p, min), max);
        const r = Math.round(held);
        return r - held === 0.5 && r % 2 !== 0 ? r - 1 : r;
      }).map((v) => (encoding === 'u8' ? v + 128 : v + 0));
      const encoder = new SampleEncoder(encoding, { dither: 'tpdf', seed: 3 });
      const pieces = [];
      for (let at = 0, size = 1; at < floats.length; at += size, size = (size * 7) % 20011 + 1) {
        const room = Buffer.alloc((size + 1) * sizes[encoding]);
        pieces.push(Buffer.from(encoder.encode(floats.subarray(at, at + size), room.subarray(1))));
      }
      assert.deepEqual(valuesOf(Buffer.concat(pieces), encoding), expected);
      encoder.restart();
      assert.deepEqual(valuesOf(encoder.encode(floats), encoding), expected);
    });
  }

  const errors = [
    ['an unknown rounding', () => new SampleEncoder('i16', { rounding: 'up' }), badArgument("rounding must be 'truncate' or 'nearest', not \"up\"")],
    ['an unknown encoding', () => new SampleEncoder('i12'), badArgument('encoding must be one of u8, i16, i24, i32, f32, f64, not "i12"')],
    ['an unknown dither', () => new SampleEncoder('i16', { dither: 'white' }),
      { code: 'ERR_INVALID_ARG_VALUE', message: "The \"dither\" option must be 'none' or 'tpdf'; received 'white'" }],
  ];
  for (const [name, call, expected] of errors) {
    test(`refuses ${name}`, () => assert.throws(call, expected));
  }
});

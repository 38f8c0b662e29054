'use strict';

// A slow, independent model of the resampler, written from the documented rules rather than from
// the native code: positions accumulate in doubles run by run, the fraction and the kernel are in
// single precision (Math.fround), frames_needed is recomputed in single precision, and the output
// is trimmed of the delay and cut to floor(frames * out / in). Used to check the add-on's results.

const f = Math.fround;
const CHUNK = 1024;

// Degree-7 Lagrange weights for nodes -3..+4, as integer coefficients over 5040.
const C7 = [
  [0, -48, 28, 56, -35, -7, 7, -1],
  [0, 504, -378, -497, 420, -14, -42, 7],
  [0, -3024, 3780, 336, -1365, 189, 105, -21],
  [5040, -1260, -6860, 1715, 1960, -490, -140, 35],
  [0, 5040, 3780, -3080, -1365, 595, 105, -35],
  [0, -1512, -378, 1869, 420, -378, -42, 21],
  [0, 336, 28, -448, -35, 119, 7, -7],
  [0, -36, 0, 49, 0, -14, 0, 1],
];
const SCALE7 = f(1 / 5040);

function kernel7(sample, base, t) {
  const powers = [1, t];
  for (let p = 2; p < 8; p++) powers.push(f(powers[p - 1] * t));
  let sum = 0;
  for (let k = 0; k < 8; k++) {
    const y = sample(base - 3 + k);
    for (let p = 0; p < 8; p++) {
      if (C7[k][p] !== 0) sum = f(sum + f(f(C7[k][p] * powers[p]) * y));
    }
  }
  return f(sum * SCALE7);
}

function errorFloat(value) {
  if (Number.isNaN(value)) return 'NaN';
  if (!Number.isFinite(value)) return value < 0 ? '-inf' : 'inf';
  return String(value).includes('e') ? value.toFixed(20).replace(/\.?0+$/, '') : String(value);
}

// planes: arrays of float32 values; returns { samples } (interleaved) or { error }.
function modelResample(planes, rateIn, rateOut, channels) {
  if (rateIn === 0) {
    return { error: `Input and output sample rates must both be > 0. Provided input: 0, provided output: ${rateOut}` };
  }
  const ratio = rateOut / rateIn;
  if (ratio <= 0) return { error: `Invalid resample_ratio provided: ${errorFloat(ratio)}. resample_ratio must be > 0` };
  if (!(ratio <= CHUNK / 2)) {
    return { error: `Invalid resample_ratio provided: ${errorFloat(ratio)}. resample_ratio must be <= ${CHUNK / 2}` };
  }
  const length = planes[0].length;
  const delay = Math.trunc(ratio * 8 * 0.5);
  const step = 1 / ratio;
  let framesNeeded = Math.ceil(CHUNK / ratio) + 6;
  let position = -4.0;
  let consumed = 0;
  const out = planes.map(() => []);

  const run = (limit) => {
    const n = framesNeeded;
    for (let ch = 0; ch < channels; ch++) {
      const available = Math.max(0, Math.min(planes[ch].length - consumed, limit === undefined ? Infinity : limit));
      if (limit === undefined ? available < n : available === 0) {
        return `Insufficient buffer size ${available} for input channel ${ch}, expected ${n}`;
      }
    }
    let pos = position;
    for (let frame = 0; frame < CHUNK; frame++) {
      pos += step;
      const floor = Math.floor(pos);
      const t = f(pos - floor);
      for (let ch = 0; ch < channels; ch++) {
        const plane = planes[ch];
        const end = limit === undefined ? consumed + n : consumed + Math.min(plane.length - consumed, n);
        const sample = (index) => {
          const absolute = consumed + index;
          return absolute >= 0 && absolute < end && absolute < plane.length ? plane[absolute] : 0;
        };
        out[ch].push(kernel7(sample, floor, t));
      }
    }
    position = pos - n;
    consumed += n;
    const next = Math.ceil(f(f(f(f(CHUNK) / f(ratio)) + f(position)) + 8)) + 2;
    framesNeeded = Math.max(0, next);
    return undefined;
  };

  while (length - consumed >= framesNeeded) {
    const error = run(undefined);
    if (error) return { error };
  }
  if (length - consumed > 0) {
    const error = run(framesNeeded);
    if (error) return { error };
  }

  const produced = out[0].length;
  const toWrite = Math.trunc((length * rateOut) / rateIn);
  const end = Math.min(produced, delay + toWrite);
  const samples = [];
  for (let frame = delay; frame < end; frame++) {
    for (let ch = 0; ch < channels; ch++) samples.push(out[ch][frame]);
  }
  return { samples };
}

// The product in single precision, truncated toward zero; saturated beyond the 16-bit range;
// NaN is 0.
function toI16(sample) {
  const product = f(sample * 32767);
  if (Number.isNaN(product)) return 0;
  if (product >= 32768) return 32767;
  if (product <= -32769) return -32768;
  return Math.trunc(product);
}

module.exports = { modelResample, toI16 };

'use strict';

// The analysis's arithmetic: signal generators, a least-squares tone fit, a radix-2 FFT and a
// windowed power spectrum. Everything in double precision.

// A sine of `frequency` Hz at `rate`, one per channel (channel c at frequencies[c]),
// interleaved.
function tones(frequencies, amplitude, rate, frames) {
  const channels = frequencies.length;
  const out = new Float32Array(frames * channels);
  for (let c = 0; c < channels; c++) {
    const w = (2 * Math.PI * frequencies[c]) / rate;
    for (let n = 0; n < frames; n++) out[n * channels + c] = amplitude * Math.sin(w * n);
  }
  return out;
}

// Deterministic pseudo-random numbers in [0, 1) (mulberry32).
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Band-limited noise: `count` sines of random frequency in [low, high) Hz and random phase per
// channel, scaled to `rms`. Strictly inside the band, unlike filtered noise.
function bandNoise(low, high, rms, rate, frames, channels, seed) {
  const next = random(seed);
  const count = 400;
  const out = new Float32Array(frames * channels);
  const amplitude = rms * Math.sqrt(2 / count);
  for (let c = 0; c < channels; c++) {
    const acc = new Float64Array(frames);
    for (let i = 0; i < count; i++) {
      const w = (2 * Math.PI * (low + (high - low) * next())) / rate;
      const phase = 2 * Math.PI * next();
      // The recurrence sin(x + w) = 2 cos(w) sin(x) - sin(x - w), restarted every 4096 frames
      // from Math.sin so that its rounding never builds up.
      const k = 2 * Math.cos(w);
      for (let start = 0; start < frames; start += 4096) {
        let previous = Math.sin(phase + w * (start - 1));
        let current = Math.sin(phase + w * start);
        const end = Math.min(frames, start + 4096);
        for (let n = start; n < end; n++) {
          acc[n] += amplitude * current;
          const following = k * current - previous;
          previous = current;
          current = following;
        }
      }
    }
    for (let n = 0; n < frames; n++) out[n * channels + c] = acc[n];
  }
  return out;
}

// Least-squares fit of a sin w k + b cos w k to channel c of an interleaved signal over frames
// [from, to): the tone's amplitude and the rms of what the fit leaves.
function fitTone(signal, channels, c, w, from, to) {
  let ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (let k = from; k < to; k++) {
    const s = Math.sin(w * k), co = Math.cos(w * k), y = signal[k * channels + c];
    ss += s * s; sc += s * co; cc += co * co; ys += y * s; yc += y * co;
  }
  const det = ss * cc - sc * sc;
  const a = (ys * cc - yc * sc) / det;
  const b = (yc * ss - ys * sc) / det;
  let residual = 0;
  for (let k = from; k < to; k++) {
    const d = signal[k * channels + c] - a * Math.sin(w * k) - b * Math.cos(w * k);
    residual += d * d;
  }
  return { amplitude: Math.hypot(a, b), residualRms: Math.sqrt(residual / (to - from)) };
}

function rms(signal, channels, c, from, to) {
  let sum = 0;
  for (let k = from; k < to; k++) sum += signal[k * channels + c] ** 2;
  return Math.sqrt(sum / (to - from));
}

// In-place radix-2 FFT of (re, im), length a power of two.
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      [re[i], re[j]] = [re[j], re[i]];
      [im[i], im[j]] = [im[j], im[i]];
    }
  }
  for (let size = 2; size <= n; size <<= 1) {
    const step = (-2 * Math.PI) / size;
    for (let start = 0; start < n; start += size) {
      for (let k = 0; k < size / 2; k++) {
        const wr = Math.cos(step * k), wi = Math.sin(step * k);
        const a = start + k, b = a + size / 2;
        const tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr; im[b] = im[a] - ti;
        re[a] += tr; im[a] += ti;
      }
    }
  }
}

function besselI0(x) {
  let term = 1, sum = 1;
  for (let k = 1; k < 500 && term > sum * 1e-17; k++) {
    term *= (x * x) / 4 / (k * k);
    sum += term;
  }
  return sum;
}

// A Kaiser window of shape 24: side lobes near -190 dB, far below anything measured, at the
// cost of a main lobe about 16 bins wide.
function kaiserWindow(n, beta = 24) {
  const w = new Float64Array(n);
  const norm = besselI0(beta);
  for (let i = 0; i < n; i++) {
    const r = (2 * i) / (n - 1) - 1;
    w[i] = besselI0(beta * Math.sqrt(Math.max(0, 1 - r * r))) / norm;
  }
  return w;
}

// Power spectrum of channel c, averaged over windowed segments of `size` frames (half
// overlapping) within [from, to): bin i at i * rate / size Hz, scaled so that a sine of
// amplitude A gives A^2 / 2 summed over its lobe, and noise of variance v gives v summed over
// all bins.
function powerSpectrum(signal, channels, c, from, to, size) {
  const window = kaiserWindow(size);
  let energy = 0;
  for (const v of window) energy += v * v;
  const power = new Float64Array(size / 2 + 1);
  let segments = 0;
  for (let start = from; start + size <= to; start += size / 2) {
    const re = new Float64Array(size), im = new Float64Array(size);
    for (let i = 0; i < size; i++) re[i] = signal[(start + i) * channels + c] * window[i];
    fft(re, im);
    for (let i = 0; i <= size / 2; i++) power[i] += ((i === 0 || i === size / 2 ? 1 : 2) * (re[i] ** 2 + im[i] ** 2)) / (size * energy);
    segments++;
  }
  for (let i = 0; i < power.length; i++) power[i] /= segments;
  return power;
}

const db = (ratio) => 20 * Math.log10(Math.max(ratio, 1e-30));
const powerDb = (ratio) => 10 * Math.log10(Math.max(ratio, 1e-60));

module.exports = { tones, bandNoise, fitTone, rms, fft, powerSpectrum, kaiserWindow, db, powerDb, random };

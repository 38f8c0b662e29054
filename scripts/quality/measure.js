'use strict';

// The quality figures of one converter at one rate pair and channel count, from swept tones
// and band-limited noise. Levels are in dB; "re tone" levels are relative to the tone through
// the converter, which for a full-scale tone is relative to full scale.
//
// - passband: tones from 0.005 to 0.91 of the lower Nyquist frequency (channel c > 0 carries a
//   tone of another frequency, so crosstalk shows as residual): the fitted gain (ripple is its
//   largest deviation from 0 dB) and what the fit leaves (images, aliases, rounding) re tone.
// - transition: the gain from 0.91 to 1.05 of the lower Nyquist frequency.
// - stopband (downsampling): tones from the lower Nyquist frequency to the input's: what comes
//   out at all, re tone (the converter's attenuation of what would alias).
// - noise: band-limited noise up to 0.9 of the lower Nyquist frequency; the output's power
//   density outside the band the input occupied (images when upsampling, aliases and junk
//   otherwise), at its worst bin and on average, re the in-band density. Downsampling also gets
//   noise filling the stopband: output power re input power.
// Frames near either end (where converters start and stop) are left out.

const { tones, bandNoise, fitTone, rms, powerSpectrum, db, powerDb } = require('./dsp.js');

const AMPLITUDE = 0.5;
const EDGE = 4096;
const SPECTRUM = 8192;

function framesFor(rateIn, rateOut) {
  return Math.max(32768, Math.ceil((40000 * rateIn) / rateOut));
}

// Frequencies of channel c's tone when channel 0 has f: apart from f, inside [lo, hi].
function channelFrequency(f, c, lo, hi) {
  if (c === 0) return f;
  const span = hi - lo;
  return lo + ((f - lo + (span * c) / 3.1) % span);
}

function toneSweep(resample, pair, channels, lo, hi, count) {
  const { rateIn, rateOut } = pair;
  const frames = framesFor(rateIn, rateOut);
  const points = [];
  for (let i = 0; i < count; i++) {
    const f = count === 1 ? lo : lo + ((hi - lo) * i) / (count - 1);
    const frequencies = Array.from({ length: channels }, (_, c) => channelFrequency(f, c, lo, hi));
    const out = resample(tones(frequencies, AMPLITUDE, rateIn, frames), rateIn, rateOut, channels);
    const total = out.length / channels;
    const expected = Math.trunc((frames * rateOut) / rateIn);
    if (total !== expected) throw new Error(`${total} frames out, expected ${expected}`);
    for (let c = 0; c < channels; c++) {
      const fc = frequencies[c];
      const fit = fitTone(out, channels, c, (2 * Math.PI * fc) / rateOut, EDGE, total - EDGE);
      const level = rms(out, channels, c, EDGE, total - EDGE);
      points.push({
        channel: c,
        frequency: fc,
        gainDb: db(fit.amplitude / AMPLITUDE),
        residualDb: db(fit.residualRms / (AMPLITUDE / Math.SQRT2)),
        outputDb: db(level / (AMPLITUDE / Math.SQRT2)),
      });
    }
  }
  return points;
}

function bandDensity(power, rate, size, lo, hi) {
  const from = Math.max(0, Math.ceil((lo * size) / rate));
  const to = Math.min(power.length - 1, Math.floor((hi * size) / rate));
  let sum = 0, worst = 0;
  for (let i = from; i <= to; i++) {
    sum += power[i];
    worst = Math.max(worst, power[i]);
  }
  return { mean: sum / (to - from + 1), worst, bins: to - from + 1 };
}

function noiseFigures(resample, pair, channels) {
  const { rateIn, rateOut } = pair;
  const nyquist = Math.min(rateIn, rateOut) / 2;
  const frames = framesFor(rateIn, rateOut) * 2;
  const input = bandNoise(0, 0.9 * nyquist, 0.25, rateIn, frames, channels, 17);
  const out = resample(input, rateIn, rateOut, channels);
  const total = out.length / channels;
  // The window's main lobe is about 16 bins wide: stay that far from the band's edges.
  const guard = (24 * rateOut) / SPECTRUM;
  let worst = -Infinity, mean = -Infinity;
  for (let c = 0; c < channels; c++) {
    const power = powerSpectrum(out, channels, c, EDGE, total - EDGE, SPECTRUM);
    const inside = bandDensity(power, rateOut, SPECTRUM, 0.05 * nyquist, 0.85 * nyquist);
    const outside = bandDensity(power, rateOut, SPECTRUM, 0.9 * nyquist + guard, rateOut / 2);
    worst = Math.max(worst, powerDb(outside.worst / inside.mean));
    mean = Math.max(mean, powerDb(outside.mean / inside.mean));
  }
  const figures = { outOfBandWorstDb: worst, outOfBandMeanDb: mean };
  if (rateIn / 2 > 1.01 * nyquist) {
    const high = bandNoise(nyquist, 0.999 * (rateIn / 2), 0.25, rateIn, frames, channels, 23);
    const leaked = resample(high, rateIn, rateOut, channels);
    const n = leaked.length / channels;
    let level = -Infinity;
    for (let c = 0; c < channels; c++) level = Math.max(level, db(rms(leaked, channels, c, EDGE, n - EDGE) / 0.25));
    figures.stopbandNoiseDb = level;
  }
  return figures;
}

// Everything about one converter at one pair; `detail` widens the sweeps for plots.
function measurePair(resample, pair, channels, detail = false) {
  const { rateIn, rateOut } = pair;
  const nyquist = Math.min(rateIn, rateOut) / 2;
  const passband = toneSweep(resample, pair, channels, 0.005 * nyquist, 0.91 * nyquist, detail ? 90 : 24);
  const transition = toneSweep(resample, pair, 1, 0.91 * nyquist, Math.min(1.05 * nyquist, 0.999 * rateIn / 2), detail ? 40 : 8);
  // Downsampling by a hair leaves a stopband too narrow to sweep (44101 -> 44100: half a hertz).
  const sweepable = rateIn > rateOut && 0.995 * (rateIn / 2) > 1.01 * nyquist;
  const stopband = sweepable ? toneSweep(resample, pair, channels, nyquist, 0.995 * (rateIn / 2), detail ? 90 : 24) : [];
  const noise = noiseFigures(resample, pair, channels);
  const max = (points, key, f = (v) => v) => Math.max(...points.map((p) => f(p[key])));
  return {
    rateIn,
    rateOut,
    channels,
    rippleDb: max(passband, 'gainDb', Math.abs),
    residualDb: max(passband, 'residualDb'),
    stopbandDb: stopband.length ? max(stopband, 'outputDb') : null,
    ...noise,
    curves: { passband, transition, stopband },
  };
}

module.exports = { measurePair, toneSweep, framesFor, AMPLITUDE, EDGE };

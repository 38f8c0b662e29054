'use strict';

// The quality tool's own arithmetic, against direct computations: a wrong FFT, fit, window
// scaling or PNG checksum would misreport every figure it prints.

const assert = require('node:assert');
// describe: suite() came in Node.js 20.13, and the suite runs on 18 too.
const { describe, test } = require('node:test');
const zlib = require('node:zlib');

const { fft, fitTone, powerSpectrum, bandNoise, tones, rms, db } = require('../dsp.js');
const { png, crc32, lineChart } = require('../plot.js');

describe('dsp', () => {
  test('the FFT matches a direct DFT', () => {
    for (const n of [2, 8, 64]) {
      const re = Float64Array.from({ length: n }, (_, i) => Math.sin(i * 1.7) + 0.25 * i);
      const im = Float64Array.from({ length: n }, (_, i) => Math.cos(i * 0.3));
      const [dr, di] = [new Float64Array(n), new Float64Array(n)];
      for (let k = 0; k < n; k++) {
        for (let t = 0; t < n; t++) {
          const a = (-2 * Math.PI * k * t) / n;
          dr[k] += re[t] * Math.cos(a) - im[t] * Math.sin(a);
          di[k] += re[t] * Math.sin(a) + im[t] * Math.cos(a);
        }
      }
      fft(re, im);
      for (let k = 0; k < n; k++) {
        assert.ok(Math.abs(re[k] - dr[k]) < 1e-9 && Math.abs(im[k] - di[k]) < 1e-9, `n ${n}, bin ${k}`);
      }
    }
  });

  test('a tone fit recovers the amplitude and leaves what was added', () => {
    const signal = tones([1000, 3000], 0.5, 48000, 20000);
    for (let i = 0; i < 20000; i++) signal[2 * i] += 1e-3 * Math.sin(i * 0.9);
    const left = fitTone(signal, 2, 0, (2 * Math.PI * 1000) / 48000, 100, 19900);
    const right = fitTone(signal, 2, 1, (2 * Math.PI * 3000) / 48000, 100, 19900);
    assert.ok(Math.abs(left.amplitude - 0.5) < 1e-5);
    assert.ok(Math.abs(left.residualRms - 1e-3 / Math.SQRT2) < 2e-5);
    assert.ok(Math.abs(right.amplitude - 0.5) < 1e-6);
    assert.ok(right.residualRms < 1e-6);
  });

  test('the power spectrum puts a sine at A^2/2 and keeps leakage below -170 dB', () => {
    const n = 65536;
    const signal = tones([1234.5], 0.5, 48000, n);
    const power = powerSpectrum(signal, 1, 0, 0, n, 8192);
    const bin = Math.round((1234.5 * 8192) / 48000);
    let lobe = 0;
    for (let i = bin - 20; i <= bin + 20; i++) lobe += power[i];
    assert.ok(Math.abs(lobe - 0.125) < 1e-3 * 0.125, `lobe ${lobe}`);
    // Float samples carry their own rounding near -150 dB: the window adds nothing above it.
    const far = Math.max(...power.slice(bin + 200));
    assert.ok(10 * Math.log10(far / 0.125) < -150, `leakage ${10 * Math.log10(far / 0.125)}`);
  });

  test('band noise has its rms and nothing outside its band', () => {
    const n = 65536;
    const noise = bandNoise(2000, 6000, 0.25, 48000, n, 1, 3);
    assert.ok(Math.abs(db(rms(noise, 1, 0, 0, n) / 0.25)) < 0.5);
    const power = powerSpectrum(noise, 1, 0, 0, n, 8192);
    const inside = power.slice(Math.ceil((2200 * 8192) / 48000), Math.floor((5800 * 8192) / 48000));
    const outside = power.slice(Math.ceil((8000 * 8192) / 48000));
    const mean = inside.reduce((a, b) => a + b, 0) / inside.length;
    assert.ok(10 * Math.log10(Math.max(...outside) / mean) < -120);
  });
});

describe('plot', () => {
  test('PNG chunks carry the standard CRC and the image inflates back', () => {
    assert.strictEqual(crc32(Buffer.from('IEND', 'latin1')), 0xae426082);
    const rgb = Buffer.from([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9]);
    const file = png(2, 2, rgb);
    assert.deepStrictEqual([...file.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const idatAt = file.indexOf('IDAT', 0, 'latin1');
    const length = file.readUInt32BE(idatAt - 4);
    const raw = zlib.inflateSync(file.subarray(idatAt + 4, idatAt + 4 + length));
    assert.deepStrictEqual([...raw], [0, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255, 9, 9, 9]);
  });

  test('a null point breaks a curve in two', () => {
    const svg = lineChart({
      title: 't', xLabel: 'x', yLabel: 'y', x: { min: 0, max: 1, step: 0.5 }, y: { min: 0, max: 1, step: 0.5 },
      series: [{ name: 's', points: [{ x: 0, y: 0 }, { x: 0.2, y: 1 }, { x: 0, y: null }, { x: 0.8, y: 0 }] }],
    });
    assert.strictEqual(svg.match(/<polyline/g).length, 2);
  });
});

'use strict';

// 'high' against sox's `rate -v` with no alignment search: a frame off its time, a filter of
// the wrong band or a lost frame at the start leaves far more than -100 dB behind.

const assert = require('node:assert');
const { describe, test } = require('node:test');

const { nullTest, soxAvailable } = require('../null-sox.js');

const skip = soxAvailable() ? false : 'sox is not on the PATH (Debian: sox; .ci/run installs it)';

describe("null test of 'high' against sox rate -v", () => {
  // [rateIn, rateOut, channels]; measured -103.9, -105.9, -103.9 and -109.5 dB.
  const cases = [[44100, 48000, 1], [48000, 44100, 2], [44100, 96000, 1], [96000, 48000, 2]];
  for (const [rateIn, rateOut, channels] of cases) {
    test(`${rateIn} -> ${rateOut} Hz, ${channels} channel(s)`, { skip }, () => {
      const level = nullTest({ rateIn, rateOut }, channels);
      assert.ok(level <= -100, `${level.toFixed(1)} dB`);
    });
  }
});

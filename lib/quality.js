'use strict';

// The `quality` option of the Resampler, the stream and the WAV API, checked without the native
// module (the WAV functions check it before they load it): 'high' (the default: band-limited) or
// 'lagrange' (the one-shot functions' engine).

const QUALITIES = ['lagrange', 'high'];

// The quality when none is given: the band-limited converter.
const DEFAULT_QUALITY = 'high';

// The quality's number in the native class (0 'lagrange', 1 'high'), or a TypeError with code
// ERR_INVALID_ARG_VALUE for any other value; undefined is the default.
function qualityCode(quality = DEFAULT_QUALITY) {
  const index = typeof quality === 'string' ? QUALITIES.indexOf(quality) : -1;
  if (index >= 0) return index;
  const shown = typeof quality === 'string' ? `'${quality}'` : quality === null ? 'null' : typeof quality === 'object' ? 'an object' : `${typeof quality} ${String(quality)}`;
  const error = new TypeError(`The "quality" option must be 'lagrange' or 'high'; received ${shown}`);
  error.code = 'ERR_INVALID_ARG_VALUE';
  throw error;
}

module.exports = { QUALITIES, DEFAULT_QUALITY, qualityCode };

'use strict';

// The `quality` option of the Resampler, the stream and the WAV API, checked without the native
// module (the WAV functions check it before they load it): 'lagrange' (the default) or 'high'.

const QUALITIES = ['lagrange', 'high'];

// The quality's number in the native class (0 'lagrange', 1 'high'), or a TypeError with code
// ERR_INVALID_ARG_VALUE for any other value; undefined is the default.
function qualityCode(quality) {
  if (quality === undefined) return 0;
  const index = typeof quality === 'string' ? QUALITIES.indexOf(quality) : -1;
  if (index >= 0) return index;
  const shown = typeof quality === 'string' ? `'${quality}'` : quality === null ? 'null' : typeof quality === 'object' ? 'an object' : `${typeof quality} ${String(quality)}`;
  const error = new TypeError(`The "quality" option must be 'lagrange' or 'high'; received ${shown}`);
  error.code = 'ERR_INVALID_ARG_VALUE';
  throw error;
}

module.exports = { QUALITIES, qualityCode };

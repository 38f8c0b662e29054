'use strict';

// The `dither` and `seed` options of the Resampler, the stream and the WAV API, checked without the
// native module, and TpdfDither: the same sequence of triangular-PDF dither values as the add-on's
// (native/pcm/pcm_encode.h), for the samples the WAV encoders write in JavaScript.
//
// Value n of a stream is the sum of two independent uniform values in (-0.5, 0.5) of the output's
// last bit: eight xorshift32 generators in turn, each value from one step of one generator, its
// high and low 16 bits the two uniform values ((k + 0.5) / 65536 - 0.5 each). The sequence depends
// only on the seed and on n, so the same input gives the same bytes however it is cut into calls.

const { codedError } = require('./errors.js');

const DITHERS = ['none', 'tpdf'];
const LANES = 8;
const DEFAULT_SEED = 0;

function shown(value) {
  if (typeof value === 'string') return `'${value}'`;
  if (value === null) return 'null';
  if (typeof value === 'object') return 'an object';
  if (typeof value === 'bigint') return `bigint ${value}n`;
  return `${typeof value} ${String(value)}`;
}

/**
 * The dither's name ('none' for undefined, the default), or a TypeError with code
 * ERR_INVALID_ARG_VALUE for any value other than 'none' and 'tpdf'.
 */
function checkDither(dither) {
  if (dither === undefined) return 'none';
  if (typeof dither === 'string' && DITHERS.includes(dither)) return dither;
  throw codedError(TypeError, 'ERR_INVALID_ARG_VALUE', `The "dither" option must be 'none' or 'tpdf'; received ${shown(dither)}`);
}

/** The seed (DEFAULT_SEED for undefined), or a RangeError with code ERR_OUT_OF_RANGE. */
function checkSeed(seed) {
  if (seed === undefined) return DEFAULT_SEED;
  if (Number.isInteger(seed) && seed >= 0 && seed <= 0xffffffff) return seed;
  throw codedError(RangeError, 'ERR_OUT_OF_RANGE', `The "seed" option must be an integer from 0 to 4294967295; received ${shown(seed)}`);
}

// The murmur3 finaliser: nearby seeds and lanes give unrelated starting states.
function mix32(value) {
  let h = value | 0;
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return h;
}

class TpdfDither {
  #seed;
  // The generators' states as int32 (the same bits as the add-on's uint32), and the next lane.
  #lanes = new Int32Array(LANES);
  #next = 0;

  constructor(seed = DEFAULT_SEED) {
    this.#seed = checkSeed(seed);
    this.restart();
  }

  /** The sequence from its first value again. */
  restart() {
    for (let lane = 0; lane < LANES; lane++) {
      const state = mix32(this.#seed + Math.imul(0x9e3779b9, lane + 1));
      // xorshift32 stays at 0 for ever; 0 comes from one seed per lane.
      this.#lanes[lane] = state !== 0 ? state : 0x6d2b79f5;
    }
    this.#next = 0;
  }

  /** Writes the next out.length values into `out` (a Float32Array or an Array). */
  fill(out) {
    const lanes = this.#lanes;
    let lane = this.#next;
    for (let i = 0; i < out.length; i++) {
      let x = lanes[lane];
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      lanes[lane] = x;
      out[i] = ((x >>> 16) + (x & 0xffff) - 65535) / 65536;
      lane = (lane + 1) & (LANES - 1);
    }
    this.#next = lane;
    return out;
  }
}

module.exports = { DITHERS, DEFAULT_SEED, checkDither, checkSeed, TpdfDither };

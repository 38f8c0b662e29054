'use strict';

// Fuzz target of the JavaScript WAV reader: a seeded mutation fuzzer over fuzz/corpus/wav (no
// coverage-guided JavaScript fuzzer installs and runs here from the npm registry alone). Mutations
// flip bits, set size and format fields to extremes, cut, splice chunks of other inputs in, drop,
// repeat and reorder chunks. An input that shows a new behaviour (a new error text, a new kind of
// result) joins the corpus in memory, which stands in for coverage feedback.
//
// Properties of every input:
// - readWav returns, or throws a WavError with code WAV_INVALID or WAV_UNSUPPORTED; nothing else;
// - what it returns holds together: whole frames, a view of the input, fields in their ranges;
// - a data chunk ends at its size only where a chunk id (or too few bytes for a chunk header)
//   follows; else its samples run to the end of the input, with a WAV_DATA_SIZE_TOO_SMALL warning;
// - the chunks it keeps are LIST chunks of type INFO and bext chunks, bytes of the input; the ids
//   it names as other chunks are neither those nor the layout's own, each once;
// - it allocates no more than the input backs: the Buffers it asks for add up to at most a few KiB
//   beyond the input's length, and no size field makes memory grow;
// - WavParser fed the same bytes in random pieces gives the same result or the same error.
//
// Run: node fuzz/wav_reader_fuzz.js [--seconds N] [--seed N] [--artifacts DIR] [inputs or folders...]
// Past failures in fuzz/regressions/wav run first. A failing input is written to the artifacts
// folder and printed in hex; the exit status is then 1.

const fs = require('node:fs');
const path = require('node:path');

const { readWav, WavParser, WavError } = require('../lib/wav.js');

// The parser keeps a few hundred bytes; Buffer.concat and copies of frames add a frame at a time.
const ALLOCATION_SLACK = 4096;
const SLOW_INPUT_MS = 2000;

class PropertyBroken extends Error {}

function require_(condition, what) {
  if (!condition) throw new PropertyBroken(what);
}

// Counts the bytes of the Buffers made while `fn` runs: the reader allocates through these only.
function countingAllocations(fn) {
  const originals = { alloc: Buffer.alloc, allocUnsafe: Buffer.allocUnsafe, allocUnsafeSlow: Buffer.allocUnsafeSlow };
  let bytes = 0;
  for (const [name, original] of Object.entries(originals)) {
    Buffer[name] = function counted(size, ...rest) {
      bytes += size;
      return original.call(Buffer, size, ...rest);
    };
  }
  try {
    return { value: fn(), bytes: () => bytes };
  } finally {
    Object.assign(Buffer, originals);
  }
}

function outcomeOf(read) {
  try {
    return { result: read() };
  } catch (error) {
    if (!(error instanceof WavError) || (error.code !== 'WAV_INVALID' && error.code !== 'WAV_UNSUPPORTED')) {
      throw new PropertyBroken(`threw something other than a WavError of the reader: ${error && error.stack}`);
    }
    return { error: { code: error.code, message: error.message } };
  }
}

const ENCODINGS = new Set(['u8', 'i16', 'i24', 'i32', 'f32', 'f64']);
const SIZES = { u8: 1, i16: 2, i24: 3, i32: 4, f32: 4, f64: 8 };

function checkResult(input, wav) {
  const { format, data } = wav;
  require_(ENCODINGS.has(format.encoding), 'a known encoding');
  require_(format.sampleRate >= 1 && format.sampleRate <= 768000, 'a rate in range');
  require_(format.channels >= 1 && format.channels <= 255, 'a channel count in range');
  require_(wav.frameBytes === format.channels * SIZES[format.encoding], 'frame bytes of the format');
  require_(data.buffer === input.buffer && data.byteOffset >= input.byteOffset &&
    data.byteOffset + data.length <= input.byteOffset + input.length, 'the samples are a view of the input');
  require_(data.byteOffset - input.byteOffset === wav.dataOffset, 'the samples start at dataOffset');
  require_(data.length % wav.frameBytes === 0 && data.length / wav.frameBytes === wav.frames, 'whole frames');
  require_(wav.dataChunkBytes >= data.length && wav.dataChunkBytes - data.length < wav.frameBytes, 'at most a partial frame left out');
  for (const warning of wav.warnings) {
    require_(WARNINGS.has(warning.code), `a known warning, not ${warning.code}`);
  }
  for (const { id, bytes } of wav.chunks) {
    require_(id === 'bext' || (id === 'LIST' && bytes.toString('latin1', 0, 4) === 'INFO'), `a kept chunk is bext or LIST/INFO, not ${id}`);
    // A copy only where a chunk's first byte was read as the place of a missing padding byte.
    const view = bytes.buffer === input.buffer && bytes.byteOffset >= input.byteOffset &&
      bytes.byteOffset + bytes.length <= input.byteOffset + input.length;
    require_(view || input.includes(bytes), 'a kept chunk is a view of the input, or bytes of it');
  }
  require_(new Set(wav.otherChunks).size === wav.otherChunks.length && wav.otherChunks.length <= 64, 'other chunks named once each');
  require_(wav.otherChunks.every((id) => !LAYOUT.has(id) && id !== 'bext'), 'other chunks are not the layout\'s own or bext');
  const declared = wav.declaredDataBytes;
  const tooSmall = wav.warnings.find((warning) => warning.code === 'WAV_DATA_SIZE_TOO_SMALL');
  const tail = declared === null || declared > input.length ? null : input.subarray(wav.dataOffset + declared);
  if (tooSmall) {
    // What was read past the size runs to the end of the input and starts with no chunk id.
    require_(declared !== null && tooSmall.declaredBytes === declared && tooSmall.availableBytes === wav.dataChunkBytes, 'the warning gives the sizes');
    require_(wav.dataOffset + wav.dataChunkBytes === input.length, 'samples past the size run to the end of the input');
    require_(tail.length >= 8 + (declared % 2) && !startsChunk(tail, declared % 2 === 1), 'samples past the size start with no chunk id');
  } else {
    require_(declared === null || declared >= wav.dataChunkBytes, 'no more data than declared');
    // The bytes after a data chunk are a chunk header, or too few to hold one.
    require_(tail === null || tail.length < 8 + (declared % 2) || startsChunk(tail, declared % 2 === 1),
      'what follows the data chunk is a chunk, or a warning says it was read as samples');
  }
}

const WARNINGS = new Set(['WAV_TRUNCATED', 'WAV_PARTIAL_FRAME', 'WAV_DATA_SIZE_TOO_SMALL', 'WAV_CHUNK_LEFT_OUT']);
const LAYOUT = new Set(['fmt ', 'data', 'ds64', 'fact', 'JUNK', 'junk', 'PAD ', 'FLLR']);
const printable = (byte) => byte >= 0x20 && byte <= 0x7e;
const idAt = (bytes, at) => bytes.length >= at + 4 && bytes.subarray(at, at + 4).every(printable);
// Past an odd size, the id after the padding byte, or where a writer that left the byte out put it.
const startsChunk = (tail, odd) => idAt(tail, odd ? 1 : 0) || (odd && idAt(tail, 0));

function summary(wav, data) {
  const { format, container, declaredDataBytes, dataChunkBytes, dataOffset, warnings, otherChunks } = wav;
  const chunks = wav.chunks.map(({ id, bytes, afterData }) => [id, bytes.toString('base64'), afterData]);
  return { format, container, declaredDataBytes, dataChunkBytes, dataOffset, warnings, chunks, otherChunks, data: data.toString('base64') };
}

function readInPieces(input, next) {
  const parser = new WavParser();
  const pieces = [];
  const byteByByte = next() < 0.1;
  for (let at = 0; at < input.length;) {
    const size = byteByByte ? 1 : 1 + Math.floor(next() ** 3 * 256);
    for (const piece of parser.push(input.subarray(at, at + size))) pieces.push(Buffer.from(piece));
    at += size;
  }
  const { header, warnings, dataChunkBytes, chunks, otherChunks } = parser.end();
  return { ...header, warnings, dataChunkBytes, chunks, otherChunks, data: Buffer.concat(pieces) };
}

function same(a, b) {
  return JSON.stringify(a) === JSON.stringify(b);
}

/**
 * Checks every property on one input; `next` gives numbers in [0, 1) for the piece sizes. Throws
 * a PropertyBroken naming the first broken property; gives a short text of what the reader did.
 */
function checkInput(bytes, next) {
  const input = Buffer.from(bytes);
  const started = Date.now();
  const before = process.memoryUsage().arrayBuffers;
  const counted = countingAllocations(() => outcomeOf(() => readWav(input)));
  const whole = counted.value;
  require_(counted.bytes() <= ALLOCATION_SLACK, `readWav allocated ${counted.bytes()} bytes for an input of ${input.length}`);
  const grown = process.memoryUsage().arrayBuffers - before;
  require_(grown <= input.length + (1 << 20), `memory grew by ${grown} bytes while reading ${input.length}`);

  const pieces = outcomeOf(() => readInPieces(input, next));
  if (whole.error) {
    require_(same(pieces.error, whole.error), `in pieces: ${JSON.stringify(pieces)}, whole: ${JSON.stringify(whole.error)}`);
  } else {
    checkResult(input, whole.result);
    require_(!pieces.error, `in pieces failed with ${JSON.stringify(pieces.error)}; whole read it`);
    const expected = summary(whole.result, whole.result.data);
    const actual = summary(pieces.result, pieces.result.data);
    require_(same(actual, expected), `in pieces: ${JSON.stringify(actual)}\nwhole: ${JSON.stringify(expected)}`);
  }
  require_(Date.now() - started < SLOW_INPUT_MS, `took ${Date.now() - started} ms`);
  if (whole.error) {
    // The kind of error, without the numbers, chunk names and GUIDs that vary from input to input.
    const kind = whole.error.message.replace(/'[^']*'|0x[0-9a-f]+|\b[0-9a-f]{32}\b/g, 'X').replace(/\d+/g, 'N');
    return `${whole.error.code} ${kind}`;
  }
  const { format, container, warnings, frames } = whole.result;
  return `${container} ${format.encoding} ${format.extensible ? 'ext' : 'plain'} ${frames > 0 ? 'frames' : 'empty'} ${warnings.map((w) => w.code).join(',')}`;
}

// xorshift128+, seeded: the run of a seed can be repeated.
function generator(seed) {
  let s0 = (seed ^ 0x9e3779b9) >>> 0 || 1;
  let s1 = (Math.imul(seed, 0x85ebca6b) ^ 0xc2b2ae35) >>> 0 || 2;
  return () => {
    let x = s0;
    const y = s1;
    s0 = y;
    x ^= x << 23;
    x ^= x >>> 17;
    x ^= y ^ (y >>> 26);
    s1 = x >>> 0;
    return ((s0 + s1) >>> 0) / 4294967296;
  };
}

const SIZE_EXTREMES = [0, 1, 2, 3, 4, 15, 16, 17, 18, 22, 28, 39, 40, 0x7fffffff, 0x80000000, 0xfffffffe, 0xffffffff];
const U16_VALUES = [0, 1, 2, 3, 6, 7, 8, 12, 16, 20, 24, 32, 64, 255, 256, 0xfffe, 0xffff];
const IDS = ['RIFF', 'RF64', 'BW64', 'RIFX', 'WAVE', 'fmt ', 'data', 'ds64', 'fact', 'JUNK', 'LIST', 'INFO', 'bext', 'cue ', 'smpl'];
const MAX_LENGTH = 4096;
const MAX_POOL = 4096;

// The chunk boundaries of a RIFF-like input, read loosely: [start, end) of each chunk after the form.
function chunksOf(bytes) {
  const chunks = [];
  for (let at = 12; at + 8 <= bytes.length && chunks.length < 64;) {
    const end = Math.min(bytes.length, at + 8 + bytes.readUInt32LE(at + 4) + (bytes.readUInt32LE(at + 4) & 1));
    chunks.push([at, end]);
    at = end;
  }
  return chunks;
}

function mutate(input, corpus, next) {
  let bytes = Buffer.from(input);
  const pick = (list) => list[Math.floor(next() * list.length)];
  const position = (limit = bytes.length) => Math.floor(next() * limit);
  const rounds = 1 + Math.floor(next() * 4);
  for (let round = 0; round < rounds; round++) {
    const chunks = chunksOf(bytes);
    const choice = Math.floor(next() * 13);
    if (bytes.length === 0 && choice < 8) {
      bytes = Buffer.from(pick(corpus));
      continue;
    }
    switch (choice) {
      case 0: { // flip a bit
        const at = position();
        bytes[at] ^= 1 << Math.floor(next() * 8);
        break;
      }
      case 1: // set a byte
        bytes[position()] = pick([0, 1, 0x7f, 0x80, 0xfe, 0xff, Math.floor(next() * 256)]);
        break;
      case 2: { // set a chunk size field (or any 32-bit field) to an extreme
        const at = chunks.length > 0 && next() < 0.7 ? pick(chunks)[0] + 4 : (next() < 0.3 ? 4 : position(Math.max(1, bytes.length - 3)));
        if (at + 4 <= bytes.length) {
          const value = next() < 0.8 ? pick(SIZE_EXTREMES) : (bytes.length - at + Math.floor(next() * 16) - 8) >>> 0;
          bytes.writeUInt32LE(value >>> 0, at);
        }
        break;
      }
      case 3: { // set a 16-bit field of fmt (tag, channels, block align, bits, cbSize, valid bits)
        const fmtChunk = chunks.find(([start]) => bytes.toString('latin1', start, start + 4) === 'fmt ');
        const at = (fmtChunk ? fmtChunk[0] + 8 : 20) + pick([0, 2, 12, 14, 16, 18, 24]);
        if (at + 2 <= bytes.length) bytes.writeUInt16LE(pick(U16_VALUES), at);
        break;
      }
      case 4: { // set a 64-bit ds64 size to an extreme
        const at = 20 + pick([0, 8, 16]);
        if (at + 8 <= bytes.length) bytes.writeBigUInt64LE(pick([0n, 1n, 0xffffffffn, 0x100000000n, 2n ** 53n, 2n ** 63n, 2n ** 64n - 1n]), at);
        break;
      }
      case 5: // cut
        bytes = bytes.subarray(0, position(bytes.length + 1));
        break;
      case 6: { // write a chunk id or magic somewhere a chunk starts
        const at = chunks.length > 0 && next() < 0.7 ? pick(chunks)[0] : pick([0, 8, 12, position()]);
        if (at + 4 <= bytes.length) bytes.write(pick(IDS), at, 'latin1');
        break;
      }
      case 7: { // drop a chunk
        if (chunks.length === 0) break;
        const [start, end] = pick(chunks);
        bytes = Buffer.concat([bytes.subarray(0, start), bytes.subarray(end)]);
        break;
      }
      case 8: { // repeat a chunk
        if (chunks.length === 0) break;
        const [start, end] = pick(chunks);
        bytes = Buffer.concat([bytes.subarray(0, end), bytes.subarray(start, end), bytes.subarray(end)]);
        break;
      }
      case 9: { // swap two neighbouring chunks
        if (chunks.length < 2) break;
        const i = Math.floor(next() * (chunks.length - 1));
        const [a, b] = [chunks[i], chunks[i + 1]];
        bytes = Buffer.concat([bytes.subarray(0, a[0]), bytes.subarray(b[0], b[1]), bytes.subarray(a[0], a[1]), bytes.subarray(b[1])]);
        break;
      }
      case 10: { // splice in a chunk of another input
        const other = pick(corpus);
        const otherChunks = chunksOf(other);
        if (otherChunks.length === 0) break;
        const [start, end] = pick(otherChunks);
        const at = chunks.length > 0 ? pick(chunks)[next() < 0.5 ? 0 : 1] : Math.min(12, bytes.length);
        bytes = Buffer.concat([bytes.subarray(0, at), other.subarray(start, end), bytes.subarray(at)]);
        break;
      }
      case 11: { // make the fmt chunk another readable format: its fields consistent, so that frames of every size occur
        const fmtChunk = chunks.find(([start]) => bytes.toString('latin1', start, start + 4) === 'fmt ');
        if (!fmtChunk || fmtChunk[0] + 24 > bytes.length) break;
        const at = fmtChunk[0] + 8;
        const [tag, bits] = pick([[1, 8], [1, 16], [1, 24], [1, 32], [3, 32], [3, 64]]);
        const channels = pick([1, 1, 2, 3, 5, 6, 255]);
        if (bytes.readUInt16LE(at) !== 0xfffe) bytes.writeUInt16LE(tag, at);
        else if (at + 26 <= bytes.length) {
          bytes.writeUInt16LE(tag, at + 24);
          bytes.writeUInt16LE(bits, at + 18);
        }
        bytes.writeUInt16LE(channels, at + 2);
        bytes.writeUInt16LE((channels * bits) / 8, at + 12);
        bytes.writeUInt16LE(bits, at + 14);
        break;
      }
      default: { // insert random bytes
        const at = position(bytes.length + 1);
        const noise = Buffer.from(Array.from({ length: 1 + Math.floor(next() * 9) }, () => Math.floor(next() * 256)));
        bytes = Buffer.concat([bytes.subarray(0, at), noise, bytes.subarray(at)]);
        break;
      }
    }
  }
  return bytes.length > MAX_LENGTH ? bytes.subarray(0, MAX_LENGTH) : bytes;
}

function inputsIn(target) {
  if (!fs.existsSync(target)) return [];
  if (fs.statSync(target).isFile()) return [[target, fs.readFileSync(target)]];
  return fs.readdirSync(target).sort().map((name) => [path.join(target, name), fs.readFileSync(path.join(target, name))]);
}

function report(artifacts, label, bytes, error) {
  console.log(`fuzz wav: property broken on ${label}: ${error.message}`);
  if (artifacts) {
    fs.mkdirSync(artifacts, { recursive: true });
    const file = path.join(artifacts, `wav-${label.replace(/[^\w.-]+/g, '_')}`);
    fs.writeFileSync(file, bytes);
    console.log(`Test unit written to ${file}`);
  }
  console.log(`input (${bytes.length} bytes):`);
  for (let at = 0; at < Math.min(bytes.length, 1024); at += 16) console.log(bytes.subarray(at, at + 16).toString('hex').replace(/(..)/g, '$1 '));
}

function main(argv) {
  const options = { seconds: 30, seed: Date.now() % 2147483647, artifacts: null, inputs: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--seconds') options.seconds = Number(argv[++i]);
    else if (argv[i] === '--seed') options.seed = Number(argv[++i]);
    else if (argv[i] === '--artifacts') options.artifacts = argv[++i];
    else options.inputs.push(argv[i]);
  }
  const here = __dirname;
  const seeds = options.inputs.length > 0 ? options.inputs : [path.join(here, 'corpus', 'wav')];
  const corpus = seeds.flatMap(inputsIn);
  const regressions = inputsIn(path.join(here, 'regressions', 'wav'));
  if (corpus.length === 0) {
    console.log('fuzz wav: no seed inputs');
    return 1;
  }
  const next = generator(options.seed);
  const seen = new Set();
  for (const [file, bytes] of [...regressions, ...corpus]) {
    try {
      seen.add(checkInput(bytes, next));
    } catch (error) {
      if (!(error instanceof PropertyBroken)) throw error;
      report(options.artifacts, path.basename(file), bytes, error);
      return 1;
    }
  }

  const pool = corpus.map(([, bytes]) => bytes);
  const deadline = Date.now() + options.seconds * 1000;
  let runs = 0;
  while (Date.now() < deadline) {
    for (let batch = 0; batch < 100; batch++) {
      const bytes = mutate(pool[Math.floor(next() * pool.length)], pool, next);
      runs++;
      try {
        const behaviour = checkInput(bytes, next);
        if (!seen.has(behaviour)) {
          seen.add(behaviour);
          if (pool.length < MAX_POOL) pool.push(bytes);
        }
      } catch (error) {
        if (!(error instanceof PropertyBroken)) throw error;
        report(options.artifacts, `seed-${options.seed}-run-${runs}`, bytes, error);
        return 1;
      }
    }
  }
  console.log(`fuzz wav: ok, ${runs} inputs, ${seen.size} behaviours, ${pool.length} corpus entries (seed ${options.seed})`);
  return 0;
}

module.exports = { checkInput, generator, PropertyBroken };

if (require.main === module) process.exitCode = main(process.argv.slice(2));

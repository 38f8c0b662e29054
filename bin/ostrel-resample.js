#!/usr/bin/env node
'use strict';

// ostrel-resample: resamples a WAV file, or a headerless raw PCM file, into a new file at another
// sample rate. Input and output stream through the package's Resampler a chunk at a time, so a
// file of any length takes the same memory; `-` reads the standard input or writes the standard
// output. The output replaces an existing file only once it is complete (output-file.js). User
// errors end the process with one line on stderr and a non-zero status; only a fault of the tool
// itself, or of the add-on, prints a stack.

const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');

const { WavError, WavParser, looksLikeWav, toFloat32, MAX_SAMPLE_RATE } = require('../lib/wav.js');
const {
  ENCODINGS, checkFormat, wavHeader, retimeChunks, chunkBytes, chunksLength, droppedChunksWarning, droppedAfterDataWarning,
} = require('../lib/wav-format.js');
const { SampleEncoder } = require('../lib/wav-samples.js');
const { QUALITIES, qualityCode } = require('../lib/quality.js');
const { OutputFile, describeSystemError } = require('./output-file.js');

const NAME = 'ostrel-resample';
const EXIT_FAILURE = 1;
const EXIT_USAGE = 2;
const CHUNK_BYTES = 1 << 16;
const PROGRESS_EVERY_MS = 200;

// --bits: the output's sample format by its WAV name.
const BITS = { 8: 'u8', 16: 'i16', 24: 'i24', 32: 'i32', f32: 'f32', f64: 'f64' };

const HELP = `Usage:
  ${NAME} <input.wav|-> <output.wav|-> --to <rate> [--bits 8|16|24|32|f32|f64]
  ${NAME} <input|-> <output|-> --from <rate> --to <rate> --channels <n> --type i16|f32
  ${NAME} --version

Resamples audio to another sample rate, streaming: a file of any length, or the standard input
(-), takes the same memory. By default with a band-limited (polyphase) converter: flat to
0.0001 dB up to 0.91 of the lower Nyquist frequency, aliases and images at -130 dB or below;
--quality lagrange uses the library's degree-7 Lagrange interpolator instead, at a fraction of
the cost (raw output then starts with reSampleAudioFile's bytes; 16-bit with --no-dither).

A WAV input is recognised by its header, whatever its name: 8-bit unsigned, 16-, 24- or 32-bit
signed PCM, or 32- or 64-bit float, plain or WAVE_FORMAT_EXTENSIBLE, RIFF or RF64, 1 to
${MAX_SAMPLE_RATE} Hz. Its rate, channels and sample format come from the header, and the output
is a WAV file of the same format at the new rate, or of the format --bits names. Its LIST/INFO
(tags) and bext chunks are copied, a bext time reference scaled to the new rate (on a pipe output,
those after the input's samples are left out); other chunks, such as cue points and loops, hold
sample positions at the old rate and are left out, with a warning that names them. Any other input is
headerless raw PCM (little-endian, channels interleaved) described by --from, --channels and
--type; its output is raw PCM of the same type. The output holds exactly
trunc(frames x to / from) frames.

8- and 16-bit output is dithered, as sox does: triangular (TPDF) dither of one least
significant bit, then rounding to nearest, from a fixed seed, so the same input gives the same
bytes; --no-dither leaves it out. 24- and 32-bit and float output is not dithered. Without
dither, integer output of --quality high is rounded to nearest, that of lagrange truncated
toward zero (16-bit: the bytes of the library's one-shot functions).

The output is written to a new temporary file in its folder, which replaces it only once
complete: a failed run (a full disk, a file size limit) leaves an existing output as it was and
removes nothing else, and the input may be the output. A replaced file keeps its permission bits.
An output that is a symbolic link keeps the link and replaces the file it points to. A character
device or a named pipe (/dev/null, a fifo) is written directly, and - or /dev/stdout writes to the
standard output (a WAV there gets its sizes at the end when it is a file; on a pipe they say "to
the end"). Writing a file needs write permission on its folder. SIGINT, SIGTERM or SIGHUP remove
the temporary file, then end the tool by the same signal; SIGKILL leaves it behind.

Options:
  --to <rate>        output sample rate in Hz, 1 to ${MAX_SAMPLE_RATE}
  --bits <format>    WAV output sample format: 8, 16, 24 or 32 (integer PCM), f32 or f64
                     (float); the input's when left out
  --from <rate>      input sample rate in Hz, 1 to ${MAX_SAMPLE_RATE} (raw input only)
  --channels <n>     number of interleaved channels, 1 to 255 (raw input only)
  --type i16|f32     raw sample type: signed 16-bit or 32-bit float (raw input only)
  --quality lagrange|high
                     the converter: high (band-limited, the default) or lagrange
  --no-dither        no dither on 8- and 16-bit output
  --allow-empty      write an output with no samples when the input has some (refused
                     otherwise: at 48000 to 8000 Hz, a single frame resamples to none)
  -q, --quiet        no progress line (it is shown only when stderr is a terminal)
  -h, --help         print this help
  --version          print the version

With quality high, from/to may be at most 256 and upsampling has no limit; with --quality
lagrange, to/from may be at most 512. Exit status: 0 when the output was written, 1 when the
input could not be resampled or the output not written, 2 for a usage error.
`;

class UsageError extends Error {}
class InputError extends Error {}

const OPTIONS = {
  from: { type: 'string' },
  to: { type: 'string' },
  channels: { type: 'string' },
  type: { type: 'string' },
  bits: { type: 'string' },
  quality: { type: 'string' },
  'no-dither': { type: 'boolean' },
  'allow-empty': { type: 'boolean' },
  quiet: { type: 'boolean', short: 'q' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean' },
};

// parseArgs takes a value that starts with '-' for an option ('--to -5') to be a missing value:
// such a value is joined to its option ('--to=-5'), so that the message says what was given. An
// option's own spelling ('--to -q', '--to --quiet') still reads as a missing value.
function joinDashValues(argv) {
  const spellings = new Set(Object.entries(OPTIONS).flatMap(([name, { short }]) => (short ? [`--${name}`, `-${short}`] : [`--${name}`])));
  const takesValue = (arg) => arg.startsWith('--') && OPTIONS[arg.slice(2)]?.type === 'string';
  const joined = [];
  for (let i = 0; i < argv.length; i++) {
    const next = argv[i + 1];
    if (takesValue(argv[i]) && next !== undefined && next.startsWith('-') && next !== '-' &&
        !spellings.has(next.split('=')[0])) {
      joined.push(`${argv[i]}=${next}`);
      i++;
    } else {
      joined.push(argv[i]);
    }
  }
  return joined;
}

function integerOption(values, name, max) {
  const text = values[name];
  if (text === undefined) return undefined;
  if (!/^\d+$/.test(text) || Number(text) < 1 || Number(text) > max) {
    throw new UsageError(`--${name} must be a whole number from 1 to ${max}, not '${text}'`);
  }
  return Number(text);
}

function parseCommandLine(argv) {
  let parsed;
  try {
    parsed = parseArgs({ args: joinDashValues(argv), options: OPTIONS, allowPositionals: true, strict: true });
  } catch (error) {
    if (error.code === 'ERR_PARSE_ARGS_UNKNOWN_OPTION') {
      throw new UsageError(`unknown option ${error.message.match(/'([^']*)'/)?.[1] ?? ''}; see --help`);
    }
    if (error.code === 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE') {
      const option = error.message.match(/--\w+/)?.[0] ?? 'an option';
      throw new UsageError(`${option} needs a value; see --help`);
    }
    throw new UsageError(`${error.message}; see --help`);
  }
  const { values, positionals } = parsed;
  if (values.help) return { help: true };
  if (values.version) return { version: true };
  if (positionals.length !== 2) {
    throw new UsageError(`expected an input and an output path, got ${positionals.length} path(s); see --help`);
  }
  const type = values.type;
  if (type !== undefined && type !== 'i16' && type !== 'f32') {
    throw new UsageError(`--type must be i16 or f32, not '${type}'`);
  }
  if (values.bits !== undefined && !Object.hasOwn(BITS, values.bits)) {
    throw new UsageError(`--bits must be 8, 16, 24, 32, f32 or f64, not '${values.bits}'`);
  }
  if (values.quality !== undefined && !QUALITIES.includes(values.quality)) {
    throw new UsageError(`--quality must be lagrange or high, not '${values.quality}'`);
  }
  const to = integerOption(values, 'to', MAX_SAMPLE_RATE);
  if (to === undefined) throw new UsageError('--to <rate> is required; see --help');
  return {
    input: positionals[0],
    output: positionals[1],
    to,
    from: integerOption(values, 'from', MAX_SAMPLE_RATE),
    channels: integerOption(values, 'channels', 255),
    type,
    bits: values.bits === undefined ? undefined : BITS[values.bits],
    quality: values.quality,
    quiet: values.quiet === true,
    dither: values['no-dither'] !== true,
    allowEmpty: values['allow-empty'] === true,
  };
}

// ---- Input --------------------------------------------------------------------------------

// The input as a stream of chunks, with its length when it is a regular file.
async function openInput(name) {
  const shown = name === '-' ? 'standard input' : `'${name}'`;
  if (name === '-') {
    let size = null;
    try {
      const stats = fs.fstatSync(0);
      if (stats.isFile()) size = stats.size;
    } catch {
      // Nothing to tell the size by; the progress line counts bytes.
    }
    return { stream: process.stdin, size, shown };
  }
  let fd;
  try {
    fd = fs.openSync(name, 'r');
  } catch (error) {
    throw new InputError(`cannot read ${shown}: ${describeSystemError(error)}`);
  }
  const stats = fs.fstatSync(fd);
  if (stats.isDirectory()) {
    fs.closeSync(fd);
    throw new InputError(`cannot read ${shown}: is a directory`);
  }
  const stream = fs.createReadStream(null, { fd, highWaterMark: CHUNK_BYTES });
  return { stream, size: stats.isFile() ? stats.size : null, shown };
}

// The chunks of `stream`, read errors turned into one line about the input.
async function* chunksOf(input) {
  try {
    for await (const chunk of input.stream) yield chunk;
  } catch (error) {
    throw new InputError(`cannot read ${input.shown}: ${describeSystemError(error)}`);
  }
}

// ---- Progress -----------------------------------------------------------------------------

class Progress {
  constructor(input, quiet) {
    this.on = !quiet && process.stderr.isTTY === true;
    this.input = input;
    this.bytes = 0;
    this.last = 0;
  }

  add(bytes) {
    this.bytes += bytes;
    if (!this.on) return;
    const now = Date.now();
    if (now - this.last < PROGRESS_EVERY_MS) return;
    this.last = now;
    const mib = (this.bytes / 1048576).toFixed(1);
    const text = this.input.size
      ? `${Math.min(100, Math.floor((100 * this.bytes) / this.input.size))}% (${mib} of ${(this.input.size / 1048576).toFixed(1)} MiB)`
      : `${mib} MiB read`;
    process.stderr.write(`\r${NAME}: ${this.input.shown}: ${text}\x1b[K`);
  }

  done() {
    if (this.on && this.last > 0) process.stderr.write('\r\x1b[K');
  }
}

// ---- Resampling ---------------------------------------------------------------------------

// The converter's room and its calls in pieces (lib/resampler.js), loaded with the library.
const converter = () => require('../lib/resampler.js');

// Room reused from slice to slice, grown when a slice needs more.
class Room {
  #buffer = Buffer.alloc(0);

  of(bytes) {
    if (this.#buffer.length < bytes) this.#buffer = Buffer.alloc(Math.max(bytes, 2 * this.#buffer.length));
    return this.#buffer;
  }
}

const floatsOf = (bytes) => new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);

// The output encodings dithered unless --no-dither.
const DITHERED = ['u8', 'i16'];

// One output being written from resampled samples: the input's encoding in, the output's out,
// the resampler between them in I16 (16-bit in and out: without dither, with lagrange, the
// one-shot functions' bytes) or F32, whose samples a SampleEncoder encodes (rounded to nearest
// for high or with dither, as the resampler's own I16 output is). The settings are checked, and
// the room taken, when it is made: before any output is opened.
class Conversion {
  constructor(library, settings, inputEncoding, outputEncoding, write, ditherOn) {
    const { Resampler, DataType } = library;
    const dither = ditherOn && DITHERED.includes(outputEncoding) ? 'tpdf' : 'none';
    this.direct = inputEncoding === 'i16' && outputEncoding === 'i16' ? 'i16' : 'f32';
    this.resampler = this.direct === 'i16'
      ? new Resampler({ ...settings, type: DataType.I16, dither })
      : new Resampler({ ...settings, type: DataType.F32 });
    const high = QUALITIES[qualityCode(settings.quality)] === 'high';
    this.encoder = new SampleEncoder(outputEncoding, { rounding: high ? 'nearest' : 'truncate', dither });
    // Every call of the converter writes into this one room, and what does not fit waits for the
    // next call: a conversion takes the same memory whatever the ratio, the length of the input
    // or the size of the chunks it arrives in. Only the bytes the converter wrote are ever read
    // from it, so it need not be cleared first.
    this.resampled = Buffer.allocUnsafe(converter().SLICE_ROOM_BYTES);
    this.inputEncoding = inputEncoding;
    this.outputEncoding = outputEncoding;
    this.write = write;
    this.bytesWritten = 0;
    this.floats = new Room();
    this.encoded = new Room();
  }

  samples(bytes) {
    let input = bytes;
    if (this.direct === 'f32' && this.inputEncoding !== 'f32') {
      const count = bytes.length / ENCODINGS[this.inputEncoding].bytes;
      const room = this.floats.of(count * 4);
      input = Buffer.from(toFloat32(bytes, this.inputEncoding, floatsOf(room.subarray(0, count * 4))).buffer, room.byteOffset, count * 4);
    }
    for (const output of converter().outputsOf(this.resampler, input, this.resampled)) this.#emit(output);
  }

  finish() {
    for (const output of converter().flushOutputs(this.resampler, this.resampled)) this.#emit(output);
  }

  #emit(output) {
    let bytes = Buffer.from(output.buffer, output.byteOffset, output.byteLength);
    if (this.direct === 'f32' && this.outputEncoding !== 'f32' && bytes.length > 0) {
      const floats = floatsOf(bytes);
      const room = this.encoded.of(floats.length * ENCODINGS[this.outputEncoding].bytes);
      const encoded = this.encoder.encode(floats, room);
      bytes = Buffer.from(encoded.buffer, encoded.byteOffset, encoded.byteLength);
    }
    if (bytes.length === 0) return;
    this.write(bytes);
    this.bytesWritten += bytes.length;
  }
}

// Input samples that resample to none would leave an output, perhaps the input itself, with
// nothing in it: refused unless --allow-empty asks for it.
function checkNotEmptied(options, input, frames, from, outputBytes) {
  if (options.allowEmpty || frames === 0 || outputBytes > 0) return;
  const held = frames === 1 ? '1 frame at' : `${frames} frames at`;
  throw new InputError(`${input.shown}: ${held} ${from} Hz ${frames === 1 ? 'resamples' : 'resample'} to no frames at ${options.to} Hz; ` +
    'not writing an empty output (--allow-empty writes it)');
}

// ---- Output -------------------------------------------------------------------------------

// The signals that end a conversion from outside (SIGKILL cannot be caught: it leaves the
// temporary file behind).
const ENDING_SIGNALS = ['SIGINT', 'SIGTERM', 'SIGHUP'];

// While a conversion runs, a signal that ends the process first drops its output (a temporary
// file: the file it would replace stays as it was), then ends the process by that same signal,
// so that the caller sees what ended it (128 + n in a shell). The watch starts before the output
// is opened: a signal is handled only once the code that opens it and sets `output` has run.
class SignalWatch {
  output = null;
  #handlers;

  constructor() {
    this.#handlers = ENDING_SIGNALS.map((signal) => [signal, () => {
      this.stop();
      this.output?.abort();
      // With no listener left the signal's default action is back: it ends the process.
      process.kill(process.pid, signal);
    }]);
    for (const [signal, handler] of this.#handlers) process.on(signal, handler);
  }

  stop() {
    for (const [signal, handler] of this.#handlers) process.off(signal, handler);
  }
}

function openOutput(name) {
  return OutputFile.open(name === '-' ? '/dev/stdout' : name);
}

async function resampleWav(options, library, input, chunks) {
  for (const name of ['from', 'channels', 'type']) {
    if (options[name] !== undefined) {
      throw new UsageError(`${input.shown} is a WAV file: its rate, channels and sample type come from its header, so leave out --${name}`);
    }
  }
  const parser = new WavParser();
  const progress = new Progress(input, options.quiet);
  let output = null;
  const signals = new SignalWatch();
  let conversion = null;
  let format = null;
  let inputBytes = 0;
  let after = [];
  // The header goes out with the first audio, in one write: a reader that tells a file's type
  // from its first read of a pipe (sox) would otherwise see a header alone.
  let header = null;
  // The input's LIST/INFO and bext chunks: those before its data go before the output's data,
  // those after it (seen only at the end) after the output's data, where a file can take them.
  let before = [];
  const send = (bytes) => {
    if (header !== null) {
      output.write(Buffer.concat([header, bytes]));
      header = null;
    } else {
      output.write(bytes);
    }
  };
  const start = (found) => {
    const outputEncoding = options.bits ?? found.format.encoding;
    const { extensible } = found.format;
    // Resampled samples use every bit of their container, whatever the input's valid bits were.
    format = checkFormat({
      ...found.format,
      encoding: outputEncoding,
      sampleRate: options.to,
      extensible: extensible && { ...extensible, validBits: ENCODINGS[outputEncoding].bytes * 8 },
    });
    const settings = {
      sampleRateInput: found.format.sampleRate, sampleRateOutput: options.to, channels: found.format.channels, quality: options.quality,
    };
    conversion = new Conversion(library, settings, found.format.encoding, outputEncoding, send, options.dither);
    output = openOutput(options.output);
    signals.output = output;
    // Unknown sizes first (a cut-off file then still reads to its end); a file is rewound at the
    // end for the real ones, in a header of the same length whether RIFF or RF64.
    before = retimeChunks(parser.chunks.filter((chunk) => !chunk.afterData), found.format.sampleRate, options.to);
    header = wavHeader(format, null, { reserve: output.seekable, chunks: before });
  };
  try {
    try {
      for await (const chunk of chunks) {
        progress.add(chunk.length);
        const pieces = parser.push(chunk);
        if (conversion === null && parser.header !== null) start(parser.header);
        for (const piece of pieces) {
          inputBytes += piece.length;
          conversion.samples(piece);
        }
      }
      const { header: found, warnings, chunks: kept, otherChunks } = parser.end();
      if (conversion === null) start(found);
      after = retimeChunks(kept.filter((chunk) => chunk.afterData), found.format.sampleRate, options.to);
      const dropped = [];
      if (otherChunks.length > 0) dropped.push(droppedChunksWarning(otherChunks));
      if (after.length > 0 && !output.seekable) {
        dropped.push(droppedAfterDataWarning(after));
        after = [];
      }
      progress.done();
      for (const warning of [...warnings, ...dropped]) {
        const text = warning.code === 'WAV_TRUNCATED'
          ? `${input.shown} is cut short: its data chunk claims ${warning.declaredBytes} bytes and the file holds ${warning.availableBytes}; resampling those`
          : `${input.shown}: ${warning.message}`;
        process.stderr.write(`${NAME}: warning: ${text}\n`);
      }
    } catch (error) {
      if (error instanceof WavError) throw new InputError(`${input.shown}: ${error.message}`);
      throw error;
    }
    conversion.finish();
    const dataBytes = conversion.bytesWritten;
    checkNotEmptied(options, input, inputBytes / parser.header.frameBytes, parser.header.format.sampleRate, dataBytes);
    if (dataBytes % 2 === 1) send(Buffer.alloc(1));
    if (after.length > 0) send(chunkBytes(after));
    if (header !== null) send(Buffer.alloc(0));
    if (output.seekable) output.writeAt(wavHeader(format, dataBytes, { reserve: true, chunks: before, trailingBytes: chunksLength(after) }), 0);
    output.commit();
  } catch (error) {
    output?.abort();
    throw error;
  } finally {
    signals.stop();
    progress.done();
  }
}

async function resampleRaw(options, library, input, chunks) {
  const missing = ['from', 'channels', 'type'].filter((name) => options[name] === undefined);
  if (missing.length > 0) {
    const list = missing.map((name) => `--${name}`).join(', ');
    throw new UsageError(`${input.shown} is not a WAV file; as raw PCM it needs ${list}`);
  }
  if (options.bits !== undefined) throw new UsageError('--bits is for WAV output; raw output keeps --type');
  const progress = new Progress(input, options.quiet);
  const settings = { sampleRateInput: options.from, sampleRateOutput: options.to, channels: options.channels, quality: options.quality };
  let output = null;
  const conversion = new Conversion(library, settings, options.type, options.type, (bytes) => output.write(bytes), options.dither);
  const signals = new SignalWatch();
  try {
    output = openOutput(options.output);
    signals.output = output;
    for await (const chunk of chunks) {
      progress.add(chunk.length);
      conversion.samples(chunk);
    }
    progress.done();
    conversion.finish();
    const frameBytes = options.channels * ENCODINGS[options.type].bytes;
    checkNotEmptied(options, input, Math.floor(progress.bytes / frameBytes), options.from, conversion.bytesWritten);
    output.commit();
  } catch (error) {
    output?.abort();
    throw error;
  } finally {
    signals.stop();
    progress.done();
  }
}

// The first chunks, enough to tell a WAV header, then the rest, as one sequence.
async function peekAndReplay(chunks) {
  const iterator = chunks[Symbol.asyncIterator]();
  const head = [];
  let length = 0;
  let ended = false;
  while (length < 4) {
    const next = await iterator.next();
    if (next.done) {
      ended = true;
      break;
    }
    head.push(next.value);
    length += next.value.length;
  }
  async function* replay() {
    yield* head;
    if (!ended) {
      for (let next = await iterator.next(); !next.done; next = await iterator.next()) yield next.value;
    }
  }
  return { head: Buffer.concat(head), chunks: replay() };
}

async function run(argv) {
  const options = parseCommandLine(argv);
  if (options.help) {
    process.stdout.write(HELP);
    return;
  }
  if (options.version) {
    const { version } = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'package.json'), 'utf8'));
    process.stdout.write(`${NAME} ${version}\n`);
    return;
  }
  const input = await openInput(options.input);
  const { head, chunks } = await peekAndReplay(chunksOf(input));
  if (head.length === 0 && [options.from, options.channels, options.type].includes(undefined)) {
    throw new InputError(`${input.shown} is empty`);
  }
  // Loaded only once there is work, so that --help and usage errors do not need the native module.
  const library = require('../lib/index.js');
  if (looksLikeWav(head)) await resampleWav(options, library, input, chunks);
  else await resampleRaw(options, library, input, chunks);
  input.stream.destroy();
}

function isUserError(error) {
  // The add-on's errors carry a status name as `code`; Node's system errors carry an E-code.
  return error instanceof UsageError || error instanceof InputError ||
    (error instanceof Error && typeof error.code === 'string');
}

run(process.argv.slice(2)).catch((error) => {
  if (!isUserError(error)) throw error;
  process.stderr.write(`${NAME}: ${error.message}\n`);
  process.exitCode = error instanceof UsageError ? EXIT_USAGE : EXIT_FAILURE;
});

#!/usr/bin/env node
'use strict';

// ostrel-resample: resamples a WAV file, or a headerless raw PCM file, into a new file at another
// sample rate. User errors end the process with one line on stderr and a non-zero status; only a
// fault of the tool itself prints a stack.

const fs = require('node:fs');
const { parseArgs } = require('node:util');

const { WavError, looksLikeWav, parseWav, encodeWav } = require('../lib/wav.js');

const NAME = 'ostrel-resample';
const EXIT_FAILURE = 1;
const EXIT_USAGE = 2;

const HELP = `Usage:
  ${NAME} <input.wav> <output.wav> --to <rate>
  ${NAME} <input> <output> --from <rate> --to <rate> --channels <n> --type i16|f32

Resamples audio to another sample rate with a degree-7 Lagrange interpolator.

A WAV input (16-bit PCM or 32-bit float, plain or WAVE_FORMAT_EXTENSIBLE) is recognised by its
header, whatever its name: its rate, channels and sample type are read from the header, and the
output is a WAV file of the same format at the new rate. Any other input is headerless raw PCM
(little-endian, channels interleaved) described by --from, --channels and --type; its output is
raw PCM of the same type.

Options:
  --to <rate>        output sample rate in Hz, 1 to 65535
  --from <rate>      input sample rate in Hz, 1 to 65535 (raw input only)
  --channels <n>     number of interleaved channels, 1 to 255 (raw input only)
  --type i16|f32     raw sample type: signed 16-bit or 32-bit float (raw input only)
  -h, --help         print this help

Exit status: 0 when the output was written, 1 when the input could not be resampled, 2 for a
usage error.
`;

class UsageError extends Error {}
class InputError extends Error {}

const OPTIONS = {
  from: { type: 'string' },
  to: { type: 'string' },
  channels: { type: 'string' },
  type: { type: 'string' },
  help: { type: 'boolean', short: 'h' },
};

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
    parsed = parseArgs({ args: argv, options: OPTIONS, allowPositionals: true, strict: true });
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
  if (positionals.length !== 2) {
    throw new UsageError(`expected an input and an output path, got ${positionals.length} path(s); see --help`);
  }
  const type = values.type;
  if (type !== undefined && type !== 'i16' && type !== 'f32') {
    throw new UsageError(`--type must be i16 or f32, not '${type}'`);
  }
  const to = integerOption(values, 'to', 65535);
  if (to === undefined) throw new UsageError('--to <rate> is required; see --help');
  return {
    input: positionals[0],
    output: positionals[1],
    to,
    from: integerOption(values, 'from', 65535),
    channels: integerOption(values, 'channels', 255),
    type,
  };
}

// "ENOENT: no such file or directory, open 'x'" becomes "no such file or directory".
function describeSystemError(error) {
  return error.message.replace(/^[A-Z0-9_]+: /, '').replace(/, \w+(?: '.*')?$/, '');
}

function readHead(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
    const head = Buffer.alloc(4);
    const length = fs.readSync(fd, head, 0, head.length, 0);
    return head.subarray(0, length);
  } catch (error) {
    throw new InputError(`cannot read '${file}': ${describeSystemError(error)}`);
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

function writePieces(file, pieces) {
  let fd;
  try {
    fd = fs.openSync(file, 'w');
  } catch (error) {
    throw new InputError(`cannot create '${file}': ${describeSystemError(error)}`);
  }
  try {
    for (const piece of pieces) {
      for (let done = 0; done < piece.length;) done += fs.writeSync(fd, piece, done);
    }
  } catch (error) {
    // A partly written WAV would carry a header that promises more than the file holds.
    fs.closeSync(fd);
    fd = undefined;
    fs.rmSync(file, { force: true });
    throw new InputError(`cannot write '${file}': ${describeSystemError(error)}`);
  } finally {
    if (fd !== undefined) fs.closeSync(fd);
  }
}

// A typed view over the bytes where their alignment allows, else over a copy. Typed arrays use the
// machine's byte order, little-endian like the WAV data on every target.
function samplesOf(Type, bytes) {
  const count = Math.floor(bytes.length / Type.BYTES_PER_ELEMENT);
  if (bytes.byteOffset % Type.BYTES_PER_ELEMENT === 0) return new Type(bytes.buffer, bytes.byteOffset, count);
  const copy = new Type(count);
  new Uint8Array(copy.buffer).set(bytes.subarray(0, count * Type.BYTES_PER_ELEMENT));
  return copy;
}

// 16-bit samples go through the float operation and come back clamped: the 16-bit operation
// leaves out samples that overshoot full scale, which in a WAV file would move every later sample
// into the next channel. The decoding matches the add-on's (value / 32767 in single precision, the
// double quotient rounds to the same float) and the encoding truncates toward zero as it does.
function i16ToF32(bytes) {
  const samples = samplesOf(Int16Array, bytes);
  const floats = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; i++) floats[i] = samples[i] / 32767;
  return Buffer.from(floats.buffer);
}

function f32ToI16(bytes) {
  const floats = samplesOf(Float32Array, bytes);
  const samples = new Int16Array(floats.length);
  for (let i = 0; i < floats.length; i++) {
    const value = Math.trunc(Math.fround(floats[i] * 32767));
    samples[i] = value > 32767 ? 32767 : value < -32768 ? -32768 : value;
  }
  return Buffer.from(samples.buffer);
}

function resampleWav(options, resampler) {
  for (const name of ['from', 'channels', 'type']) {
    if (options[name] !== undefined) {
      throw new UsageError(`'${options.input}' is a WAV file: its rate, channels and sample type come from its header, so leave out --${name}`);
    }
  }
  let bytes;
  try {
    bytes = fs.readFileSync(options.input);
  } catch (error) {
    throw new InputError(`cannot read '${options.input}': ${describeSystemError(error)}`);
  }
  let wav;
  try {
    wav = parseWav(bytes);
  } catch (error) {
    if (error instanceof WavError) throw new InputError(`'${options.input}': ${error.message}`);
    throw error;
  }
  const { format, data, declaredDataBytes, dataChunkBytes } = wav;
  // 0xffffffff is what streaming writers leave when they cannot go back to fill in the size.
  if (declaredDataBytes > dataChunkBytes && declaredDataBytes !== 0xffffffff) {
    process.stderr.write(`${NAME}: warning: '${options.input}' is cut short: its data chunk claims ${declaredDataBytes} bytes and the file holds ${dataChunkBytes}; resampling those\n`);
  }
  const argsAudioToReSample = { sampleRateInput: format.sampleRate, sampleRateOutput: options.to, channels: format.channels };
  const result = format.encoding === 'f32'
    ? resampler.reSampleBuffers({ argsAudioToReSample, inputBuffer: data })
    : f32ToI16(resampler.reSampleBuffers({ argsAudioToReSample, inputBuffer: i16ToF32(data) }));
  writePieces(options.output, encodeWav({ ...format, sampleRate: options.to }, result));
}

function resampleRaw(options, resampler) {
  const missing = ['from', 'channels', 'type'].filter((name) => options[name] === undefined);
  if (missing.length > 0) {
    const list = missing.map((name) => `--${name}`).join(', ');
    throw new UsageError(`'${options.input}' is not a WAV file; as raw PCM it needs ${list}`);
  }
  resampler.reSampleAudioFile({
    argsAudioToReSample: { sampleRateInput: options.from, sampleRateOutput: options.to, channels: options.channels },
    inputRawPath: options.input,
    outputPath: options.output,
    typeOfBinData: options.type === 'i16' ? resampler.DataType.I16 : resampler.DataType.F32,
  });
}

function run(argv) {
  const options = parseCommandLine(argv);
  if (options.help) {
    process.stdout.write(HELP);
    return;
  }
  const head = readHead(options.input);
  // Loaded only once there is work, so that --help and usage errors do not need the native module.
  const resampler = require('../lib/index.js');
  if (looksLikeWav(head)) resampleWav(options, resampler);
  else resampleRaw(options, resampler);
}

function isUserError(error) {
  // The add-on's errors carry a status name as `code`; Node's system errors carry an E-code.
  return error instanceof UsageError || error instanceof InputError ||
    (error instanceof Error && typeof error.code === 'string');
}

function main() {
  try {
    run(process.argv.slice(2));
  } catch (error) {
    if (!isUserError(error)) throw error;
    process.stderr.write(`${NAME}: ${error.message}\n`);
    process.exitCode = error instanceof UsageError ? EXIT_USAGE : EXIT_FAILURE;
  }
}

main();

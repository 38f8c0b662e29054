#!/usr/bin/env node
'use strict';

// ostrel-resample: resamples a WAV file, or a headerless raw PCM file, into a new file at another
// sample rate. The output replaces an existing file only once it is complete (output-file.js).
// User errors end the process with one line on stderr and a non-zero status; only a fault of the
// tool itself, or of the add-on, prints a stack.

const fs = require('node:fs');
const { parseArgs } = require('node:util');

const { WavError, looksLikeWav, readWav, encodeWav, describeFormat } = require('../lib/wav.js');
const { OutputFile, writeThroughPath, describeSystemError } = require('./output-file.js');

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

The output is written to a new temporary file in its folder, which replaces it only once
complete: a failed run (a full disk, a file size limit) leaves an existing output as it was and
removes nothing else, and the input may be the output. A replaced file keeps its permission bits.
An output that is a symbolic link keeps the link and replaces the file it points to. A character
device or a named pipe (/dev/null, a fifo) is written directly, and /dev/stdout writes to the
standard output. Writing a file needs write permission on its folder.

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
    wav = readWav(bytes);
  } catch (error) {
    if (error instanceof WavError) throw new InputError(`'${options.input}': ${error.message}`);
    throw error;
  }
  const { format, data, warnings } = wav;
  if (format.encoding !== 'i16' && format.encoding !== 'f32') {
    throw new InputError(`'${options.input}': unsupported WAV format: ${describeFormat(format)}; only 16-bit PCM and 32-bit float can be resampled`);
  }
  if (format.sampleRate > 65535) {
    throw new InputError(`'${options.input}': sample rate ${format.sampleRate} Hz is above 65535 Hz, the highest rate the resampler takes`);
  }
  for (const warning of warnings) {
    const text = warning.code === 'WAV_TRUNCATED'
      ? `'${options.input}' is cut short: its data chunk claims ${warning.declaredBytes} bytes and the file holds ${warning.availableBytes}; resampling those`
      : `'${options.input}': ${warning.message}`;
    process.stderr.write(`${NAME}: warning: ${text}\n`);
  }
  const argsAudioToReSample = { sampleRateInput: format.sampleRate, sampleRateOutput: options.to, channels: format.channels };
  const result = format.encoding === 'f32'
    ? resampler.reSampleBuffers({ argsAudioToReSample, inputBuffer: data })
    : resampler.reSampleInt16Buffer({ argsAudioToReSample, inputInt16Buffer: data });
  // A sample left out of the result would move every later one into the next channel.
  const frameBytes = format.channels * (format.encoding === 'f32' ? 4 : 2);
  if (result.length % frameBytes !== 0) {
    throw new Error(`the resampler gave ${result.length} bytes, not a whole number of ${frameBytes}-byte frames`);
  }
  // Resampled samples use every bit of their container, whatever the input's valid bits were.
  const extensible = format.extensible && { ...format.extensible, validBits: format.encoding === 'i16' ? 16 : 32 };
  writeOutput(options.output, encodeWav({ ...format, sampleRate: options.to, extensible }, result));
}

function writeOutput(target, pieces) {
  const output = OutputFile.open(target);
  try {
    for (const piece of pieces) output.write(piece);
    output.commit();
  } catch (error) {
    output.abort();
    throw error;
  }
}

// The add-on's failures with the output file; their text after the colon is the OS's.
const LIBRARY_WRITE_ERROR = /^Cannot (?:create output file|send data to file|clear tmp|close output file) ?: (.*)$/;

// "Cannot send data to file : No space left on device (os error 28)" reads, for the output it
// was about, as the same line as a WAV output's "cannot write 'x': no space left on device".
function libraryWriteError(target, error) {
  const found = error instanceof Error ? LIBRARY_WRITE_ERROR.exec(error.message) : null;
  if (found === null) return error;
  const description = found[1].replace(/ \(os error \d+\)$/, '');
  return new InputError(`cannot write '${target}': ${description.charAt(0).toLowerCase()}${description.slice(1)}`);
}

function resampleRaw(options, resampler) {
  const missing = ['from', 'channels', 'type'].filter((name) => options[name] === undefined);
  if (missing.length > 0) {
    const list = missing.map((name) => `--${name}`).join(', ');
    throw new UsageError(`'${options.input}' is not a WAV file; as raw PCM it needs ${list}`);
  }
  // The add-on writes a temporary file, renamed over the output only when it is complete; a
  // write that fails fails the call.
  writeThroughPath(options.output, (outputPath) => {
    try {
      resampler.reSampleAudioFile({
        argsAudioToReSample: { sampleRateInput: options.from, sampleRateOutput: options.to, channels: options.channels },
        inputRawPath: options.input,
        outputPath,
        typeOfBinData: options.type === 'i16' ? resampler.DataType.I16 : resampler.DataType.F32,
      });
    } catch (error) {
      throw libraryWriteError(options.output, error);
    }
  });
}

function run(argv) {
  const options = parseCommandLine(argv);
  if (options.help) {
    process.stdout.write(HELP);
    return;
  }
  const head = readHead(options.input);
  // The add-on logs a failed write of its output as well as throwing it; the tool reports it
  // once, naming the output. A filter the user set is kept.
  if (process.env.OSTREL_RESAMPLER_LOG === undefined) process.env.OSTREL_RESAMPLER_LOG = 'off';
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

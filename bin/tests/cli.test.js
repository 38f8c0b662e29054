'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const { DataType, Resampler, reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer } = require('../../lib/index.js');
const { readWav, toFloat32, fromFloat32 } = require('../../lib/wav.js');
const { SampleEncoder } = require('../../lib/wav-samples.js');
const { riff, fmt, wavFile, sines, toI16, bytesOf, tempPath } = require('../../lib/tests/wav-fixtures.js');
const { unprivileged: unprivilegedIfReadable } = require('./unprivileged.js');

const CLI = path.join(__dirname, '..', 'ostrel-resample.js');

function cli(...args) {
  return cliWith({}, ...args);
}

function cliWith(options, ...args) {
  const run = spawnSync(process.execPath, [CLI, ...args], { encoding: 'utf8', ...options });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

function assertSucceeded(run) {
  assert.deepEqual({ status: run.status, stderr: run.stderr }, { status: 0, stderr: '' });
}

let counter = 0;
function writeTemp(name, bytes) {
  const file = tempPath(`${counter++}-${name}`);
  fs.writeFileSync(file, bytes);
  return file;
}

const settings = (from, to, channels) => ({ sampleRateInput: from, sampleRateOutput: to, channels });
const floatsOf = (bytes) => new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);

describe('WAV files', () => {
  // Quiet tones: no resampled sample comes near full scale, so the 16-bit results of the CLI
  // without dither and of reSampleInt16Buffer are the same samples.
  const stereo16 = bytesOf(toI16(sines(3000, 2, 44100)));
  const stereoF32 = bytesOf(sines(2500, 2, 44100));
  const cases = [
    ['16-bit stereo', { tag: 1, channels: 2, rate: 44100, bits: 16 }, stereo16, [],
      (data) => reSampleInt16Buffer({ argsAudioToReSample: settings(44100, 48000, 2), inputInt16Buffer: data })],
    ['16-bit stereo with odd-sized and unknown chunks around the data', { tag: 1, channels: 2, rate: 44100, bits: 16 }, stereo16,
      [['LIST', Buffer.from('INFOISFT\x05\x00\x00\x00sox!\x00', 'latin1')], ['odd!', Buffer.from('x')]],
      (data) => reSampleInt16Buffer({ argsAudioToReSample: settings(44100, 48000, 2), inputInt16Buffer: data })],
    ['32-bit float stereo', { tag: 3, channels: 2, rate: 44100, bits: 32 }, stereoF32, [['PEAK', Buffer.alloc(24)]],
      (data) => reSampleBuffers({ argsAudioToReSample: settings(44100, 48000, 2), inputBuffer: data })],
    ['extensible float', { tag: 0xfffe, subformat: 3, channels: 2, rate: 44100, bits: 32, mask: 3 }, stereoF32, [],
      (data) => reSampleBuffers({ argsAudioToReSample: settings(44100, 48000, 2), inputBuffer: data })],
  ];
  // Chunks other than LIST/INFO and bext are left out, with a warning that names them.
  const dropped = { 'odd!': "'odd!' chunk", PEAK: "'PEAK' chunk" };
  for (const [name, layout, data, extra, expected] of cases) {
    test(`${name}: same format at the new rate, samples equal to the library's`, () => {
      const input = writeTemp('in.wav', wavFile(layout, data, extra));
      const output = tempPath(`${counter++}-out.wav`);
      const run = cli(input, output, '--to', '48000', '--no-dither', '--quality', 'lagrange');
      const warned = extra.filter(([id]) => dropped[id]).map(([id]) => `ostrel-resample: warning: '${input}': dropped the ${dropped[id]}: ` +
        'only LIST/INFO and bext chunks are copied, as others may hold sample positions at the old rate\n');
      assert.deepEqual({ status: run.status, stderr: run.stderr }, { status: 0, stderr: warned.join('') });
      const wav = readWav(fs.readFileSync(output));
      assert.equal(wav.format.sampleRate, 48000);
      assert.equal(wav.format.channels, layout.channels);
      assert.equal(wav.format.encoding, layout.bits === 16 ? 'i16' : 'f32');
      assert.equal(wav.format.extensible === null, layout.tag !== 0xfffe);
      assert.deepEqual(wav.data, expected(data));
    });
  }

  test('keeps an extensible channel mask', () => {
    const input = writeTemp('six.wav', wavFile({ tag: 0xfffe, subformat: 1, channels: 6, rate: 48000, mask: 0x60f }, bytesOf(toI16(sines(500, 6, 48000)))));
    const output = tempPath(`${counter++}-six-out.wav`);
    assertSucceeded(cli(input, output, '--to', '16000'));
    assert.deepEqual(readWav(fs.readFileSync(output)).format.extensible, { validBits: 16, channelMask: 0x60f });
  });

  test('16-bit overshoot saturates at full scale instead of dropping samples, so channels stay in place', () => {
    // A full-scale square wave on the left rings past full scale when resampled; the right is silent.
    const frames = 4000;
    const samples = new Int16Array(frames * 2);
    for (let i = 0; i < frames; i++) samples[2 * i] = (i >> 5) & 1 ? 32767 : -32768;
    const input = writeTemp('square.wav', wavFile({ channels: 2, rate: 44100 }, bytesOf(samples)));
    const output = tempPath(`${counter++}-square-out.wav`);
    assertSucceeded(cli(input, output, '--to', '48000', '--no-dither'));
    const out = readWav(fs.readFileSync(output)).data;
    const values = new Int16Array(out.buffer.slice(out.byteOffset, out.byteOffset + out.length));
    const right = values.filter((_, i) => i % 2 === 1);
    assert.equal(values.length / 2, Math.floor((frames * 48000) / 44100));
    assert.ok(right.every((v) => v === 0), 'the silent channel stays silent');
    assert.ok(values.includes(32767) && values.includes(-32768), 'the overshoot saturates at full scale');
  });

  test('recognises a WAV by its header and a raw file by the lack of one, whatever their names', () => {
    const raw = writeTemp('looks-like.wav', bytesOf(toI16(sines(2000, 1, 8000))));
    const rawOut = tempPath(`${counter++}-raw-out.wav`);
    assertSucceeded(cli(raw, rawOut, '--from', '8000', '--to', '16000', '--channels', '1', '--type', 'i16', '--no-dither', '--quality', 'lagrange'));
    const expected = tempPath(`${counter++}-expected.raw`);
    reSampleAudioFile({ argsAudioToReSample: settings(8000, 16000, 1), inputRawPath: raw, outputPath: expected, typeOfBinData: DataType.I16 });
    assert.deepEqual(fs.readFileSync(rawOut), fs.readFileSync(expected));

    const wav = writeTemp('named.raw', wavFile({ rate: 8000 }, fs.readFileSync(raw)));
    const wavOut = tempPath(`${counter++}-wav-out.raw`);
    assertSucceeded(cli(wav, wavOut, '--to', '16000'));
    assert.equal(readWav(fs.readFileSync(wavOut)).format.sampleRate, 16000);
  });

  test('the output may replace the input', () => {
    const file = writeTemp('same.wav', wavFile({ tag: 3, bits: 32, rate: 22050 }, bytesOf(sines(1000, 1, 22050))));
    assertSucceeded(cli(file, file, '--to', '44100'));
    const wav = readWav(fs.readFileSync(file));
    assert.equal(wav.format.sampleRate, 44100);
    assert.equal(wav.data.length / 4, 2000);
  });

  test('warns about a data chunk that claims more than the file holds and resamples what is there', () => {
    const data = bytesOf(toI16(sines(1000, 1, 8000)));
    const input = writeTemp('cut.wav', riff([['fmt ', fmt({ rate: 8000 })], ['data', data, 10000]]));
    const output = tempPath(`${counter++}-cut-out.wav`);
    const run = cli(input, output, '--to', '8000');
    assert.equal(run.status, 0);
    assert.equal(run.stderr, `ostrel-resample: warning: '${input}' is cut short: its data chunk claims 10000 bytes and the file holds 2000; resampling those\n`);
    assert.equal(readWav(fs.readFileSync(output)).data.length, 2000);
  });
});

describe('raw files', () => {
  const cases = [
    ['i16 stereo', 'i16', DataType.I16, bytesOf(toI16(sines(3000, 2, 44100))), 2],
    ['f32 mono', 'f32', DataType.F32, bytesOf(sines(3000, 1, 44100)), 1],
  ];
  for (const [name, type, dataType, bytes, channels] of cases) {
    test(`${name}: reSampleAudioFile's output and the rest, to trunc(frames x to / from) frames`, () => {
      const input = writeTemp(`${type}.raw`, bytes);
      const output = tempPath(`${counter++}-${type}-out.raw`);
      assertSucceeded(cli('--from', '44100', '--to=32000', input, '--channels', String(channels), '--type', type, output, '--no-dither', '--quality', 'lagrange'));
      const expected = tempPath(`${counter++}-${type}-expected.raw`);
      reSampleAudioFile({ argsAudioToReSample: settings(44100, 32000, channels), inputRawPath: input, outputPath: expected, typeOfBinData: dataType });
      const got = fs.readFileSync(output);
      const frameBytes = channels * (type === 'i16' ? 2 : 4);
      assert.equal(got.length, Math.floor((bytes.length / frameBytes) * 32000 / 44100) * frameBytes);
      assert.ok(got.subarray(0, fs.statSync(expected).size).equals(fs.readFileSync(expected)));
    });
  }
});

describe('--quality', () => {
  // The Resampler's own bytes for each quality, through a WAV (16-bit: the Resampler's 16-bit
  // form, dithered by default; 24-bit: through floats, rounded for high) and a raw file.
  const stereo16 = bytesOf(toI16(sines(3000, 2, 44100)));
  const whole = (options, bytes) => {
    const resampler = new Resampler(options);
    return Buffer.concat([resampler.process(bytes), resampler.flush()]);
  };
  const cases = [
    ['a 16-bit WAV', 'high', (input, output) => [input, output, '--to', '48000', '--quality', 'high'], wavFile({ tag: 1, channels: 2, rate: 44100, bits: 16 }, stereo16),
      (out) => readWav(out).data, whole({ ...settings(44100, 48000, 2), type: DataType.I16, quality: 'high', dither: 'tpdf' }, stereo16)],
    ['a 16-bit WAV, no dither', 'high', (input, output) => [input, output, '--to', '48000', '--quality', 'high', '--no-dither'],
      wavFile({ tag: 1, channels: 2, rate: 44100, bits: 16 }, stereo16),
      (out) => readWav(out).data, whole({ ...settings(44100, 48000, 2), type: DataType.I16, quality: 'high' }, stereo16)],
    ['a 16-bit WAV to 24 bits', 'high', (input, output) => [input, output, '--to', '96000', '--bits', '24', '--quality=high'],
      wavFile({ tag: 1, channels: 2, rate: 44100, bits: 16 }, stereo16), (out) => readWav(out).data,
      new SampleEncoder('i24', { rounding: 'nearest' }).encode(floatsOf(whole({ ...settings(44100, 96000, 2), quality: 'high' }, bytesOf(toFloat32(stereo16, 'i16')))))],
    ['raw f32, lagrange named', 'lagrange', (input, output) => [input, output, '--from', '48000', '--to', '16000', '--channels', '2', '--type', 'f32', '--quality', 'lagrange'],
      bytesOf(sines(3000, 2, 48000)), (out) => out, whole({ ...settings(48000, 16000, 2), quality: 'lagrange' }, bytesOf(sines(3000, 2, 48000)))],
    ['raw f32', 'high', (input, output) => [input, output, '--from', '48000', '--to', '16000', '--channels', '2', '--type', 'f32', '--quality', 'high'],
      bytesOf(sines(3000, 2, 48000)), (out) => out, whole({ ...settings(48000, 16000, 2), quality: 'high' }, bytesOf(sines(3000, 2, 48000)))],
    ['raw f32, no quality named', 'high', (input, output) => [input, output, '--from', '48000', '--to', '16000', '--channels', '2', '--type', 'f32'],
      bytesOf(sines(3000, 2, 48000)), (out) => out, whole({ ...settings(48000, 16000, 2), quality: 'high' }, bytesOf(sines(3000, 2, 48000)))],
    // One room of 4 MiB: the converter takes what its output fits and holds the rest back for
    // the next call, even where one input frame gives far more (98 MB for 64 channels at 1 Hz to
    // 768000 Hz).
    ['raw f32 at 512 times the rate, in slices', 'lagrange', (input, output) => [input, output, '--from', '8', '--to', '4096', '--channels', '1', '--type', 'f32', '--quality', 'lagrange'],
      bytesOf(sines(5000, 1, 8)), (out) => out, whole({ ...settings(8, 4096, 1), quality: 'lagrange' }, bytesOf(sines(5000, 1, 8)))],
    ['a 64-channel 16-bit WAV at 1 Hz to 768000 Hz, 98 MB from one frame', 'high', (input, output) => [input, output, '--to', '768000', '--quality', 'high', '--no-dither'],
      wavFile({ channels: 64, rate: 1 }, bytesOf(toI16(sines(1, 64, 1)))), (out) => readWav(out).data,
      whole({ ...settings(1, 768000, 64), type: DataType.I16, quality: 'high' }, bytesOf(toI16(sines(1, 64, 1))))],
    ['a 24-bit WAV at 1 Hz to 768000 Hz', 'high', (input, output) => [input, output, '--to', '768000', '--quality', 'high'],
      wavFile({ rate: 1, bits: 24 }, fromFloat32(sines(3, 1, 1), 'i24')), (out) => readWav(out).data,
      new SampleEncoder('i24', { rounding: 'nearest' }).encode(floatsOf(whole({ ...settings(1, 768000, 1), quality: 'high' }, bytesOf(toFloat32(fromFloat32(sines(3, 1, 1), 'i24'), 'i24')))))],
  ];
  for (const [name, quality, args, bytes, samplesOf, expected] of cases) {
    test(`${name}, ${quality}: the Resampler's samples`, () => {
      const input = writeTemp('quality-in', bytes);
      const output = tempPath(`${counter++}-quality-out`);
      assertSucceeded(cli(...args(input, output)));
      assert.ok(Buffer.from(samplesOf(fs.readFileSync(output))).equals(Buffer.from(expected)));
    });
  }
});

describe('pipes', () => {
  const sh = (script, ...args) => spawnSync('bash', ['-c', script, 'bash', ...args],
    { encoding: 'buffer', env: { ...process.env, NODE: process.execPath, CLI } });

  test('a WAV on the standard input to the standard output: the samples of a file output, sizes "to the end"', { skip: process.platform === 'win32' && 'needs a POSIX shell and its pipes' }, () => {
    const input = writeTemp('piped.wav', wavFile({ tag: 3, bits: 32, rate: 44100, channels: 2 }, bytesOf(sines(20000, 2, 44100))));
    const file = tempPath(`${counter++}-file.wav`);
    assertSucceeded(cli(input, file, '--to', '48000'));
    const run = sh('cat "$1" | "$NODE" "$CLI" - - --to 48000 | cat', input);
    assert.equal(run.status, 0, run.stderr.toString());
    assert.equal(run.stderr.toString(), '');
    const piped = readWav(run.stdout);
    assert.equal(piped.declaredDataBytes, null);
    assert.ok(piped.data.equals(readWav(fs.readFileSync(file)).data));
  });

  test('raw samples through a pipe both ways, in chunks of any size', { skip: process.platform === 'win32' && 'needs a POSIX shell and its pipes' }, () => {
    const bytes = bytesOf(toI16(sines(30001, 2, 16000)));
    const input = writeTemp('piped.raw', bytes);
    const file = tempPath(`${counter++}-file.raw`);
    const args = ['--from', '16000', '--to', '48000', '--channels', '2', '--type', 'i16'];
    assertSucceeded(cli(input, file, ...args));
    // The writer sends odd-sized blocks, so chunks end inside samples and frames.
    const writer = "const fs = require('fs'); const b = fs.readFileSync(process.argv[1]); for (let i = 0; i < b.length; i += 999) fs.writeSync(1, b.subarray(i, i + 999));";
    const run = sh('"$NODE" -e "$1" "$2" | "$NODE" "$CLI" - - "${@:3}"', writer, input, ...args);
    assert.equal(run.status, 0, run.stderr.toString());
    assert.ok(run.stdout.equals(fs.readFileSync(file)));
    assert.equal(run.stdout.length, Math.floor((30001 * 48000) / 16000) * 4);
  });

  test('a progress line on a terminal, none with --quiet or without one', () => {
    const input = writeTemp('progress.raw', Buffer.alloc(8 << 20));
    const args = ['--from', '8000', '--to', '8000', '--channels', '1', '--type', 'f32'];
    const onTerminal = (extra) => spawnSync('script', ['-qec', [process.execPath, CLI, input, '/dev/null', ...args, ...extra].map((a) => `'${a}'`).join(' '), '/dev/null'],
      { encoding: 'utf8' });
    const shown = onTerminal([]);
    if (shown.error || shown.status !== 0) return;  // no terminal to be had here
    assert.match(shown.stdout, /ostrel-resample: '[^']+': \d+% \(\d+\.\d of 8\.0 MiB\)/);
    assert.doesNotMatch(onTerminal(['--quiet']).stdout, /%/);
    assert.equal(cli(input, tempPath(`${counter++}-p.raw`), ...args).stderr, '');
  });

  test('--version prints the package\'s version', () => {
    const run = cli('--version');
    assert.deepEqual({ status: run.status, stdout: run.stdout, stderr: run.stderr },
      { status: 0, stdout: `ostrel-resample ${require('../../package.json').version}\n`, stderr: '' });
  });
});

describe('help and errors', () => {
  test('--help prints the usage on stdout and exits 0', () => {
    for (const flag of ['--help', '-h']) {
      const run = cli('in.wav', flag);
      assert.equal(run.status, 0);
      assert.equal(run.stderr, '');
      assert.match(run.stdout, /^Usage:\n {2}ostrel-resample <input.wav\|-> <output.wav\|-> --to <rate> \[--bits 8\|16\|24\|32\|f32\|f64\]\n {2}ostrel-resample <input\|-> <output\|-> --from <rate> --to <rate> --channels <n> --type i16\|f32\n/);
      assert.match(run.stdout, /\n {2}--no-dither {8}no dither on 8- and 16-bit output\n/);
      assert.match(run.stdout, /\n8- and 16-bit output is dithered, as sox does/);
    }
  });

  const wav16 = wavFile({ rate: 44100 }, Buffer.alloc(400));
  const raw = Buffer.alloc(400, 1);
  // [name, files to create, arguments (names stand for created files), status, message]
  const cases = [
    ['no arguments', {}, [], 2, 'expected an input and an output path, got 0 path(s); see --help'],
    ['three paths', { 'a.wav': wav16 }, ['a.wav', 'b', 'c', '--to', '8000'], 2, 'expected an input and an output path, got 3 path(s); see --help'],
    ['no --to', { 'a.wav': wav16 }, ['a.wav', 'out'], 2, '--to <rate> is required; see --help'],
    ['--to above 768000', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '800000'], 2, "--to must be a whole number from 1 to 768000, not '800000'"],
    ['--to 0', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '0'], 2, "--to must be a whole number from 1 to 768000, not '0'"],
    ['--to not a number', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '44.1k'], 2, "--to must be a whole number from 1 to 768000, not '44.1k'"],
    ['an unknown --bits', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '8000', '--bits', '12'], 2, "--bits must be 8, 16, 24, 32, f32 or f64, not '12'"],
    ['--bits for a raw input', { 'a.raw': raw }, ['a.raw', 'out', '--from', '8000', '--to', '16000', '--channels', '1', '--type', 'i16', '--bits', '24'], 2,
      '--bits is for WAV output; raw output keeps --type'],
    ['--to without a value', { 'a.wav': wav16 }, ['a.wav', 'out', '--to'], 2, '--to needs a value; see --help'],
    ['--to followed by an option', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '--quiet'], 2, '--to needs a value; see --help'],
    ['a negative --to', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '-5'], 2, "--to must be a whole number from 1 to 768000, not '-5'"],
    ['a negative --from and --channels', { 'a.raw': raw }, ['a.raw', 'out', '--from', '-8000', '--to', '16000', '--channels', '-1', '--type', 'i16'], 2,
      "--from must be a whole number from 1 to 768000, not '-8000'"],
    ['a negative --channels', { 'a.raw': raw }, ['a.raw', 'out', '--from', '8000', '--to', '16000', '--channels', '-1', '--type', 'i16'], 2,
      "--channels must be a whole number from 1 to 255, not '-1'"],
    ['a ratio the engine refuses for a WAV', { 'a.wav': wavFile({ rate: 8 }, Buffer.alloc(400)) }, ['a.wav', 'out', '--to', '8000', '--quality', 'lagrange'], 1,
      'Invalid resample_ratio provided: 1000. resample_ratio must be <= 512'],
    ['an unknown option', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '8000', '--rate', '3'], 2, 'unknown option --rate; see --help'],
    ['--channels 256', { 'a.raw': raw }, ['a.raw', 'out', '--from', '8000', '--to', '16000', '--channels', '256', '--type', 'i16'], 2,
      "--channels must be a whole number from 1 to 255, not '256'"],
    ['an unknown --type', { 'a.raw': raw }, ['a.raw', 'out', '--from', '8000', '--to', '16000', '--channels', '1', '--type', 's24'], 2,
      "--type must be i16 or f32, not 's24'"],
    ['a raw input without its description', { 'a.raw': raw }, ['a.raw', 'out', '--to', '16000', '--type', 'f32'], 2,
      "'a.raw' is not a WAV file; as raw PCM it needs --from, --channels"],
    ['a WAV input with a raw description', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '16000', '--channels', '2'], 2,
      "'a.wav' is a WAV file: its rate, channels and sample type come from its header, so leave out --channels"],
    ['a missing input', {}, ['missing.wav', 'out', '--to', '8000'], 1, "cannot read 'missing.wav': no such file or directory"],
    ['a folder as input', { 'dir/x': raw }, ['dir', 'out', '--to', '8000'], 1, "cannot read 'dir': is a directory"],
    ['a compressed WAV', { 'adpcm.wav': wavFile({ tag: 2, bits: 4 }, Buffer.alloc(10)) }, ['adpcm.wav', 'out', '--to', '8000'], 1,
      "'adpcm.wav': unsupported WAV format: Microsoft ADPCM; the formats read are 8-, 16-, 24- and 32-bit PCM and 32- and 64-bit float"],
    ['a truncated header', { 't.wav': wav16.subarray(0, 30) }, ['t.wav', 'out', '--to', '8000'], 1,
      "'t.wav': truncated WAV header: the 'fmt ' chunk runs past the end of the file"],
    ['a WAV above 768000 Hz', { 'hi.wav': wavFile({ rate: 800000 }, Buffer.alloc(8)) }, ['hi.wav', 'out', '--to', '48000'], 1,
      "'hi.wav': sample rate 800000 Hz is above 768000 Hz, the highest rate supported"],
    ['an output in a missing folder', { 'a.wav': wav16 }, ['a.wav', 'no/such/out.wav', '--to', '8000'], 1,
      "cannot create 'no/such/out.wav': no such file or directory"],
    ['a ratio the engine refuses', { 'a.raw': raw }, ['a.raw', 'out', '--from', '8', '--to', '8000', '--channels', '1', '--type', 'i16', '--quality', 'lagrange'], 1,
      'Invalid resample_ratio provided: 1000. resample_ratio must be <= 512'],
    ['an unknown --quality', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '8000', '--quality', 'best'], 2, "--quality must be lagrange or high, not 'best'"],
    ['--quality without a value', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '8000', '--quality'], 2, '--quality needs a value; see --help'],
    ['a ratio the band-limited converter refuses', { 'a.raw': raw }, ['a.raw', 'out', '--from', '48000', '--to', '100', '--channels', '1', '--type', 'i16', '--quality', 'high'], 1,
      'Input sample rate 48000 is more than 256 times the output sample rate 100'],
    ['a raw output in a missing folder', { 'a.raw': raw }, ['a.raw', 'no/out', '--from', '8000', '--to', '16000', '--channels', '1', '--type', 'i16'], 1,
      "cannot create 'no/out': no such file or directory"],
  ];
  for (const [name, files, args, status, message] of cases) {
    test(`${name}: one line on stderr, status ${status}, no output file`, () => {
      const folder = tempPath(`case-${counter++}`);
      fs.mkdirSync(folder);
      for (const [file, bytes] of Object.entries(files)) {
        fs.mkdirSync(path.dirname(path.join(folder, file)), { recursive: true });
        fs.writeFileSync(path.join(folder, file), bytes);
      }
      const run = spawnSync(process.execPath, [CLI, ...args], { cwd: folder, encoding: 'utf8' });
      assert.deepEqual({ status: run.status, stdout: run.stdout, stderr: run.stderr }, { status, stdout: '', stderr: `ostrel-resample: ${message}\n` });
      assert.ok(!fs.existsSync(path.join(folder, 'out')));
    });
  }
});

const hasSox = spawnSync('sox', ['--version']).status === 0;

describe('WAV files made by sox', { skip: hasSox ? false : 'sox is not installed' }, () => {
  const sox = (...args) => {
    const run = spawnSync('sox', args, { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return run.stdout;
  };
  const tone = (name, ...format) => {
    const file = tempPath(`${counter++}-${name}`);
    sox('-n', ...format, file, 'synth', '0.25', 'sine', '440', 'gain', '-6');
    return file;
  };

  const accepted = [
    ['mono 16-bit', ['-r', '44100', '-c', '1', '-b', '16'], { channels: 1, encoding: 'i16', extensible: false }],
    ['stereo 16-bit', ['-r', '44100', '-c', '2', '-b', '16'], { channels: 2, encoding: 'i16', extensible: false }],
    ['stereo float, with a fact chunk', ['-r', '48000', '-c', '2', '-e', 'floating-point', '-b', '32'], { channels: 2, encoding: 'f32', extensible: false }],
    ['6-channel 16-bit, extensible with a fact chunk', ['-r', '32000', '-c', '6', '-b', '16'], { channels: 6, encoding: 'i16', extensible: true }],
  ];
  for (const [name, format, expected] of accepted) {
    test(`${name}: resampled to a WAV that sox reads back`, () => {
      const input = tone('in.wav', ...format);
      const output = tempPath(`${counter++}-out.wav`);
      assertSucceeded(cli(input, output, '--to', '22050'));
      const wav = readWav(fs.readFileSync(output));
      assert.deepEqual(
        { channels: wav.format.channels, encoding: wav.format.encoding, extensible: wav.format.extensible !== null },
        expected);
      assert.equal(sox('--i', '-r', output).trim(), '22050');
      const rate = Number(format[1]);
      assert.equal(sox('--i', '-s', output).trim(), String(Math.floor((0.25 * rate * 22050) / rate)));
    });
  }

  // Every format sox writes, at the rates of music production: the tool's samples are those of
  // the Resampler over the library's float conversion (16-bit through the 16-bit path; 8- and
  // 16-bit dithered), and sox reads the result back at the new rate, length and precision.
  const formats = [
    ['8-bit', ['-b', '8'], 'u8', 8], ['16-bit', ['-b', '16'], 'i16', 16], ['24-bit', ['-b', '24'], 'i24', 24],
    ['32-bit', ['-b', '32', '-e', 'signed-integer'], 'i32', 32], ['float', ['-b', '32', '-e', 'floating-point'], 'f32', 32],
    ['double', ['-b', '64', '-e', 'floating-point'], 'f64', 64],
  ];
  for (const rate of [44100, 96000, 192000]) {
    for (const [name, bits, encoding] of formats) {
      test(`${name} at ${rate} Hz: the format kept, the samples the Resampler's`, () => {
        const input = tone(`${name}-${rate}.wav`, '-r', String(rate), '-c', '2', ...bits);
        const output = tempPath(`${counter++}-out.wav`);
        const to = rate === 44100 ? 96000 : 44100;
        assertSucceeded(cli(input, output, '--to', String(to)));
        const source = readWav(fs.readFileSync(input));
        const wav = readWav(fs.readFileSync(output));
        assert.deepEqual({ encoding: wav.format.encoding, channels: wav.format.channels, rate: wav.format.sampleRate },
          { encoding, channels: 2, rate: to });
        const options = { sampleRateInput: rate, sampleRateOutput: to, channels: 2 };
        let expected;
        if (encoding === 'i16') {
          const resampler = new Resampler({ ...options, type: DataType.I16, dither: 'tpdf' });
          expected = Buffer.concat([resampler.process(source.data), resampler.flush()]);
        } else {
          const resampler = new Resampler(options);
          const floats = Buffer.concat([resampler.process(toFloat32(source.data, source.format.encoding)), resampler.flush()]);
          // 'high', the default, rounds its integer output to nearest.
          const encoder = new SampleEncoder(encoding, { rounding: 'nearest', dither: encoding === 'u8' ? 'tpdf' : 'none' });
          const out = encoder.encode(new Float32Array(floats.buffer, floats.byteOffset, floats.length / 4));
          expected = Buffer.from(out.buffer, out.byteOffset, out.byteLength);
        }
        assert.ok(wav.data.equals(expected), 'the samples');
        assert.equal(sox('--i', '-r', output).trim(), String(to));
        assert.equal(sox('--i', '-s', output).trim(), String(Math.floor((Math.round(0.25 * rate) * to) / rate)));
        assert.equal(sox('--i', '-b', output).trim(), String(bits[1]));
      });
    }
  }

  test('--bits chooses the output format: 24-bit in, 16-bit and 64-bit float out', () => {
    const input = tone('24.wav', '-r', '48000', '-c', '1', '-b', '24');
    for (const [flag, encoding, precision] of [['16', 'i16', '16'], ['f64', 'f64', '64'], ['8', 'u8', '8']]) {
      const output = tempPath(`${counter++}-bits.wav`);
      assertSucceeded(cli(input, output, '--to', '44100', '--bits', flag));
      assert.equal(readWav(fs.readFileSync(output)).format.encoding, encoding);
      assert.equal(sox('--i', '-b', output).trim(), precision);
    }
  });
});

describe('dither', () => {
  // A quiet tone, so that dither and rounding change many samples.
  const quiet = bytesOf(toI16(sines(4000, 2, 44100, 0.0005)));
  const run = (name, input, ...args) => {
    const output = tempPath(`${counter++}-${name}`);
    assertSucceeded(cli(writeTemp(name, input), output, ...args));
    return fs.readFileSync(output);
  };
  const whole = (options, bytes) => {
    const resampler = new Resampler(options);
    return Buffer.concat([resampler.process(bytes), resampler.flush()]);
  };

  test('raw 16-bit output is dithered by default, the same bytes every run; --no-dither leaves it out', () => {
    const args = ['--from', '44100', '--to', '48000', '--channels', '2', '--type', 'i16'];
    const first = run('raw16', quiet, ...args);
    assert.ok(first.equals(run('raw16', quiet, ...args)));
    assert.ok(first.equals(whole({ ...settings(44100, 48000, 2), type: DataType.I16, dither: 'tpdf' }, quiet)));
    const plain = run('raw16', quiet, ...args, '--no-dither');
    assert.ok(plain.equals(whole({ ...settings(44100, 48000, 2), type: DataType.I16 }, quiet)));
    assert.ok(!plain.equals(first));
  });

  test('24-bit and float output are not dithered; 8-bit is', () => {
    const input = wavFile({ tag: 1, channels: 2, rate: 44100, bits: 16 }, quiet);
    for (const [bits, dithered] of [['24', false], ['f32', false], ['8', true]]) {
      const out = run(`to-${bits}.wav`, input, '--to', '48000', '--bits', bits, '--quality', 'high');
      const plain = run(`to-${bits}.wav`, input, '--to', '48000', '--bits', bits, '--quality', 'high', '--no-dither');
      assert.equal(!out.equals(plain), dithered, `--bits ${bits}`);
    }
  });
});

describe('outputs survive a failed write', () => {
  // Each input doubles in size when resampled from 8000 to 16000 Hz: about 32 KB in, 64 KB out.
  const kinds = [
    ['WAV', 'in.wav', wavFile({ tag: 3, bits: 32, rate: 8000 }, bytesOf(sines(8000, 1, 8000))), []],
    ['raw', 'in.raw', bytesOf(toI16(sines(8000, 2, 8000))), ['--from', '8000', '--channels', '2', '--type', 'i16']],
  ];
  // A fresh folder per case, so that a leftover temporary file shows in its listing.
  const folder = () => {
    const dir = tempPath(`outputs-${counter++}`);
    fs.mkdirSync(dir);
    return dir;
  };
  // bash with the tool's path in $CLI, for a umask, a file size limit or a redirection.
  const shell = (script, ...args) => {
    const run = spawnSync('bash', ['-c', script, 'bash', ...args], { encoding: 'utf8', env: { ...process.env, NODE: process.execPath, CLI } });
    return { status: run.status, stdout: run.stdout, stderr: run.stderr };
  };
  // Devices are written by a child that lacks root's rights when the tests run as root
  // (unprivileged.js); its input then lies in a folder that everyone may read.
  const unprivileged = unprivilegedIfReadable(CLI, require.resolve('../../lib/index.js'),
    path.join(__dirname, '../../build/Release/ostrel_resampler_native_velisto.node'));
  const publicFolder = () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-cli-device-test-'));
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    fs.chmodSync(dir, 0o755);
    return dir;
  };
  const deviceId = (file) => {
    const stats = fs.statSync(file);
    return { character: stats.isCharacterDevice(), rdev: stats.rdev, ino: stats.ino };
  };

  // A WAV written where it cannot be rewound says "to the end" for its sizes; its samples are
  // those of the file.
  const assertSameOutput = (got, file, kind) => {
    if (kind === 'raw') {
      assert.ok(got.equals(file));
      return;
    }
    const wav = readWav(got);
    assert.equal(wav.declaredDataBytes, null);
    assert.ok(wav.data.equals(readWav(file).data));
  };

  for (const [kind, name, bytes, args] of kinds) {
    const convert = (input, output) => cli(input, output, '--to', '16000', ...args);
    // What the tool writes to a new file, to compare the other outputs with.
    const expected = (() => {
      const dir = folder();
      fs.writeFileSync(path.join(dir, name), bytes);
      assertSucceeded(convert(path.join(dir, name), path.join(dir, 'expected')));
      return fs.readFileSync(path.join(dir, 'expected'));
    })();

    test(`${kind}: in place under a file size limit, the original stays byte for byte, one line, status 1`, { skip: process.platform === 'win32' && 'needs a file size limit (ulimit -f, SIGXFSZ)' }, () => {
      const dir = folder();
      const file = path.join(dir, name);
      fs.writeFileSync(file, bytes);
      // 48 KiB: room for the input, not for the output. SIGXFSZ ignored, so the write fails with EFBIG.
      const run = shell('trap "" XFSZ; ulimit -f 48; exec "$NODE" "$CLI" "$1" "$1" --to 16000 "${@:2}"', file, ...args);
      assert.deepEqual(run, { status: 1, stdout: '', stderr: `ostrel-resample: cannot write '${file}': file too large\n` });
      assert.deepEqual(fs.readFileSync(file), bytes);
      assert.deepEqual(fs.readdirSync(dir), [name]);
    });

    test(`${kind}: /dev/full as output fails with one line, status 1, and removes nothing`, () => {
      const dir = publicFolder();
      const input = path.join(dir, name);
      fs.writeFileSync(input, bytes);
      const before = deviceId('/dev/full');
      const run = cliWith(unprivileged, input, '/dev/full', '--to', '16000', ...args);
      assert.deepEqual(run, { status: 1, stdout: '', stderr: "ostrel-resample: cannot write '/dev/full': no space left on device\n" });
      assert.deepEqual(deviceId('/dev/full'), before);
      assert.deepEqual(fs.readdirSync(dir), [name]);
    });

    test(`${kind}: a symbolic link as output keeps the link and replaces its target, mode and all`, { skip: process.platform === 'win32' && 'needs POSIX symbolic links' }, () => {
      const dir = folder();
      fs.mkdirSync(path.join(dir, 'store'));
      const input = path.join(dir, name);
      fs.writeFileSync(input, bytes);
      const target = path.join(dir, 'store', 'target');
      fs.writeFileSync(target, 'old');
      fs.chmodSync(target, 0o604);
      const link = path.join(dir, 'link');
      fs.symlinkSync('store/target', link);
      assertSucceeded(convert(input, link));
      assert.equal(fs.readlinkSync(link), 'store/target');
      assert.deepEqual(fs.readFileSync(target), expected);
      assert.equal(fs.statSync(target).mode & 0o777, 0o604);
      assert.deepEqual([fs.readdirSync(dir), fs.readdirSync(path.join(dir, 'store'))], [[name, 'link', 'store'].sort(), ['target']]);
    });

    test(`${kind}: a replaced file keeps its permission bits; a new one gets 0666 less the umask`, { skip: process.platform === 'win32' && 'needs POSIX permission bits and the umask' }, () => {
      const dir = folder();
      const input = path.join(dir, name);
      fs.writeFileSync(input, bytes);
      const old = path.join(dir, 'old');
      fs.writeFileSync(old, 'old');
      fs.chmodSync(old, 0o640);
      fs.chmodSync(input, 0o600);
      for (const [output, mode] of [[old, 0o640], [input, 0o600], [path.join(dir, 'new'), 0o602]]) {
        assert.deepEqual(shell('umask 075; exec "$NODE" "$CLI" "$@"', input, output, '--to', '16000', ...args), { status: 0, stdout: '', stderr: '' });
        assert.equal(fs.statSync(output).mode & 0o777, mode, output);
      }
      assert.deepEqual(fs.readFileSync(old), expected);
    });

    test(`${kind}: a fifo read by another process is written directly and stays a fifo`, { skip: process.platform === 'win32' && 'needs POSIX fifos' }, async () => {
      const dir = folder();
      const input = path.join(dir, name);
      fs.writeFileSync(input, bytes);
      const fifo = path.join(dir, 'fifo');
      assert.equal(spawnSync('mkfifo', [fifo]).status, 0);
      // The reader writes to a file, so that it never waits on this process, which spawnSync blocks.
      const received = path.join(dir, 'received');
      const reader = spawn('sh', ['-c', 'exec cat "$0" > "$1"', fifo, received], { stdio: 'ignore' });
      const done = new Promise((resolve) => reader.on('close', resolve));
      assertSucceeded(convert(input, fifo));
      assert.equal(await done, 0);
      assertSameOutput(fs.readFileSync(received), expected, kind);
      assert.ok(fs.statSync(fifo).isFIFO());
      assert.deepEqual(fs.readdirSync(dir), [name, 'fifo', 'received'].sort());
    });

    test(`${kind}: /dev/stdout appends where the shell's >> left off, /dev/null takes everything`, { skip: process.platform === 'win32' && 'needs POSIX device files (/dev/stdout)' }, () => {
      const dir = publicFolder();
      const input = path.join(dir, name);
      fs.writeFileSync(input, bytes);
      const log = path.join(dir, 'all');
      fs.writeFileSync(log, 'before\n');
      assert.deepEqual(shell('exec "$NODE" "$CLI" "$1" /dev/stdout --to 16000 "${@:3}" >> "$2"', input, log, ...args), { status: 0, stdout: '', stderr: '' });
      const all = fs.readFileSync(log);
      assert.equal(all.subarray(0, 7).toString(), 'before\n');
      // A file behind the descriptor is rewound for a WAV's sizes, at the place its output began.
      assert.deepEqual(all.subarray(7), expected);
      const before = deviceId('/dev/null');
      assertSucceeded(cliWith(unprivileged, input, '/dev/null', '--to', '16000', ...args));
      assert.deepEqual(deviceId('/dev/null'), before);
      assert.deepEqual(fs.readdirSync(dir), [name, 'all'].sort());
    });
  }

  test('raw: inputs that end near one of the engine\'s runs give their whole length, the one-shot result first', () => {
    // Lengths on and just before a run boundary at high ratios leave the one-shot result the
    // most frames short of trunc(frames x to / from); the tool's stream gives them all.
    const dir = folder();
    for (const [from, to, frames] of [[8, 4096, 10], [3, 1000, 50], [7, 3000, 320], [2501, 58164, 51], [8000, 16000, 515], [44100, 48000, 943]]) {
      const input = path.join(dir, `${from}-${frames}.raw`);
      fs.writeFileSync(input, bytesOf(sines(frames, 1, from)));
      const output = path.join(dir, 'out.raw');
      assertSucceeded(cli(input, output, '--from', String(from), '--to', String(to), '--channels', '1', '--type', 'f32', '--quality', 'lagrange'));
      const reference = reSampleBuffers({ argsAudioToReSample: settings(from, to, 1), inputBuffer: fs.readFileSync(input) });
      const got = fs.readFileSync(output);
      assert.equal(got.length, Math.floor((frames * to) / from) * 4);
      assert.ok(got.subarray(0, reference.length).equals(reference));
    }
  });
});

describe('interrupted and refused conversions', () => {
  const folder = () => {
    const dir = tempPath(`interrupted-${counter++}`);
    fs.mkdirSync(dir);
    return dir;
  };
  const exited = (child) => new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  async function until(check, what) {
    for (const started = Date.now(); !check(); await new Promise((resolve) => setTimeout(resolve, 10))) {
      if (Date.now() - started > 10000) throw new Error(`gave up waiting for ${what}`);
    }
  }

  // The input arrives through a pipe that the test keeps open, so the conversion is under way,
  // its temporary file beside the output, when the signal comes.
  const kinds = [
    ['WAV', [], wavFile({ rate: 8000 }, Buffer.alloc(8000))],
    ['raw', ['--from', '8000', '--channels', '1', '--type', 'i16'], Buffer.alloc(8000)],
  ];
  for (const [kind, args, head] of kinds) {
    for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
      test(`${kind}: ${signal} removes the temporary file, keeps the old output and ends the process by ${signal}`, { skip: process.platform === 'win32' && 'needs POSIX signals' }, async () => {
        const dir = folder();
        const output = path.join(dir, 'out');
        fs.writeFileSync(output, 'original');
        const child = spawn(process.execPath, [CLI, '-', output, '--to', '16000', ...args], { stdio: ['pipe', 'ignore', 'pipe'] });
        const end = exited(child);
        let stderr = '';
        child.stderr.on('data', (data) => { stderr += data; });
        child.stdin.write(head);
        await until(() => fs.readdirSync(dir).length === 2, 'the temporary file');
        child.kill(signal);
        assert.deepEqual(await end, { code: null, signal });
        child.stdin.destroy();
        assert.equal(stderr, '');
        assert.deepEqual(fs.readdirSync(dir), ['out']);
        assert.equal(fs.readFileSync(output, 'utf8'), 'original');
      });
    }
  }

  test('a shell sees 128 + the signal\'s number as the exit status', { skip: process.platform === 'win32' && 'needs POSIX signals' }, () => {
    const dir = folder();
    const run = spawnSync('bash', ['-c', '"$NODE" "$CLI" - "$1/out" --to 16000 --from 8000 --channels 1 --type i16 < <(head -c 800 /dev/zero; exec sleep 5 2>/dev/null) & ' +
      'until [ -n "$(ls -A "$1")" ]; do sleep 0.01; done; kill -TERM $!; wait $!; echo $?', 'bash', dir],
    { encoding: 'utf8', env: { ...process.env, NODE: process.execPath, CLI }, timeout: 20000 });
    assert.equal(run.stdout, `${128 + os.constants.signals.SIGTERM}\n`);
    assert.deepEqual(fs.readdirSync(dir), []);
  });

  // A fifo with no reader blocks whoever opens it for writing: a refused ratio must be told first.
  const refused = [
    ['WAV', { 'in.wav': wavFile({ rate: 8 }, Buffer.alloc(400)) }, ['in.wav', 'fifo', '--to', '8000', '--quality', 'lagrange'],
      'Invalid resample_ratio provided: 1000. resample_ratio must be <= 512'],
    ['raw', { 'in.raw': Buffer.alloc(400) }, ['in.raw', 'fifo', '--from', '48000', '--to', '100', '--channels', '1', '--type', 'i16', '--quality', 'high'],
      'Input sample rate 48000 is more than 256 times the output sample rate 100'],
  ];
  for (const [kind, files, args, message] of refused) {
    test(`${kind}: a refused ratio to a fifo without a reader fails at once, the fifo left unopened`, { skip: process.platform === 'win32' && 'needs POSIX fifos' }, () => {
      const dir = folder();
      for (const [file, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, file), bytes);
      assert.equal(spawnSync('mkfifo', [path.join(dir, 'fifo')]).status, 0);
      const run = spawnSync(process.execPath, [CLI, ...args], { cwd: dir, encoding: 'utf8', timeout: 10000 });
      assert.deepEqual({ status: run.status, signal: run.signal, stderr: run.stderr }, { status: 1, signal: null, stderr: `ostrel-resample: ${message}\n` });
    });
  }
});

describe('a regular file on the standard output', () => {
  const input = writeTemp('stdout-file.wav', wavFile({ tag: 3, bits: 32, rate: 8000, channels: 2 }, bytesOf(sines(4000, 2, 8000))));
  const named = tempPath(`${counter++}-named.wav`);
  assertSucceeded(cli(input, named, '--to', '16000'));
  const expected = fs.readFileSync(named);
  // [redirection, what the file holds before, the script]: the output starts after 'before\n'
  // for >> (O_APPEND) and for a descriptor already moved on by an earlier write.
  const cases = [
    ['> file', '', 'exec "$NODE" "$CLI" "$1" - --to 16000 > "$2"'],
    ['>> file', 'before\n', 'exec "$NODE" "$CLI" "$1" - --to 16000 >> "$2"'],
    ['<> file after an earlier write', '', '{ printf "before\\n"; "$NODE" "$CLI" "$1" - --to 16000; } 1<> "$2"'],
  ];
  for (const [name, before, script] of cases) {
    test(`${name}: the WAV's sizes written at the end, at the place the output began`, { skip: process.platform === 'win32' && 'needs a POSIX shell and its pipes' }, () => {
      const file = tempPath(`${counter++}-stdout.wav`);
      fs.writeFileSync(file, before);
      const run = spawnSync('bash', ['-c', script, 'bash', input, file], { encoding: 'utf8', env: { ...process.env, NODE: process.execPath, CLI } });
      assert.deepEqual({ status: run.status, stderr: run.stderr }, { status: 0, stderr: '' });
      const all = fs.readFileSync(file);
      const start = all.length - expected.length;
      assert.equal(all.subarray(0, start).toString(), script.includes('printf') || before ? 'before\n' : '');
      assert.deepEqual(all.subarray(start), expected);
      assert.equal(readWav(all.subarray(start)).declaredDataBytes, readWav(expected).data.length);
    });
  }
});

'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { DataType, reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer } = require('../../lib/index.js');
const { parseWav } = require('../../lib/wav.js');
const { riff, fmt, wavFile, sines, toI16, bytesOf, tempPath } = require('../../lib/tests/wav-fixtures.js');

const CLI = path.join(__dirname, '..', 'ostrel-resample.js');

function cli(...args) {
  const run = spawnSync(process.execPath, [CLI, ...args], { encoding: 'utf8' });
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

describe('WAV files', () => {
  // Quiet tones: no resampled sample comes near full scale, so the 16-bit results of the CLI and
  // of reSampleInt16Buffer are the same samples.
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
  for (const [name, layout, data, extra, expected] of cases) {
    test(`${name}: same format at the new rate, samples equal to the library's`, () => {
      const input = writeTemp('in.wav', wavFile(layout, data, extra));
      const output = tempPath(`${counter++}-out.wav`);
      assertSucceeded(cli(input, output, '--to', '48000'));
      const wav = parseWav(fs.readFileSync(output));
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
    assert.deepEqual(parseWav(fs.readFileSync(output)).format.extensible, { validBits: 16, channelMask: 0x60f });
  });

  test('clamps 16-bit overshoot instead of dropping samples, so channels stay in place', () => {
    // A full-scale square wave on the left rings past full scale when resampled; the right is silent.
    const frames = 4000;
    const samples = new Int16Array(frames * 2);
    for (let i = 0; i < frames; i++) samples[2 * i] = (i >> 5) & 1 ? 32767 : -32768;
    const input = writeTemp('square.wav', wavFile({ channels: 2, rate: 44100 }, bytesOf(samples)));
    const output = tempPath(`${counter++}-square-out.wav`);
    assertSucceeded(cli(input, output, '--to', '48000'));
    const out = parseWav(fs.readFileSync(output)).data;
    const values = new Int16Array(out.buffer.slice(out.byteOffset, out.byteOffset + out.length));
    const right = values.filter((_, i) => i % 2 === 1);
    assert.equal(values.length / 2, Math.floor((frames * 48000) / 44100));
    assert.ok(right.every((v) => v === 0), 'the silent channel stays silent');
    assert.ok(values.includes(32767) && values.includes(-32768), 'the overshoot is clamped to full scale');
  });

  test('recognises a WAV by its header and a raw file by the lack of one, whatever their names', () => {
    const raw = writeTemp('looks-like.wav', bytesOf(toI16(sines(2000, 1, 8000))));
    const rawOut = tempPath(`${counter++}-raw-out.wav`);
    assertSucceeded(cli(raw, rawOut, '--from', '8000', '--to', '16000', '--channels', '1', '--type', 'i16'));
    const expected = tempPath(`${counter++}-expected.raw`);
    reSampleAudioFile({ argsAudioToReSample: settings(8000, 16000, 1), inputRawPath: raw, outputPath: expected, typeOfBinData: DataType.I16 });
    assert.deepEqual(fs.readFileSync(rawOut), fs.readFileSync(expected));

    const wav = writeTemp('named.raw', wavFile({ rate: 8000 }, fs.readFileSync(raw)));
    const wavOut = tempPath(`${counter++}-wav-out.raw`);
    assertSucceeded(cli(wav, wavOut, '--to', '16000'));
    assert.equal(parseWav(fs.readFileSync(wavOut)).format.sampleRate, 16000);
  });

  test('the output may replace the input', () => {
    const file = writeTemp('same.wav', wavFile({ tag: 3, bits: 32, rate: 22050 }, bytesOf(sines(1000, 1, 22050))));
    assertSucceeded(cli(file, file, '--to', '44100'));
    const wav = parseWav(fs.readFileSync(file));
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
    assert.equal(parseWav(fs.readFileSync(output)).data.length, 2000);
  });
});

describe('raw files', () => {
  const cases = [
    ['i16 stereo', 'i16', DataType.I16, bytesOf(toI16(sines(3000, 2, 44100))), 2],
    ['f32 mono', 'f32', DataType.F32, bytesOf(sines(3000, 1, 44100)), 1],
  ];
  for (const [name, type, dataType, bytes, channels] of cases) {
    test(`${name}: the output is that of reSampleAudioFile`, () => {
      const input = writeTemp(`${type}.raw`, bytes);
      const output = tempPath(`${counter++}-${type}-out.raw`);
      assertSucceeded(cli('--from', '44100', '--to=32000', input, '--channels', String(channels), '--type', type, output));
      const expected = tempPath(`${counter++}-${type}-expected.raw`);
      reSampleAudioFile({ argsAudioToReSample: settings(44100, 32000, channels), inputRawPath: input, outputPath: expected, typeOfBinData: dataType });
      assert.deepEqual(fs.readFileSync(output), fs.readFileSync(expected));
    });
  }
});

describe('help and errors', () => {
  test('--help prints the usage on stdout and exits 0', () => {
    for (const flag of ['--help', '-h']) {
      const run = cli('in.wav', flag);
      assert.equal(run.status, 0);
      assert.equal(run.stderr, '');
      assert.match(run.stdout, /^Usage:\n {2}ostrel-resample <input.wav> <output.wav> --to <rate>\n {2}ostrel-resample <input> <output> --from <rate> --to <rate> --channels <n> --type i16\|f32\n/);
    }
  });

  const wav16 = wavFile({ rate: 44100 }, Buffer.alloc(400));
  const raw = Buffer.alloc(400, 1);
  // [name, files to create, arguments (names stand for created files), status, message]
  const cases = [
    ['no arguments', {}, [], 2, 'expected an input and an output path, got 0 path(s); see --help'],
    ['three paths', { 'a.wav': wav16 }, ['a.wav', 'b', 'c', '--to', '8000'], 2, 'expected an input and an output path, got 3 path(s); see --help'],
    ['no --to', { 'a.wav': wav16 }, ['a.wav', 'out'], 2, '--to <rate> is required; see --help'],
    ['--to above 65535', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '70000'], 2, "--to must be a whole number from 1 to 65535, not '70000'"],
    ['--to 0', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '0'], 2, "--to must be a whole number from 1 to 65535, not '0'"],
    ['--to not a number', { 'a.wav': wav16 }, ['a.wav', 'out', '--to', '44.1k'], 2, "--to must be a whole number from 1 to 65535, not '44.1k'"],
    ['--to without a value', { 'a.wav': wav16 }, ['a.wav', 'out', '--to'], 2, '--to needs a value; see --help'],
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
    ['a folder as input', { 'dir/x': raw }, ['dir', 'out', '--to', '8000'], 1, "cannot read 'dir': illegal operation on a directory"],
    ['an 8-bit WAV', { '8.wav': wavFile({ bits: 8 }, Buffer.alloc(10)) }, ['8.wav', 'out', '--to', '8000'], 1,
      "'8.wav': unsupported WAV format: 8-bit PCM; only 16-bit PCM and 32-bit float can be resampled"],
    ['a 24-bit WAV', { '24.wav': wavFile({ bits: 24 }, Buffer.alloc(12)) }, ['24.wav', 'out', '--to', '8000'], 1,
      "'24.wav': unsupported WAV format: 24-bit PCM; only 16-bit PCM and 32-bit float can be resampled"],
    ['a truncated header', { 't.wav': wav16.subarray(0, 30) }, ['t.wav', 'out', '--to', '8000'], 1,
      "'t.wav': truncated WAV header: the 'fmt ' chunk runs past the end of the file"],
    ['a WAV at 96000 Hz', { 'hi.wav': wavFile({ rate: 96000 }, Buffer.alloc(8)) }, ['hi.wav', 'out', '--to', '48000'], 1,
      "'hi.wav': sample rate 96000 Hz is above 65535 Hz, the highest rate the resampler takes"],
    ['an output in a missing folder', { 'a.wav': wav16 }, ['a.wav', 'no/such/out.wav', '--to', '8000'], 1,
      "cannot create 'no/such/out.wav': no such file or directory"],
    ['a ratio the engine refuses', { 'a.raw': raw }, ['a.raw', 'out', '--from', '8', '--to', '8000', '--channels', '1', '--type', 'i16'], 1,
      'Invalid resample_ratio provided: 1000. resample_ratio must be <= 512'],
    ['a raw output in a missing folder', { 'a.raw': raw }, ['a.raw', 'no/out', '--from', '8000', '--to', '16000', '--channels', '1', '--type', 'i16'], 1,
      'Cannot create output file: No such file or directory (os error 2)'],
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
      const wav = parseWav(fs.readFileSync(output));
      assert.deepEqual(
        { channels: wav.format.channels, encoding: wav.format.encoding, extensible: wav.format.extensible !== null },
        expected);
      assert.equal(sox('--i', '-r', output).trim(), '22050');
      const rate = Number(format[1]);
      assert.equal(sox('--i', '-s', output).trim(), String(Math.floor((0.25 * rate * 22050) / rate)));
    });
  }

  for (const [bits, name] of [['8', '8-bit PCM'], ['24', '24-bit PCM (extensible)']]) {
    test(`${bits}-bit is refused, naming the format`, () => {
      const input = tone(`${bits}.wav`, '-r', '44100', '-c', '1', '-b', bits);
      const run = cli(input, tempPath(`${counter++}-out.wav`), '--to', '48000');
      assert.equal(run.status, 1);
      assert.equal(run.stderr, `ostrel-resample: '${input}': unsupported WAV format: ${name}; only 16-bit PCM and 32-bit float can be resampled\n`);
    });
  }
});

'use strict';

// With debug lines admitted the operations time each piece they decode and write their lines in
// order at the end; without, nothing is timed. Both must give the same bytes and the same
// errors, for inputs that end inside a frame too.

const { test } = require('node:test');
const assert = require('node:assert');
const { runChild, tempPath } = require('./support');

// Each case runs in a child; it prints a digest of the result bytes, or the error's message.
const CASES = [
  { name: 'F32 Buffer, stereo, half a frame over', op: 'buffers', rates: [44100, 48000], channels: 2, samples: 2 * 3000 + 1 },
  { name: 'I16 Buffer, three channels, two samples over', op: 'int16', rates: [48000, 16000], channels: 3, samples: 3 * 5000 + 2 },
  { name: 'F32 file, eight channels', op: 'fileF32', rates: [8000, 48000], channels: 8, samples: 8 * 900 + 5 },
  { name: 'I16 file, mono, odd byte', op: 'fileI16', rates: [44100, 44100], channels: 1, samples: 2054, oddByte: true },
  // The first run needs all 1030 frames of plane 0 and plane 1 has only 1029: refused.
  { name: 'F32 Buffer refused for a short plane', op: 'buffers', rates: [44100, 44100], channels: 2, samples: 2059 },
  { name: 'I16 file refused for a short plane', op: 'fileI16', rates: [44100, 44100], channels: 2, samples: 2059 },
];

function childCode(c, inputPath, outputPath) {
  return `
    const fs = require('node:fs');
    const crypto = require('node:crypto');
    const c = ${JSON.stringify(c)};
    const settings = { sampleRateInput: c.rates[0], sampleRateOutput: c.rates[1], channels: c.channels };
    const isI16 = c.op === 'int16' || c.op === 'fileI16';
    const values = Array.from({ length: c.samples }, (_, i) => 0.6 * Math.sin(i * 0.013) + 0.3 * Math.sin(i * 0.41));
    let bytes = isI16 ? Buffer.from(Int16Array.from(values, (v) => Math.trunc(v * 32767)).buffer)
                      : Buffer.from(Float32Array.from(values).buffer);
    if (c.oddByte) bytes = Buffer.concat([bytes, Buffer.from([0x7f])]);
    let result;
    try {
      if (c.op === 'buffers') result = addon.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: bytes });
      if (c.op === 'int16') result = addon.reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: bytes });
      if (c.op.startsWith('file')) {
        fs.writeFileSync(${JSON.stringify(inputPath)}, bytes);
        addon.reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: ${JSON.stringify(inputPath)},
          outputPath: ${JSON.stringify(outputPath)}, typeOfBinData: isI16 ? addon.DataType.I16 : addon.DataType.F32 });
        result = fs.readFileSync(${JSON.stringify(outputPath)});
      }
      process.stdout.write(result.length + ' ' + crypto.createHash('sha256').update(result).digest('hex'));
    } catch (error) {
      process.stdout.write('error ' + error.message);
    }`;
}

for (const [index, c] of CASES.entries()) {
  test(`${c.name}: the same result with and without debug lines`, () => {
    const ahead = runChild(childCode(c, tempPath(`ahead-in-${index}`), tempPath(`ahead-out-${index}`)), {
      OSTREL_RESAMPLER_LOG: 'debug',
    });
    const asNeeded = runChild(childCode(c, tempPath(`lazy-in-${index}`), tempPath(`lazy-out-${index}`)));
    assert.strictEqual(ahead.status, 0, ahead.stderr);
    assert.strictEqual(asNeeded.status, 0, asNeeded.stderr);
    assert.match(ahead.stderr, /DEBUG/);
    assert.strictEqual(asNeeded.stderr, '');
    assert.strictEqual(asNeeded.stdout, ahead.stdout);
    if (c.name.includes('refused')) assert.match(asNeeded.stdout, /^error /);
  });
}

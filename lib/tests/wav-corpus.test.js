'use strict';

// The WAV reader fuzzer's seed inputs and past failures, each checked against the fuzzer's
// properties in every normal test run, so that they stay fixed between fuzzing runs.

const { describe, test } = require('node:test');
const fs = require('node:fs');
const path = require('node:path');

const { checkInput, generator } = require('../../fuzz/wav_reader_fuzz.js');

const fuzz = path.join(__dirname, '..', '..', 'fuzz');
const folders = [path.join(fuzz, 'corpus', 'wav'), path.join(fuzz, 'regressions', 'wav')].filter((folder) => fs.existsSync(folder));

describe('WAV reader fuzzer inputs', () => {
  for (const folder of folders) {
    for (const name of fs.readdirSync(folder).sort()) {
      test(`${path.basename(folder)}/${name}`, () => {
        const bytes = fs.readFileSync(path.join(folder, name));
        // Each input read in three different splits into pieces.
        for (let seed = 1; seed <= 3; seed++) checkInput(bytes, generator(seed));
      });
    }
  }
});

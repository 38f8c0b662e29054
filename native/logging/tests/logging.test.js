'use strict';

// The logger seen from outside: a child node loads the add-on with the logging variables set and
// we read its standard error.

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { spawnSync } = require('node:child_process');

const { addonPath, tempPath, runChild, logRecords } = require('../../addon/tests/support.js');

const L = 'ostrel_resampler_native_velisto';
const H = 'ostrel_resampler_native_velisto::helpers';

const input = tempPath('logging-in.raw');
fs.writeFileSync(input, Buffer.alloc(200));
// An I16 Buffer call (lines of both targets) and a file call whose output cannot be written (one
// ERROR line under the helpers target, then the call fails).
const workload = `
  const settings = { sampleRateInput: 8000, sampleRateOutput: 16000, channels: 1 };
  addon.reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: Buffer.alloc(200) });
  try {
    addon.reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: ${JSON.stringify(input)},
      outputPath: '/dev/full', typeOfBinData: 0 });
  } catch {}
`;
const errorLine = { level: 'ERROR', target: H, message: 'Cannot clear tmp : No space left on device (os error 28)' };

describe('filter variable', () => {
  const all = logRecords(runChild(workload, { OSTREL_RESAMPLER_LOG: 'debug' }).stderr);

  test('debug admits every line of both targets', { skip: process.platform === 'win32' && 'its error line comes from /dev/full, a POSIX device file' }, () => {
    // 7 lines from the Buffer call, 5 from the file call (its timing line does not follow a failure).
    assert.equal(all.filter((r) => r.level === 'DEBUG' && r.target === L).length, 12);
    assert.equal(all.filter((r) => r.level === 'DEBUG' && r.target === H).length, 4);
    assert.deepEqual(all.filter((r) => r.level === 'ERROR'), [errorLine]);
    assert.ok(all.every((r) => r.level !== undefined), 'every line has the line format');
  });

  const cases = [
    // value, which of the debug run's lines remain, warning printed first
    [undefined, (r) => r.level === 'ERROR'],
    ['', (r) => r.level === 'ERROR'],
    ['DEBUG', () => true],
    ['Debug', () => true],
    [' debug , ', () => true],
    [`${L}=debug`, () => true],
    [`${H}=debug`, (r) => r.target === H],
    [`warn,${H}=debug`, (r) => r.target === H],
    [`${L}=error`, (r) => r.level === 'ERROR'],
    [`${L}=debug,${L}=error`, (r) => r.level === 'ERROR'],
    [`${L}`, () => true],
    [`${L}=`, () => true],
    ['debug/took', (r) => r.message.includes('took')],
    ['debug/^It took', (r) => r.message.startsWith('It took')],
    ['off', () => false],
    ['4', () => false],
    ['error,4', (r) => r.level === 'ERROR'],
    ['a/b/c', (r) => r.level === 'ERROR', "warning: invalid logging spec 'a/b/c', ignoring it (too many '/'s)\n"],
    ['x=verbose', (r) => r.level === 'ERROR', "warning: invalid logging spec 'verbose', ignoring it\n"],
    ['a=b=c,debug', () => true, "warning: invalid logging spec 'a=b=c', ignoring it\n"],
  ];
  for (const [value, keep, warning] of cases) {
    test(`OSTREL_RESAMPLER_LOG=${JSON.stringify(value)}`, () => {
      const { stderr } = runChild(workload, { OSTREL_RESAMPLER_LOG: value });
      const expectedWarning = warning ?? '';
      assert.equal(stderr.slice(0, expectedWarning.length), expectedWarning);
      assert.deepEqual(logRecords(stderr.slice(expectedWarning.length)).map(strip), all.filter(keep).map(strip));
    });
  }

  test('an invalid pattern is reported and dropped', () => {
    const { stderr } = runChild(workload, { OSTREL_RESAMPLER_LOG: 'debug/([' });
    const [warning, ...rest] = stderr.split('\n');
    assert.match(warning, /^warning: invalid regex filter - ./);
    assert.deepEqual(logRecords(rest.join('\n')).map(strip), all.map(strip));
  });

  test('the configuration is read once, at load', () => {
    const { stderr } = runChild(`process.env.OSTREL_RESAMPLER_LOG = 'debug';\n${workload}`, { OSTREL_RESAMPLER_LOG: 'off' });
    assert.equal(stderr, '');
  });
});

// Durations differ from run to run.
function strip(record) {
  return { ...record, message: record.message?.replace(/\d+(\.\d+)?(s|ms|µs|ns)\b/g, 'T') };
}

describe('line format and colour', () => {
  const ESC = '\x1b';
  const TS = String.raw`\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ`;
  const bracket = (b) => `${ESC}[0m${ESC}[38;5;8m${b}${ESC}[0m`.replace(/[[\]]/g, '\\$&');

  test('plain lines: timestamp in seconds, level padded to five, target, message', () => {
    const { stderr } = runChild(workload, { OSTREL_RESAMPLER_LOG: 'debug' });
    const lines = stderr.trimEnd().split('\n');
    assert.ok(lines.length > 0);
    for (const line of lines) assert.match(line, new RegExp(`^\\[${TS} (DEBUG|ERROR) ${L}(::helpers)?\\] \\S`));
    assert.ok(!stderr.includes(ESC));
  });

  test('style always colours even into a file or pipe', { skip: process.platform === 'win32' && 'its error line comes from /dev/full, a POSIX device file' }, () => {
    const { stderr } = runChild(workload, { OSTREL_RESAMPLER_LOG: 'debug', OSTREL_RESAMPLER_LOG_STYLE: 'always', TERM: 'dumb' });
    const debug = `${ESC}[0m${ESC}[34mDEBUG${ESC}[0m`.replace(/[[\]]/g, '\\$&');
    const error = `${ESC}[0m${ESC}[1m${ESC}[31mERROR${ESC}[0m`.replace(/[[\]]/g, '\\$&');
    assert.match(stderr, new RegExp(`^${bracket('[')}${TS} ${debug} ${H}${bracket(']')} i16_buffer_to_vecs conversion of 1 channels\n`));
    assert.match(stderr, new RegExp(`\n${bracket('[')}${TS} ${error} ${H}${bracket(']')} Cannot clear tmp : No space left on device \\(os error 28\\)\n`));
  });

  for (const style of [undefined, 'auto', 'never', 'sometimes', 'ALWAYS']) {
    test(`style ${style} writes no escape into a pipe`, () => {
      const { stderr } = runChild(workload, { OSTREL_RESAMPLER_LOG: 'debug', OSTREL_RESAMPLER_LOG_STYLE: style, TERM: 'xterm' });
      assert.ok(stderr.length > 0);
      assert.ok(!stderr.includes(ESC));
    });
  }

  // On a terminal (through script(1)) style auto colours unless TERM is dumb or NO_COLOR is set.
  const scriptAvailable = spawnSync('script', ['--version']).status === 0;
  const terminalCases = [
    [{ TERM: 'xterm' }, true],
    [{ TERM: 'dumb' }, false],
    [{ TERM: undefined }, false],
    [{ TERM: 'xterm', NO_COLOR: '' }, false],
    [{ TERM: 'xterm', NO_COLOR: '1', OSTREL_RESAMPLER_LOG_STYLE: 'always' }, true],
    [{ TERM: 'xterm', OSTREL_RESAMPLER_LOG_STYLE: 'never' }, false],
  ];
  for (const [env, coloured] of terminalCases) {
    test(`on a terminal with ${JSON.stringify(env)}: ${coloured ? 'colour' : 'no colour'}`, { skip: !scriptAvailable && 'no script(1)' }, () => {
      const code = `const addon = require(${JSON.stringify(addonPath)});${workload.replace(/\n/g, ' ')}`;
      const childEnv = { ...process.env, OSTREL_RESAMPLER_LOG: 'debug' };
      delete childEnv.OSTREL_RESAMPLER_LOG_STYLE;
      delete childEnv.NO_COLOR;
      for (const [key, value] of Object.entries(env)) {
        if (value === undefined) delete childEnv[key];
        else childEnv[key] = value;
      }
      // Only standard error goes to the terminal; standard output stays a pipe.
      const command = `${JSON.stringify(process.execPath)} -e ${shellQuote(code)} 1>/dev/null`;
      const result = spawnSync('script', ['-qec', command, '/dev/null'], { env: childEnv, encoding: 'utf8' });
      assert.equal(result.status, 0, result.stderr);
      assert.match(result.stdout, /i16_buffer_to_vecs conversion of 1 channels/);
      assert.equal(result.stdout.includes(`${ESC}[`), coloured);
    });
  }
});

function shellQuote(text) {
  return `'${text.replace(/'/g, `'\\''`)}'`;
}

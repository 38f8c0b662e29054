'use strict';

// Peak resident memory and time of the command line at ratios whose output far outgrows its
// input: every converter call writes into one fixed room and holds the rest back for the next,
// so the peak should stay near Node's own footprint whatever the ratio. Raw input of silence
// goes to /dev/null. Another copy of the tool (an older tree) can be given to compare.
//
//   node bin/bench/cli-memory.bench.js [path/to/ostrel-resample.js=this tree's]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const cli = path.resolve(process.argv[2] ?? path.join(__dirname, '..', 'ostrel-resample.js'));
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-cli-memory-bench-'));
// Loaded into the tool's process: its peak resident set, written where the bench reads it.
const hook = path.join(folder, 'peak.js');
fs.writeFileSync(hook, "process.on('exit', () => require('node:fs').writeFileSync(process.env.OSTREL_PEAK_FILE, String(process.resourceUsage().maxRSS)));\n");

// [name, from, to, channels, quality, input frames]
const cases = [
  ['lagrange 8 -> 4096 Hz, mono', 8, 4096, 1, 'lagrange', 40000],
  ['lagrange 44100 -> 48000 Hz, stereo, 60 s', 44100, 48000, 2, 'lagrange', 44100 * 60],
  ['high 1 -> 768000 Hz, mono', 1, 768000, 1, 'high', 60],
  ['high 8000 -> 768000 Hz, 64 channels', 8000, 768000, 64, 'high', 4000],
  ['high 1000 -> 768000 Hz, 16 channels', 1000, 768000, 16, 'high', 400],
  // One input frame gives 197 MB here: the converter holds back what its room cannot take.
  ['high 1 -> 768000 Hz, 64 channels', 1, 768000, 64, 'high', 2],
];

console.log(`${cli}\n${'case'.padEnd(44)} ${'output MB'.padStart(10)} ${'peak RSS MB'.padStart(12)} ${'seconds'.padStart(8)}`);
try {
  for (const [name, from, to, channels, quality, frames] of cases) {
    const input = path.join(folder, 'in.raw');
    fs.writeFileSync(input, Buffer.alloc(frames * channels * 4));
    const peakFile = path.join(folder, 'peak');
    const started = process.hrtime.bigint();
    const run = spawnSync(process.execPath, ['--require', hook, cli, input, '/dev/null', '--from', String(from), '--to', String(to),
      '--channels', String(channels), '--type', 'f32', '--quality', quality], { encoding: 'utf8', env: { ...process.env, OSTREL_PEAK_FILE: peakFile } });
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const outputMb = (Math.floor((frames * to) / from) * channels * 4) / 1e6;
    const peak = run.status === 0 ? (Number(fs.readFileSync(peakFile, 'utf8')) / 1024).toFixed(0) : `failed: ${run.stderr.trim().slice(0, 60)}`;
    console.log(`${name.padEnd(44)} ${outputMb.toFixed(0).padStart(10)} ${peak.padStart(12)} ${seconds.toFixed(2).padStart(8)}`);
  }
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}

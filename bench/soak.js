'use strict';

// Soak: the pattern of a server that makes one stream per request. Each request makes a new
// createResampleStream, writes 64 KiB of input, reads all of its output, awaits 'end' and drops
// the stream; no forced collection. Resident memory is sampled after every request; the goal is
// that it stays flat: its peak within 64 MB of the level after the first 100 requests, in
// every case. Prints one line per case and exits non-zero when a case misses the goal.
//
//   node bench/soak.js [--requests N] [--case lagrange:2,high:8,...]
//
// Cases are quality:channels, run at 44100 Hz to 48000 Hz in F32; 255 channels run a tenth of
// the requests. A case named dropped:quality:channels makes a Resampler per request instead,
// processes the input and drops it unflushed and unclosed: only the collector, told of its
// native memory, frees it.

const { once } = require('node:events');
const { setImmediate: tick } = require('node:timers/promises');

const { DataType, Resampler, createResampleStream } = require('../lib/index.js');

const MB = 1024 * 1024;
const GOAL_BYTES = 64 * MB;
const WARM_UP = 100;
const INPUT_BYTES = 64 * 1024;

function parse(argv) {
  const settings = {
    requests: 10000,
    cases: ['lagrange:2', 'lagrange:8', 'high:2', 'high:8', 'lagrange:255', 'high:255', 'dropped:lagrange:8', 'dropped:high:8'],
  };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--requests') settings.requests = Number(argv[++i]);
    else if (argv[i] === '--case') settings.cases = argv[++i].split(',');
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  return settings;
}

async function request(options, input) {
  const stream = createResampleStream(options);
  let bytes = 0;
  stream.on('data', (chunk) => {
    bytes += chunk.length;
  });
  const ended = once(stream, 'end');
  stream.end(input);
  await ended;
  return bytes;
}

// The Resampler left to the collector; the event loop turns between requests as a server's
// does, which is where finalizers run.
async function dropped(options, input) {
  const bytes = new Resampler(options).process(input).length;
  await tick();
  return bytes;
}

async function soak(run, quality, channels, requests) {
  const options = { sampleRateInput: 44100, sampleRateOutput: 48000, channels, type: DataType.F32, quality };
  const input = Buffer.alloc(INPUT_BYTES - (INPUT_BYTES % (4 * channels)));
  for (let i = 0; i < input.length / 4; i++) input.writeFloatLE(Math.sin(i * 0.01) * 0.5, i * 4);
  let base = 0;
  let peak = 0;
  let output = 0;
  const started = process.hrtime.bigint();
  for (let i = 1; i <= requests; i++) {
    output += await run(options, input);
    const rss = process.memoryUsage.rss();
    if (i === WARM_UP) base = rss;
    if (i >= WARM_UP) peak = Math.max(peak, rss);
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  return { base, peak, growth: peak - base, output, seconds };
}

async function main() {
  const { requests, cases } = parse(process.argv.slice(2));
  let missed = 0;
  console.log(`node ${process.version}, ${requests} requests of ${INPUT_BYTES} bytes (255 channels: a tenth), goal: peak within ${GOAL_BYTES / MB} MB of the level after ${WARM_UP}`);
  for (const entry of cases) {
    const parts = entry.split(':');
    const run = parts[0] === 'dropped' ? dropped : request;
    const [quality, text] = parts.slice(-2);
    const channels = Number(text);
    const count = channels > 8 ? Math.max(WARM_UP * 2, Math.floor(requests / 10)) : requests;
    const result = await soak(run, quality, channels, count);
    const ok = result.growth <= GOAL_BYTES;
    if (!ok) missed++;
    const name = run === dropped ? `${quality}, dropped` : quality;
    console.log(`${name.padEnd(17)} ${String(channels).padStart(3)} ch ${String(count).padStart(6)} requests: ` +
      `rss after ${WARM_UP} ${(result.base / MB).toFixed(1)} MB, peak ${(result.peak / MB).toFixed(1)} MB, ` +
      `growth ${(result.growth / MB).toFixed(1)} MB, ${(count / result.seconds).toFixed(0)} requests/s ${ok ? 'ok' : 'MISSED'}`);
  }
  console.log(`maxRSS of the process: ${(process.resourceUsage().maxRSS / 1024).toFixed(1)} MB`);
  if (missed > 0) {
    console.error(`${missed} case(s) missed the goal`);
    process.exitCode = 1;
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});

'use strict';

// What writing through a temporary file costs against writing the output in place: the old
// way (truncate the output, write it), OutputFile (temporary file, write, fsync, rename) and
// the same steps without the fsync, to show what the flush adds. The pieces are written from
// one Buffer filled once, so no run pays for first touching fresh memory.
//
//   node bin/bench/output-file.bench.js [megabytes=64] [chunk KiB=64] [folder=os.tmpdir()]

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');

const { OutputFile } = require('../output-file.js');

const megabytes = Number(process.argv[2] ?? 64);
const chunkBytes = Number(process.argv[3] ?? 64) * 1024;
const folder = fs.mkdtempSync(path.join(process.argv[4] ?? os.tmpdir(), 'ostrel-output-bench-'));
const RUNS = 7;

const chunk = crypto.randomBytes(chunkBytes);
const chunks = Math.ceil((megabytes * 1024 * 1024) / chunkBytes);
const target = path.join(folder, 'out.raw');
fs.writeFileSync(target, chunk);

function writeChunks(fd) {
  for (let i = 0; i < chunks; i++) {
    for (let done = 0; done < chunk.length;) done += fs.writeSync(fd, chunk, done);
  }
}

const ways = {
  'in place (truncate, write)': () => {
    const fd = fs.openSync(target, 'w');
    writeChunks(fd);
    fs.closeSync(fd);
  },
  'temporary file, no fsync': () => {
    const temporary = path.join(folder, `.out.raw.${crypto.randomBytes(6).toString('hex')}.tmp`);
    const fd = fs.openSync(temporary, 'wx', 0o600);
    writeChunks(fd);
    fs.closeSync(fd);
    fs.renameSync(temporary, target);
  },
  'OutputFile (with fsync)': () => {
    const output = OutputFile.open(target);
    for (let i = 0; i < chunks; i++) output.write(chunk);
    output.commit();
  },
};

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
console.log(`${chunks} chunks of ${chunkBytes / 1024} KiB (${(chunks * chunkBytes) / 2 ** 20} MiB) in ${folder}, median of ${RUNS} runs`);
try {
  for (const [name, write] of Object.entries(ways)) {
    const times = [];
    for (let run = 0; run < RUNS; run++) {
      const start = process.hrtime.bigint();
      write();
      times.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    const ms = median(times);
    console.log(`${name.padEnd(28)} ${ms.toFixed(1).padStart(8)} ms  ${((chunks * chunkBytes) / 2 ** 20 / (ms / 1000)).toFixed(0).padStart(6)} MiB/s`);
  }
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}

'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { OutputFile } = require('../output-file.js');

const MODULE = path.join(__dirname, '..', 'output-file.js');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ostrel-output-file-test-'));
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
let counter = 0;
// A fresh folder per test, so that a leftover temporary file shows in its listing.
function folder() {
  const dir = path.join(root, String(counter++));
  fs.mkdirSync(dir);
  return dir;
}

const ORIGINAL = Buffer.from('the original bytes\n');
const NEW = [Buffer.from('new '), Buffer.alloc(70000, 7), Buffer.from(' end')];

function writeAll(target, pieces) {
  const output = OutputFile.open(target);
  for (const piece of pieces) output.write(piece);
  output.commit();
}

function withUmask(mask, fn) {
  const old = process.umask(mask);
  try {
    return fn();
  } finally {
    process.umask(old);
  }
}

describe('OutputFile on regular files', () => {
  test('a new file gets the pieces in order, mode 0666 less the umask, and no temporary file stays', { skip: process.platform === 'win32' && 'needs POSIX permission bits and the umask' }, () => {
    const dir = folder();
    const target = path.join(dir, 'out.wav');
    withUmask(0o027, () => writeAll(target, NEW));
    assert.deepEqual(fs.readFileSync(target), Buffer.concat(NEW));
    assert.equal(fs.statSync(target).mode & 0o777, 0o640);
    assert.deepEqual(fs.readdirSync(dir), ['out.wav']);
  });

  test('the bytes go to a hidden temporary file beside the output until the commit', () => {
    const dir = folder();
    const target = path.join(dir, 'out.wav');
    fs.writeFileSync(target, ORIGINAL);
    const output = OutputFile.open(target);
    output.write(NEW[0]);
    assert.match(path.basename(output.temporaryPath), /^\.out\.wav\.[0-9a-f]{12}\.tmp$/);
    assert.equal(path.dirname(output.temporaryPath), dir);
    assert.deepEqual(fs.readFileSync(target), ORIGINAL, 'the output is untouched before the commit');
    output.commit();
    assert.deepEqual(fs.readFileSync(target), NEW[0]);
    assert.deepEqual(fs.readdirSync(dir), ['out.wav']);
  });

  test('a replaced file keeps its permission bits, whatever the umask', { skip: process.platform === 'win32' && 'needs POSIX permission bits and the umask' }, () => {
    for (const mode of [0o600, 0o640, 0o664, 0o755]) {
      const target = path.join(folder(), 'out.wav');
      fs.writeFileSync(target, ORIGINAL);
      fs.chmodSync(target, mode);
      withUmask(0o077, () => writeAll(target, NEW));
      assert.equal(fs.statSync(target).mode & 0o777, mode, `mode ${mode.toString(8)}`);
    }
  });

  test('abort after some writes leaves the old file byte for byte, or no file when there was none', () => {
    for (const existed of [true, false]) {
      const dir = folder();
      const target = path.join(dir, 'out.raw');
      if (existed) fs.writeFileSync(target, ORIGINAL);
      const output = OutputFile.open(target);
      output.write(NEW[1]);
      output.abort();
      output.abort();
      assert.deepEqual(fs.readdirSync(dir), existed ? ['out.raw'] : []);
      if (existed) assert.deepEqual(fs.readFileSync(target), ORIGINAL);
    }
  });

  test('a symbolic link stays and the file it points to is replaced, its temporary file beside it', { skip: process.platform === 'win32' && 'needs POSIX symbolic links' }, () => {
    const dir = folder();
    fs.mkdirSync(path.join(dir, 'store'));
    const real = path.join(dir, 'store', 'real.wav');
    fs.writeFileSync(real, ORIGINAL);
    fs.chmodSync(real, 0o604);
    const link = path.join(dir, 'link.wav');
    fs.symlinkSync(path.join('store', 'real.wav'), link);
    const output = OutputFile.open(link);
    assert.equal(path.dirname(output.temporaryPath), path.join(dir, 'store'));
    output.write(NEW[0]);
    output.commit();
    assert.ok(fs.lstatSync(link).isSymbolicLink());
    assert.equal(fs.readlinkSync(link), path.join('store', 'real.wav'));
    assert.deepEqual(fs.readFileSync(real), NEW[0]);
    assert.equal(fs.statSync(real).mode & 0o777, 0o604);
    assert.deepEqual(fs.readdirSync(path.join(dir, 'store')), ['real.wav']);
  });

  test('a long name still leaves room for the temporary name', () => {
    const target = path.join(folder(), 'n'.repeat(250));
    writeAll(target, NEW);
    assert.deepEqual(fs.readFileSync(target), Buffer.concat(NEW));
  });

  // [name, make the output in dir and return its name, code, message after the name]
  const refused = [
    ['a folder', (dir) => { fs.mkdirSync(path.join(dir, 'd')); return path.join(dir, 'd'); }, 'EISDIR', 'is a directory'],
    ['a missing name with a trailing slash', (dir) => `${path.join(dir, 'new')}/`, 'EISDIR', 'is a directory'],
    ['a missing folder', (dir) => path.join(dir, 'no', 'out.wav'), 'ENOENT', 'no such file or directory'],
    ['a file used as a folder', (dir) => { fs.writeFileSync(path.join(dir, 'f'), ''); return path.join(dir, 'f', 'out'); }, 'ENOTDIR', 'not a directory'],
    ['a dangling symbolic link', (dir) => { fs.symlinkSync('missing.wav', path.join(dir, 'l')); return path.join(dir, 'l'); }, 'ENOENT',
      'it is a symbolic link to a missing file'],
    ['a socket', (dir) => {
      const socket = path.join(dir, 's');
      // The process ends without closing the server, so the socket's name stays.
      const listen = "require('node:net').createServer().listen(process.argv[1], () => process.exit(0))";
      assert.equal(spawnSync(process.execPath, ['-e', listen, socket]).status, 0);
      return socket;
    }, 'EINVAL', 'not a regular file, a character device or a fifo'],
  ];
  for (const [name, make, code, message] of refused) {
    test(`${name} is refused when opened, and nothing is created or removed`, { skip: process.platform === 'win32' && 'needs POSIX file kinds (symbolic links, sockets) and their errors' }, () => {
      const dir = folder();
      const target = make(dir);
      const before = fs.readdirSync(dir);
      assert.throws(() => OutputFile.open(target), { code, message: `cannot create '${target}': ${message}` });
      assert.deepEqual(fs.readdirSync(dir), before);
    });
  }
});

// Devices are written from a child that lacks root's rights when the tests run as root
// (unprivileged.js).
const UNPRIVILEGED = require('./unprivileged.js').unprivileged(MODULE);

// Runs `script` with OutputFile in scope; it prints what it saw on stdout.
function inChild(script, ...args) {
  const prelude = `const { OutputFile } = require(${JSON.stringify(MODULE)});\n`;
  const run = spawnSync(process.execPath, ['-e', prelude + script, ...args], { encoding: 'utf8', ...UNPRIVILEGED });
  assert.equal(run.stderr, '');
  return run.stdout;
}

const deviceId = (file) => {
  const stats = fs.statSync(file);
  return { character: stats.isCharacterDevice(), rdev: stats.rdev, ino: stats.ino };
};

describe('OutputFile on devices and descriptors', () => {
  const writeDevice = `const output = OutputFile.open(process.argv[1]);
    process.stdout.write(String(output.temporaryPath));
    try {
      output.write(Buffer.alloc(70000, 7));
      output.commit();
    } catch (error) {
      output.abort();
      process.stdout.write(' ' + error.code + ' ' + error.message);
    }`;
  // [device, what the child prints]
  const devices = [
    ['/dev/null', 'null'],
    ['/dev/full', "null ENOSPC cannot write '/dev/full': no space left on device"],
  ];
  for (const [device, printed] of devices) {
    test(`${device} is written directly, without a temporary file, and stays the device it was`, () => {
      const before = deviceId(device);
      assert.equal(inChild(writeDevice, device), printed);
      assert.deepEqual(deviceId(device), before);
    });
  }

  // A child whose standard output the shell opened: `>` and `>>` mean what they say.
  const child = `const { OutputFile } = require(${JSON.stringify(MODULE)});
    const output = OutputFile.open(process.argv[1]);
    output.write(Buffer.from('resampled'));
    output.commit();`;
  for (const [redirect, expected] of [['>', 'resampled'], ['>>', 'log line\nresampled']]) {
    test(`/dev/stdout writes to the descriptor a shell opened with ${redirect}, leaving the file in place`, { skip: process.platform === 'win32' && 'needs POSIX device files (/dev/stdout)' }, () => {
      for (const name of ['/dev/stdout', '/dev/fd/1', '/proc/self/fd/1']) {
        const dir = folder();
        const log = path.join(dir, 'log');
        fs.writeFileSync(log, 'log line\n');
        const inode = fs.statSync(log).ino;
        const run = spawnSync('bash', ['-c', `"$0" -e "$1" "$2" ${redirect} "$3"`, process.execPath, child, name, log], { encoding: 'utf8' });
        assert.deepEqual({ status: run.status, stderr: run.stderr }, { status: 0, stderr: '' });
        assert.equal(fs.readFileSync(log, 'utf8'), expected, name);
        assert.equal(fs.statSync(log).ino, inode, name);
        assert.deepEqual(fs.readdirSync(dir), ['log']);
      }
    });
  }
});

describe('OutputFile under a file size limit', () => {
  // SIGXFSZ ignored, so that the write past the limit fails with EFBIG instead of ending the process.
  test('a write past the limit fails with one line; abort keeps the old file and removes the temporary one', { skip: process.platform === 'win32' && 'needs a file size limit (ulimit -f, SIGXFSZ)' }, () => {
    const dir = folder();
    const target = path.join(dir, 'out.wav');
    fs.writeFileSync(target, ORIGINAL);
    const script = `const { OutputFile } = require(${JSON.stringify(MODULE)});
      const output = OutputFile.open(process.argv[1]);
      try {
        for (let i = 0; i < 100; i++) output.write(Buffer.alloc(4096, i));
        output.commit();
      } catch (error) {
        output.abort();
        process.stderr.write(error.code + ' ' + error.message + '\\n');
        process.exitCode = 1;
      }`;
    const run = spawnSync('bash', ['-c', 'trap "" XFSZ; ulimit -f 64; exec "$0" -e "$1" "$2"', process.execPath, script, target], { encoding: 'utf8' });
    assert.deepEqual({ status: run.status, stderr: run.stderr }, { status: 1, stderr: `EFBIG cannot write '${target}': file too large\n` });
    assert.deepEqual(fs.readFileSync(target), ORIGINAL);
    assert.deepEqual(fs.readdirSync(dir), ['out.wav']);
  });
});


'use strict';

// Finds and loads the native binary. A prebuilt binary for this platform comes first, then the
// one built from source in build/Release (by node-gyp on install, by CMake in development).
// Prebuilds live in prebuilds/<platform>-<arch>/; on Linux their file name also names the C
// library, because a binary linked against glibc does not load under musl (and one that happened
// to load would not be safe there). A binary shorter than its own headers say (an interrupted
// unpack or copy) is skipped before it is loaded: the dynamic loader maps it whole and would
// fault on the missing pages (SIGBUS) rather than fail. A prebuild that the CI never ran (the
// macOS and musl ones are only checked as files there) must also give one known answer before it
// is handed out; one that loads but computes wrongly gives way to the next candidate.

const fs = require('node:fs');
const path = require('node:path');

const packageName = 'ostrel-resampler-native-velisto';
// The package's root, where prebuilds/ and build/ lie.
const packageRoot = path.join(__dirname, '..');
const binaryName = 'ostrel_resampler_native_velisto';
// The prebuilds the package ships, with whether CI runs each (scripts/prepack.js checks the list).
const { prebuilds: shipped } = require('../scripts/prebuilds.json');

// 'glibc' or 'musl' on Linux, null elsewhere. musl's C library is its dynamic loader, so a musl
// process maps ld-musl-<arch>.so.1; /proc may be hidden, and then Node's report tells.
function linuxLibc(platform = process.platform) {
  if (platform !== 'linux') return null;
  try {
    return /\/ld-musl-[^/\s]*\.so/.test(fs.readFileSync('/proc/self/maps', 'latin1')) ? 'musl' : 'glibc';
  } catch {
    return process.report?.getReport?.().header?.glibcVersionRuntime ? 'glibc' : 'musl';
  }
}

function prebuildPath(root, { platform, arch, libc }) {
  const file = libc ? `${binaryName}.${libc}.node` : `${binaryName}.node`;
  return path.join(root, 'prebuilds', `${platform}-${arch}`, file);
}

// Whether a prebuild for the target must pass the known-answer call: all but those CI runs.
function needsKnownAnswer({ platform, arch, libc }, list = shipped) {
  const entry = list.find((p) => p.platform === platform && p.arch === arch && (p.libc ?? null) === (libc ?? null));
  return entry?.ranInCi !== true;
}

// The binaries to try, in order, for the running process (or the target given). `list` is the
// prebuilds shipped (scripts/prebuilds.json).
function candidates(root = packageRoot, target = {}, list = shipped) {
  const platform = target.platform ?? process.platform;
  const arch = target.arch ?? process.arch;
  const libc = 'libc' in target ? target.libc : linuxLibc(platform);
  const prebuild = { platform, arch, libc };
  return [
    { kind: 'prebuild', file: prebuildPath(root, prebuild), knownAnswer: needsKnownAnswer(prebuild, list) },
    { kind: 'source build', file: path.join(root, 'build', 'Release', `${binaryName}.node`), knownAnswer: false },
  ];
}

// Sixteen frames of a sine at 8000 Hz resampled to 12000 Hz, as every build gives them to six
// places (the kernels with fused multiply-adds differ from the plain ones in the last bits only).
const KNOWN_ANSWER = {
  input: Array.from({ length: 16 }, (_, i) => 0.5 * Math.sin(i * 0.5)),
  output: [0.148307, 0.313602, 0.420735, 0.48548, 0.497702, 0.454649, 0.361542, 0.228636, 0.07056, -0.095284,
    -0.250638, -0.378401, -0.464506, -0.499476, -0.479462, -0.406663, -0.289098, -0.139708, 0.026169, 0.17821,
    0.328493, 0.483338, 0.331111, 0],
};

// Why a loaded binary's exports fail the known-answer call, or null when they pass.
function knownAnswerProblem(exports) {
  let out;
  try {
    out = exports.reSampleBuffers({
      argsAudioToReSample: { sampleRateInput: 8000, sampleRateOutput: 12000, channels: 1 },
      inputBuffer: Buffer.from(Float32Array.from(KNOWN_ANSWER.input).buffer),
    });
  } catch (error) {
    return `the known-answer call threw: ${String(error?.message ?? error).split('\n')[0]}`;
  }
  if (!Buffer.isBuffer(out) || out.length !== 4 * KNOWN_ANSWER.output.length) {
    return `the known-answer call gave ${Buffer.isBuffer(out) ? `${out.length} bytes` : typeof out}, ` +
      `not ${4 * KNOWN_ANSWER.output.length} bytes`;
  }
  for (let i = 0; i < KNOWN_ANSWER.output.length; i++) {
    const got = out.readFloatLE(4 * i);
    if (!(Math.abs(got - KNOWN_ANSWER.output[i]) <= 1e-5)) {
      return `the known-answer call gave ${got} for frame ${i}, not ${KNOWN_ANSWER.output[i]}`;
    }
  }
  return null;
}

// The bytes of `file` from `offset`, fewer where the file ends first.
function readAt(fd, offset, length) {
  const bytes = Buffer.alloc(length);
  return bytes.subarray(0, fs.readSync(fd, bytes, 0, length, offset));
}

// A reader of unsigned fields in one byte order; 64-bit ones as Numbers, which hold every file
// offset short of 8 PiB exactly.
function fieldsOf(bytes, littleEndian) {
  return {
    u16: (at) => (littleEndian ? bytes.readUInt16LE(at) : bytes.readUInt16BE(at)),
    u32: (at) => (littleEndian ? bytes.readUInt32LE(at) : bytes.readUInt32BE(at)),
    u64: (at) => Number(littleEndian ? bytes.readBigUInt64LE(at) : bytes.readBigUInt64BE(at)),
  };
}

// ELF: the header, the program header table and every PT_LOAD segment (what dlopen maps), the
// section header table and every section with contents in the file.
function elfExtent(fd, size) {
  const wide = readAt(fd, 4, 1)[0] === 2;
  const headerBytes = wide ? 64 : 52;
  const header = readAt(fd, 0, headerBytes);
  if (header.length < headerBytes) return headerBytes;
  const field = fieldsOf(header, header[5] !== 2);
  const tables = wide
    ? { ph: [field.u64(32), field.u16(54), field.u16(56)], sh: [field.u64(40), field.u16(58), field.u16(60)] }
    : { ph: [field.u32(28), field.u16(42), field.u16(44)], sh: [field.u32(32), field.u16(46), field.u16(48)] };
  let needed = headerBytes;
  const table = ([start, entryBytes, count], entry) => {
    if (start === 0 || count === 0) return;
    needed = Math.max(needed, start + entryBytes * count);
    if (start + entryBytes * count > size) return;
    const bytes = readAt(fd, start, entryBytes * count);
    const read = fieldsOf(bytes, header[5] !== 2);
    for (let i = 0; i < count; i++) entry(read, i * entryBytes);
  };
  const PT_LOAD = 1;
  const SHT_NOBITS = 8;
  table(tables.ph, (read, at) => {
    if (read.u32(at) !== PT_LOAD) return;
    const [fileOffset, fileBytes] = wide ? [read.u64(at + 8), read.u64(at + 32)] : [read.u32(at + 4), read.u32(at + 16)];
    needed = Math.max(needed, fileOffset + fileBytes);
  });
  table(tables.sh, (read, at) => {
    if (read.u32(at + 4) === SHT_NOBITS) return;
    const [fileOffset, fileBytes] = wide ? [read.u64(at + 24), read.u64(at + 32)] : [read.u32(at + 16), read.u32(at + 20)];
    needed = Math.max(needed, fileOffset + fileBytes);
  });
  return needed;
}

// Mach-O: the load commands and every segment's file range; a universal file, each slice's.
function machOExtent(fd, magic) {
  if (magic === 0xcafebabe) {
    const count = readAt(fd, 4, 4).readUInt32BE(0);
    const table = readAt(fd, 8, 20 * count);
    let needed = 8 + 20 * count;
    if (table.length < 20 * count) return needed;
    for (let at = 0; at < table.length; at += 20) needed = Math.max(needed, table.readUInt32BE(at + 8) + table.readUInt32BE(at + 12));
    return needed;
  }
  const wide = magic === 0xfeedfacf || magic === 0xcffaedfe;
  const headerBytes = wide ? 32 : 28;
  const header = readAt(fd, 0, headerBytes);
  if (header.length < headerBytes) return headerBytes;
  const littleEndian = magic === 0xcefaedfe || magic === 0xcffaedfe;
  const field = fieldsOf(header, littleEndian);
  const [count, commandBytes] = [field.u32(16), field.u32(20)];
  let needed = headerBytes + commandBytes;
  const commands = readAt(fd, headerBytes, commandBytes);
  if (commands.length < commandBytes) return needed;
  const read = fieldsOf(commands, littleEndian);
  const LC_SEGMENT = 0x1;
  const LC_SEGMENT_64 = 0x19;
  for (let i = 0, at = 0; i < count && at + 8 <= commands.length; i++) {
    const [command, bytes] = [read.u32(at), read.u32(at + 4)];
    if (command === LC_SEGMENT && at + 40 <= commands.length) needed = Math.max(needed, read.u32(at + 32) + read.u32(at + 36));
    if (command === LC_SEGMENT_64 && at + 56 <= commands.length) needed = Math.max(needed, read.u64(at + 40) + read.u64(at + 48));
    if (bytes < 8) break;
    at += bytes;
  }
  return needed;
}

// PE: the headers and every section's raw data.
function peExtent(fd) {
  const dos = readAt(fd, 0, 64);
  if (dos.length < 64) return 64;
  const pe = dos.readUInt32LE(0x3c);
  const coff = readAt(fd, pe, 24);
  if (coff.length < 24) return pe + 24;
  if (coff.toString('latin1', 0, 4) !== 'PE\0\0') return null;
  const tableStart = pe + 24 + coff.readUInt16LE(20);
  const count = coff.readUInt16LE(6);
  let needed = tableStart + 40 * count;
  const table = readAt(fd, tableStart, 40 * count);
  if (table.length < 40 * count) return needed;
  for (let at = 0; at < table.length; at += 40) needed = Math.max(needed, table.readUInt32LE(at + 20) + table.readUInt32LE(at + 16));
  return needed;
}

/**
 * The size of `file` and the bytes its headers say it holds ({ size, needed }), or null when its
 * format is none of ELF, Mach-O and PE or it cannot be read (loading it then says why).
 */
function binaryExtent(file) {
  let fd;
  try {
    fd = fs.openSync(file, 'r');
  } catch {
    return null;
  }
  try {
    const size = fs.fstatSync(fd).size;
    const magic = readAt(fd, 0, 4);
    if (magic.length < 4) return null;
    let needed = null;
    if (magic.toString('latin1') === '\x7fELF') needed = elfExtent(fd, size);
    else if ([0xfeedface, 0xfeedfacf, 0xcefaedfe, 0xcffaedfe, 0xcafebabe].includes(magic.readUInt32BE(0))) needed = machOExtent(fd, magic.readUInt32BE(0));
    else if (magic.toString('latin1', 0, 2) === 'MZ') needed = peExtent(fd);
    return needed === null ? null : { size, needed };
  } catch {
    return null;
  } finally {
    fs.closeSync(fd);
  }
}

// Why candidate `file` of `kind` must not be loaded, as the loader says it, or null when its
// headers fit inside it (or cannot be judged).
function incompleteBinary(kind, file) {
  const extent = binaryExtent(file);
  if (extent === null || extent.size >= extent.needed) return null;
  const remedy = kind === 'prebuild' ? 'reinstall the package' : 'build it again';
  return `incomplete file (${extent.size} bytes, its headers need ${extent.needed}): ${remedy}`;
}

// The first line of a load error, without the file name that dlopen's message starts with.
function firstLine(error, file) {
  const line = String(error.message).split('\n')[0];
  return line.startsWith(`${file}: `) ? line.slice(file.length + 2) : line;
}

function describeTarget(platform, arch, libc) {
  return libc ? `${platform}-${arch} (${libc})` : `${platform}-${arch}`;
}

// A path as one word for a POSIX shell.
function shellWord(text) {
  return /^[\w@%+=:,./-]+$/.test(text) ? text : `'${text.replace(/'/g, "'\\''")}'`;
}

// The command that builds the binary from source in the package at `root`, as the error gives it.
function buildCommand(root = packageRoot) {
  return `node ${shellWord(path.join(root, 'scripts', 'install.js'))}`;
}

// Loads the first candidate that exists, loads and, where it must, passes the known-answer call.
// Gives { exports, file } or { error }, where the error says what was tried and how to build the
// binary from source.
function loadBinary(root = packageRoot, list = shipped) {
  const tried = [];
  let cause;
  for (const { kind, file, knownAnswer } of candidates(root, {}, list)) {
    if (!fs.existsSync(file)) {
      tried.push(`  ${kind} ${file}: not present`);
      continue;
    }
    const incomplete = incompleteBinary(kind, file);
    if (incomplete !== null) {
      tried.push(`  ${kind} ${file}: ${incomplete}`);
      continue;
    }
    let exports;
    try {
      exports = require(file);
    } catch (error) {
      cause = error;
      tried.push(`  ${kind} ${file}: ${firstLine(error, file)}`);
      continue;
    }
    const wrong = knownAnswer ? knownAnswerProblem(exports) : null;
    if (wrong === null) return { exports, file };
    tried.push(`  ${kind} ${file}: loaded, but ${wrong}`);
  }
  const target = describeTarget(process.platform, process.arch, linuxLibc());
  const error = new Error(
    `${packageName}: no native binary for ${target} could be loaded.\n` +
    `Tried:\n${tried.join('\n')}\n` +
    (process.platform === 'win32'
      // The Windows binaries are made on Linux with Zig's clang; the sources build with POSIX tools.
      ? 'The package carries prebuilds/win32-x64 and prebuilds/win32-arm64; reinstall it (a build from ' +
        'source on Windows is not supported).'
      : 'Build it from source with npm\'s node-gyp (needs a C++20 compiler such as g++ 10+ or ' +
        'clang 14+, make and Python 3) with:\n' +
        `  ${buildCommand(root)}`),
    cause ? { cause } : undefined);
  error.code = 'ERR_OSTREL_NO_BINARY';
  return { error };
}

module.exports = {
  binaryExtent, buildCommand, candidates, firstLine, incompleteBinary, knownAnswerProblem, linuxLibc, loadBinary, packageRoot,
};

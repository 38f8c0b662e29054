'use strict';

// Output files of the command-line tool, written so that a failed write destroys nothing.
//
// A regular file, new or existing (for a symbolic link: the file the link ends at), is written
// to a new temporary file beside it, `.<name>.<random>.tmp`, created exclusively, and renamed
// over it only once every byte was written, flushed to the disk and closed. A replaced file
// keeps its permission bits (and its owner and group where the process may set them). A
// character device or a fifo (/dev/null, a named pipe) is opened and written directly; a name
// for one of the process's own descriptors (/dev/stdout, /dev/fd/N) writes to that descriptor,
// so that a shell redirection (`> file`, `>> all.raw`, `| sox ...`) gets the bytes where it
// expects them. A descriptor of a regular file may still go back over what was written
// (writeAt), at positions counted from where the output began there: the shell's offset, or for
// `>>` the file's end (on Linux, where /proc tells the offset; elsewhere it is written as a pipe).
// On any failure only the temporary file is removed, never a file the tool did not create.
//
// fsync before the rename: without it a crash soon after can leave the name on a file whose data
// never reached the disk (XFS, btrfs, ext4 without its rename heuristic), which for an in-place
// conversion would lose the original too. It is also where a file system that reserves space
// late (NFS, some quotas) reports that the data did not fit.
//
// Limits: a replaced file is a new inode, so its other hard links keep the old content, and its
// ACLs and extended attributes are not carried over; writing needs write permission on the
// directory of the file. A process killed while writing leaves its temporary file behind, unless
// its caller aborts the output on the way out (the command line does on SIGINT, SIGTERM, SIGHUP).

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

// `code` is the system error code (ENOSPC, EFBIG, ...) or the one that best names the refusal.
class OutputFileError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'OutputFileError';
    this.code = code;
  }
}

// "ENOSPC: no space left on device, write" becomes "no space left on device".
function describeSystemError(error) {
  return error.message.replace(/^[A-Z0-9_]+: /, '').replace(/, \w+(?: '.*')?$/, '');
}

const failure = (verb, target, error) =>
  new OutputFileError(error.code ?? 'EIO', `cannot ${verb} '${target}': ${describeSystemError(error)}`);

// Collisions among 48 random bits are not expected; the retries only cover leftovers.
const TEMPORARY_ATTEMPTS = 5;
// Room for the dot, the random part and the suffix inside the usual 255-byte name limit.
const NAME_BYTES_KEPT = 200;

// The descriptor that `target` names when it leads (through symbolic links) into this
// process's own descriptor folder, else -1. Linux names it /proc/<pid>/fd; the BSDs /dev/fd.
function ownDescriptor(target) {
  let current = path.resolve(target);
  for (let hops = 0; hops < 40; hops++) {
    let folder;
    try {
      folder = fs.realpathSync(path.dirname(current));
    } catch {
      return -1;
    }
    if (folder === `/proc/${process.pid}/fd` || folder === '/dev/fd') {
      const name = path.basename(current);
      return /^\d+$/.test(name) ? Number(name) : -1;
    }
    let link;
    try {
      link = fs.readlinkSync(current);
    } catch {
      return -1;
    }
    current = path.resolve(path.dirname(current), link);
  }
  return -1;
}

// Where the bytes for `target` go: `descriptor` (an open descriptor of this process), `device`
// (a character device or a fifo, opened by name) or `file` (a regular file, replaced through a
// temporary file, or created the same way). For `file`, `final` is the name the temporary file
// is renamed to and `keep` the mode and owner of the file it replaces, null for a new one.
function planOutput(target) {
  const fd = ownDescriptor(target);
  if (fd >= 0) return { kind: 'descriptor', fd };
  let stats;
  try {
    stats = fs.statSync(target);
  } catch (error) {
    if (error.code !== 'ENOENT') throw failure('create', target, error);
    return newFilePlan(target);
  }
  if (stats.isCharacterDevice() || stats.isFIFO()) return { kind: 'device' };
  if (stats.isDirectory()) throw new OutputFileError('EISDIR', `cannot create '${target}': is a directory`);
  if (!stats.isFile()) {
    throw new OutputFileError('EINVAL', `cannot create '${target}': not a regular file, a character device or a fifo`);
  }
  let final;
  try {
    final = fs.realpathSync(target);
  } catch (error) {
    throw failure('create', target, error);
  }
  return { kind: 'file', final, keep: { mode: stats.mode & 0o777, uid: stats.uid, gid: stats.gid } };
}

function newFilePlan(target) {
  if (target.endsWith('/')) throw new OutputFileError('EISDIR', `cannot create '${target}': is a directory`);
  let link = false;
  try {
    link = fs.lstatSync(target).isSymbolicLink();
  } catch {
    // Missing too: a new name, or a missing folder that creating the temporary file reports.
  }
  // As cp does: the file a dangling link names may be anywhere, or meant to stay absent.
  if (link) {
    throw new OutputFileError('ENOENT', `cannot create '${target}': it is a symbolic link to a missing file`);
  }
  return { kind: 'file', final: target, keep: null };
}

// A temporary file for `plan.final`, created exclusively in its folder, open for writing. A
// new file gets 0666 less the umask, as any new file; a replacement starts private and takes
// the old file's mode (fchmod is not subject to the umask) before any byte is written.
function createTemporary(target, plan) {
  const folder = path.dirname(plan.final);
  const name = Buffer.from(path.basename(plan.final)).subarray(0, NAME_BYTES_KEPT).toString();
  for (let attempt = 1; ; attempt++) {
    const temporary = path.join(folder, `.${name}.${crypto.randomBytes(6).toString('hex')}.tmp`);
    let fd;
    try {
      fd = fs.openSync(temporary, 'wx', plan.keep ? 0o600 : 0o666);
    } catch (error) {
      if (error.code === 'EEXIST' && attempt < TEMPORARY_ATTEMPTS) continue;
      throw failure('create', target, error);
    }
    const file = { target, final: plan.final, path: temporary, fd };
    try {
      if (plan.keep) keepModeAndOwner(fd, plan.keep);
    } catch (error) {
      discardTemporary(file);
      throw failure('create', target, error);
    }
    return file;
  }
}

function keepModeAndOwner(fd, keep) {
  const own = fs.fstatSync(fd);
  if (own.uid !== keep.uid || own.gid !== keep.gid) {
    try {
      fs.fchownSync(fd, keep.uid, keep.gid);
    } catch {
      // Only root may give a file away; the replacement then belongs to the user who wrote it.
    }
  }
  fs.fchmodSync(fd, keep.mode);
}

// Flushed to the disk, closed and renamed into place (why the fsync: see the top of the file).
function settleTemporary(file) {
  const fd = file.fd;
  try {
    fs.fsyncSync(fd);
  } catch (error) {
    throw failure('write', file.target, error);
  }
  file.fd = -1;
  try {
    fs.closeSync(fd);
    fs.renameSync(file.path, file.final);
  } catch (error) {
    throw failure('write', file.target, error);
  }
  file.path = null;
}

// Never throws: it runs on the way out of another failure, which is the one to report.
function discardTemporary(file) {
  if (file.fd >= 0) {
    try {
      fs.closeSync(file.fd);
    } catch {
      // Closed anyway, as close(2) promises even when it reports an error.
    }
    file.fd = -1;
  }
  if (file.path !== null) {
    try {
      fs.unlinkSync(file.path);
    } catch {
      // Already gone: nothing of ours is left to remove.
    }
    file.path = null;
  }
}

// Writes all of `bytes` to `fd`, continuing short writes. A non-blocking descriptor inherited
// from the caller (a pipe left so by the parent) is waited on rather than reported as EAGAIN.
function writeFully(fd, bytes) {
  for (let done = 0; done < bytes.length;) {
    try {
      done += fs.writeSync(fd, bytes, done, bytes.length - done);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 1);
    }
  }
}

// How to go back over the output written to descriptor `fd`: { fd, start, own }, where `start`
// is the file offset the output begins at and `fd` a descriptor whose positional writes land
// there (`own`: opened here, closed with the output). Null when `fd` is not a regular file, or
// its offset cannot be told (no /proc/self/fdinfo): the output is then written as to a pipe. An
// O_APPEND descriptor (`>>`) writes at the file's end, and Linux's pwrite on it appends too,
// so the file is opened again without the flag for the rewrite.
function rewindableDescriptor(fd) {
  let info;
  let stats;
  try {
    stats = fs.fstatSync(fd);
    if (!stats.isFile()) return null;
    info = fs.readFileSync(`/proc/self/fdinfo/${fd}`, 'latin1');
  } catch {
    return null;
  }
  const offset = info.match(/^pos:\s+(\d+)$/m);
  const flags = info.match(/^flags:\s+([0-7]+)$/m);
  if (offset === null || flags === null) return null;
  if ((parseInt(flags[1], 8) & fs.constants.O_APPEND) === 0) return { fd, start: Number(offset[1]), own: false };
  try {
    return { fd: fs.openSync(`/proc/self/fd/${fd}`, fs.constants.O_WRONLY), start: stats.size, own: true };
  } catch {
    return null;
  }
}

/**
 * An output being written: `OutputFile.open(target)`, then `write(bytes)` any number of times,
 * then `commit()` to put the output in place, or `abort()` to drop it. Every failure throws an
 * OutputFileError with a one-line message naming `target`; after one, call `abort()`, which
 * never throws and does nothing once the output was committed.
 */
class OutputFile {
  #target;
  #fd;
  #closeFd;
  #temporary;
  // { fd, start, own } where writeAt goes (rewindableDescriptor), null where it cannot.
  #rewind;

  constructor(target, fd, closeFd, temporary, rewind = temporary && { fd, start: 0, own: false }) {
    this.#target = target;
    this.#fd = fd;
    this.#closeFd = closeFd;
    this.#temporary = temporary;
    this.#rewind = rewind;
  }

  static open(target) {
    const plan = planOutput(target);
    if (plan.kind === 'descriptor') return new OutputFile(target, plan.fd, false, null, rewindableDescriptor(plan.fd));
    if (plan.kind === 'device') {
      // No O_CREAT: a name that stopped being a device in the meantime is not to be created.
      let fd;
      try {
        fd = fs.openSync(target, fs.constants.O_WRONLY);
      } catch (error) {
        throw failure('open', target, error);
      }
      return new OutputFile(target, fd, true, null);
    }
    const temporary = createTemporary(target, plan);
    return new OutputFile(target, temporary.fd, false, temporary);
  }

  /** The file the bytes go to until the commit: the temporary file, or null when written directly. */
  get temporaryPath() {
    return this.#temporary?.path ?? null;
  }

  /**
   * Whether writeAt() may go back to an earlier place: a file, or a descriptor of one, not a
   * device or a pipe.
   */
  get seekable() {
    return this.#rewind !== null;
  }

  /**
   * Writes `bytes` again at `position`, counted from the output's first byte, over what was
   * written there (seekable outputs only).
   */
  writeAt(bytes, position) {
    if (this.#fd < 0 || this.#rewind === null) throw new Error('OutputFile.writeAt on an output that cannot seek');
    const { fd, start } = this.#rewind;
    try {
      for (let done = 0; done < bytes.length;) {
        done += fs.writeSync(fd, bytes, done, bytes.length - done, start + position + done);
      }
    } catch (error) {
      throw failure('write', this.#target, error);
    }
  }

  // Never throws: a descriptor opened for writeAt holds nothing that its close could lose.
  #closeRewind() {
    if (this.#rewind?.own) {
      try {
        fs.closeSync(this.#rewind.fd);
      } catch {
        // Positional writes went to the file itself; nothing is buffered in the descriptor.
      }
    }
    this.#rewind = null;
  }

  write(bytes) {
    if (this.#fd < 0) throw new Error('OutputFile.write after commit or abort');
    try {
      writeFully(this.#fd, bytes);
    } catch (error) {
      throw failure('write', this.#target, error);
    }
  }

  commit() {
    if (this.#fd < 0) throw new Error('OutputFile.commit after commit or abort');
    const fd = this.#fd;
    this.#fd = -1;
    this.#closeRewind();
    if (this.#temporary) {
      settleTemporary(this.#temporary);
    } else if (this.#closeFd) {
      try {
        fs.closeSync(fd);
      } catch (error) {
        throw failure('write', this.#target, error);
      }
    }
  }

  abort() {
    this.#closeRewind();
    if (this.#temporary) {
      discardTemporary(this.#temporary);
    } else if (this.#closeFd && this.#fd >= 0) {
      try {
        fs.closeSync(this.#fd);
      } catch {
        // As in discardTemporary: the descriptor is gone either way.
      }
    }
    this.#fd = -1;
  }
}

module.exports = { OutputFile, OutputFileError, describeSystemError };

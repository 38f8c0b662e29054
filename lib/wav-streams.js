'use strict';

// WAV over Node streams, for inputs and outputs of any length in bounded memory: a reader that
// takes the bytes of a file (stdin, a socket, a file stream) and gives its samples, an encoder that
// puts a header in front of samples for a pipe, and a file writer that fills in the sizes at the end.

const fs = require('node:fs');
const { Transform, Writable } = require('node:stream');
const { WavParser } = require('./wav-parser.js');
const { badArgument, checkFormat, checkChunks, frameBytesOf, wavHeader } = require('./wav-format.js');

/**
 * A Transform from the bytes of a WAV file to its samples: whole frames, little-endian as in the
 * file. Emits 'header' ({ format, container, frameBytes, declaredDataBytes, dataOffset }) once, before
 * the first samples; 'warning' ({ code, message, ... }) for a data chunk cut short, ending in a
 * partial frame or followed by samples past its size; 'error' with a WavError for a file it cannot
 * read. The data ends where the data chunk's size says, or with the input when the size is unknown
 * (0xFFFFFFFF) or says too little (what follows it is not a chunk); the rest is read and dropped,
 * so that the source runs to its end.
 */
class WavReader extends Transform {
  #parser = new WavParser();
  #warned = 0;

  constructor(options = {}) {
    super({ ...options, readableObjectMode: false, writableObjectMode: false });
  }

  /** The header once the samples start, null before. */
  get header() { return this.#parser.header; }

  /** The warnings so far. */
  get warnings() { return this.#parser.warnings; }

  /**
   * The LIST/INFO and bext chunks read so far ({ id, bytes }): those before the data once 'header'
   * is emitted, those after it too once the reader has ended.
   */
  get chunks() { return this.#parser.chunks; }

  /** The ids of the other chunks read so far that are not the layout's own. */
  get otherChunks() { return this.#parser.otherChunks; }

  _transform(chunk, encoding, callback) {
    const hadHeader = this.#parser.header !== null;
    let pieces;
    try {
      pieces = this.#parser.push(chunk);
    } catch (error) {
      callback(error);
      return;
    }
    if (!hadHeader && this.#parser.header !== null) this.emit('header', this.#parser.header);
    this.#emitWarnings();
    for (const piece of pieces) this.push(piece);
    callback();
  }

  _flush(callback) {
    try {
      this.#parser.end();
    } catch (error) {
      callback(error);
      return;
    }
    this.#emitWarnings();
    callback();
  }

  #emitWarnings() {
    const { warnings } = this.#parser;
    while (this.#warned < warnings.length) this.emit('warning', warnings[this.#warned++]);
  }
}

// Samples written to a WAV must end on a frame; a writer that got a partial one fails at its end.
class FrameCounter {
  constructor(format) {
    this.frameBytes = frameBytesOf(format);
    this.bytes = 0;
  }

  add(chunk) { this.bytes += chunk.length; }

  check() {
    const partial = this.bytes % this.frameBytes;
    return partial === 0 ? null
      : badArgument(`the samples end in a partial frame: ${this.bytes} bytes, not a whole number of ${this.frameBytes}-byte frames`);
  }
}

function bytesOf(chunk) {
  if (Buffer.isBuffer(chunk)) return chunk;
  if (ArrayBuffer.isView(chunk)) return Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  throw badArgument('samples must be written as Buffers or typed arrays');
}

/**
 * A Transform from samples (little-endian bytes of `format`, whole frames in all) to a WAV file
 * for an output that cannot be rewound, such as a pipe: the header comes first with its sizes
 * unknown (0xFFFFFFFF in the RIFF size, the data size and the fact chunk's frame count, which
 * readers take as "up to the end"), then the samples as they are written. Always RIFF, never RF64:
 * a reader that honours the unknown size reads past 4 GiB. `options.chunks` ({ id, bytes }) go in
 * the header, before the data.
 */
class WavEncoder extends Transform {
  #header;
  #frames;

  constructor(format, { chunks, ...options } = {}) {
    super({ ...options, readableObjectMode: false, writableObjectMode: false });
    const checked = checkFormat(format);
    this.#header = wavHeader(checked, null, { chunks: checkChunks(chunks) });
    this.#frames = new FrameCounter(checked);
  }

  _transform(chunk, encoding, callback) {
    let bytes;
    try {
      bytes = bytesOf(chunk);
    } catch (error) {
      callback(error);
      return;
    }
    this.#sendHeader();
    this.#frames.add(bytes);
    callback(null, bytes);
  }

  _flush(callback) {
    this.#sendHeader();
    callback(this.#frames.check());
  }

  #sendHeader() {
    if (this.#header === null) return;
    this.push(this.#header);
    this.#header = null;
  }
}

const writeAt = (fd, bytes, position) => new Promise((resolve, reject) => {
  fs.write(fd, bytes, 0, bytes.length, position, (error, written) => (error ? reject(error) : resolve(written)));
});

// Writes all of `bytes`, looping over short writes. `position` null writes at the file's offset.
async function writeAll(fd, bytes, position) {
  for (let done = 0; done < bytes.length;) {
    done += await writeAt(fd, bytes.subarray(done), position === null ? null : position + done);
  }
}

/**
 * A Writable that writes samples (little-endian bytes of `format`, whole frames in all) to a new
 * WAV file at `path`, created or truncated. On a regular file, the header first gets unknown sizes
 * (0xFFFFFFFF, so that a file cut off by a crash still reads to its end) and room for RF64 sizes
 * (a 28-byte JUNK chunk); when the writer ends, the header is written again with the real sizes:
 * RIFF up to 4 GiB, RF64 beyond, in the same number of bytes. A path that is not a regular file
 * (a FIFO, /dev/stdout on a pipe) cannot be rewound: it gets the header of WavEncoder.
 * `options.chunks` ({ id, bytes }) are copied before the data.
 * 'finish' comes once the file is complete; 'close' once it is closed. On an error the file is left
 * as far as it was written.
 */
class WavFileWriter extends Writable {
  #path;
  #format;
  #fd = null;
  #seekable = false;
  #position = 0;
  #frames;
  #chunks;

  constructor(path, format, { chunks, ...options } = {}) {
    super({ ...options, objectMode: false, decodeStrings: true });
    this.#path = path;
    this.#format = checkFormat(format);
    this.#chunks = checkChunks(chunks);
    this.#frames = new FrameCounter(this.#format);
  }

  /** Whether the sizes get filled in at the end (known once the file is open). */
  get seekable() { return this.#seekable; }

  _construct(callback) {
    (async () => {
      this.#fd = await new Promise((resolve, reject) => {
        fs.open(this.#path, 'w', (error, fd) => (error ? reject(error) : resolve(fd)));
      });
      const stats = await new Promise((resolve, reject) => {
        fs.fstat(this.#fd, (error, result) => (error ? reject(error) : resolve(result)));
      });
      this.#seekable = stats.isFile();
      await this.#write(wavHeader(this.#format, null, { reserve: this.#seekable, chunks: this.#chunks }));
    })().then(() => callback(), callback);
  }

  _write(chunk, encoding, callback) {
    let bytes;
    try {
      bytes = bytesOf(chunk);
    } catch (error) {
      callback(error);
      return;
    }
    this.#frames.add(bytes);
    this.#write(bytes).then(() => callback(), callback);
  }

  _final(callback) {
    const partial = this.#frames.check();
    if (partial) {
      callback(partial);
      return;
    }
    if (!this.#seekable) {
      callback();
      return;
    }
    (async () => {
      const dataBytes = this.#frames.bytes;
      if (dataBytes % 2 === 1) await this.#write(Buffer.alloc(1));
      await writeAll(this.#fd, wavHeader(this.#format, dataBytes, { reserve: true, chunks: this.#chunks }), 0);
    })().then(() => callback(), callback);
  }

  _destroy(error, callback) {
    if (this.#fd === null) {
      callback(error);
      return;
    }
    fs.close(this.#fd, (closeError) => callback(error ?? closeError));
    this.#fd = null;
  }

  async #write(bytes) {
    await writeAll(this.#fd, bytes, this.#seekable ? this.#position : null);
    this.#position += bytes.length;
  }
}

module.exports = { WavReader, WavEncoder, WavFileWriter };

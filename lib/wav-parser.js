'use strict';

// A WAV reader fed with bytes in pieces of any size: the whole-buffer reader gives it one piece,
// the stream reader each piece as it comes, so both accept, refuse and cut the same files the same
// way. Besides the metadata it keeps (below), it holds at most a few hundred bytes (a chunk header,
// the part of a fmt or ds64 chunk that it reads, less than one frame of samples); chunks it does
// not need are counted past, never held, and no size field makes it allocate anything: a kept
// chunk is held as its bytes arrive.
//
// Rules: the RIFF size is not trusted; fmt must come before data, as WAVE files define it; unknown
// chunks are skipped, an odd-sized chunk is followed by a padding byte; a data chunk ends where its
// size says (0xFFFFFFFF, or all ones in ds64: at the end of the input) or at the end of the input,
// whichever comes first, with a warning when it was cut short; samples are given as whole frames.
//
// Metadata: LIST chunks of type INFO and bext chunks, before or after the data, are kept whole
// (`chunks`, up to KEPT_BYTES in all); the ids of the chunks that are neither those nor the
// layout's own (fmt, data, ds64, fact, JUNK, PAD) are named in `otherChunks`, their bodies counted
// past. After the data nothing is an error: the chunks are read while they hold together, and
// reading stops, quietly, at the first bytes that are not a chunk or at a chunk cut short (a kept
// one cut short gets a warning).
//
// A size that says too little: a recorder killed before it wrote its sizes leaves a data chunk of
// 0 bytes (or of what it had when it last wrote them) with the samples after it. So the 8 bytes
// after the declared end (and its padding byte) are looked at: when they start a chunk, a
// four-character id of printable ASCII, they are one and are ignored; when they do not, the
// samples go on to the end of the input, with a warning. The id alone decides, not the size: a
// stream cannot tell whether a size fits without holding the whole chunk, and a chunk cut off
// after the data is still a chunk. A writer that left out the data's padding byte is allowed
// for by looking for the id one byte early too. Fewer than 8 bytes after the data are ignored,
// as they cannot hold a chunk header and are too few to be worth a warning.

const {
  invalid, unsupported, chunkName, isChunkId, readFmt, frameBytesOf, FMT_READ_BYTES, UNKNOWN_SIZE, DS64_BODY_BYTES, LAYOUT_CHUNK_IDS,
} = require('./wav-format.js');

const MAGICS = ['RIFF', 'RF64', 'BW64', 'RIFX'];
// A ds64 table names the 64-bit sizes of chunks other than data; few files have any. Entries past
// this many are skipped, which only matters for a non-data chunk of more than 4 GiB.
const DS64_TABLE_ENTRIES = 16;
const DS64_READ_BYTES = DS64_BODY_BYTES + 12 * DS64_TABLE_ENTRIES;
const U64_UNKNOWN = 0xffffffffffffffffn;
// Metadata is held until the caller takes it: this much in all, a chunk that would pass it is
// left out with a warning. Tags and a broadcast description are a few KiB.
const KEPT_BYTES = 16 << 20;
// otherChunks names this many ids at most, so that a file of countless tiny chunks cannot grow it.
const OTHER_CHUNK_IDS = 64;

const HEAD = 0;        // collecting the 12 bytes of 'RIFF' <size> 'WAVE'
const CHUNK_HEAD = 1;  // collecting the 8 bytes of a chunk header
const BODY = 2;        // collecting the part of a chunk body that is read (fmt, ds64)
const SKIP = 3;        // counting past the rest of a chunk and its padding byte
const DATA = 4;        // giving the samples of the data chunk
const TAIL = 5;        // collecting the bytes after the declared data: a chunk header, or more samples
const AFTER = 6;       // past the last chunk that could be read: everything is ignored
const KEEP = 7;        // collecting the body of a kept chunk (LIST of INFO, bext)

class WavParser {
  #phase = HEAD;
  #pending = Buffer.alloc(12);
  #have = 0;
  #need = 12;
  #offset = 0;
  #container = null;
  #firstChunk = true;
  #ds64 = null;
  #format = null;
  #chunk = null;
  #previous = null;
  #padByte = null;
  #skip = 0;
  #pad = 0;
  #header = null;
  #frameBytes = 0;
  #dataRemaining = 0;
  #dataSeen = 0;
  // The data size as the file gives it, for messages: a ds64 size is a BigInt, exact past 2^53.
  #declaredExact = null;
  #samplesPastSize = false;
  #carry = null;
  #carryLength = 0;
  #warnings = [];
  #failure = null;
  #ended = false;
  #afterData = false;
  #chunks = [];
  #keptBytes = 0;
  #keeping = null;
  #otherChunks = [];

  /**
   * Once the data chunk starts: { format, container, frameBytes, declaredDataBytes, dataOffset };
   * null before. `declaredDataBytes` is null when the header leaves the size to the end of the input.
   */
  get header() { return this.#header; }

  /** Warnings so far: { code, message, ... } records, newest last. */
  get warnings() { return this.#warnings; }

  /** Bytes of the data chunk seen so far, a partial frame included. */
  get dataChunkBytes() { return this.#dataSeen; }

  /**
   * The LIST chunks of type INFO and the bext chunks read so far, in their order:
   * { id, bytes, afterData }, `bytes` the body (no header, no padding byte), a view of the pushed
   * bytes where the chunk lay in one piece, else a copy; `afterData` tells where it lay. Those
   * before the data are all here once `header` is set.
   */
  get chunks() { return this.#chunks; }

  /** The ids of the other chunks read so far that are not the layout's own, each once, in order. */
  get otherChunks() { return this.#otherChunks; }

  /**
   * Reads the next piece of the input; gives the whole frames of samples it completes, as views of
   * `bytes` where they lie in it (a frame split across pieces comes as a copy). Throws a WavError at
   * the first byte that shows the input is not a WAV file that can be read, and again on every
   * later call.
   */
  push(bytes) {
    if (this.#failure) throw this.#failure;
    if (this.#ended) throw new Error('WavParser.push called after end');
    const input = Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const out = [];
    try {
      let at = 0;
      while (at < input.length) at = this.#step(input, at, out);
    } catch (error) {
      this.#failure = error;
      throw error;
    }
    return out;
  }

  /**
   * Ends the input: throws a WavError if the header never completed, else gives
   * { header, warnings, dataChunkBytes, chunks, otherChunks } (a data chunk cut short is a
   * warning, not an error).
   */
  end() {
    if (this.#failure) throw this.#failure;
    if (!this.#ended) {
      this.#ended = true;
      try {
        this.#finish();
      } catch (error) {
        this.#failure = error;
        throw error;
      }
    }
    return {
      header: this.#header, warnings: this.#warnings, dataChunkBytes: this.#dataSeen, chunks: this.#chunks, otherChunks: this.#otherChunks,
    };
  }

  // Consumes bytes from `input` at `at` for the current phase; returns the new position.
  #step(input, at, out) {
    switch (this.#phase) {
      case HEAD: case CHUNK_HEAD: case BODY: {
        const taken = Math.min(this.#need - this.#have, input.length - at);
        input.copy(this.#pending, this.#have, at, at + taken);
        this.#have += taken;
        this.#offset += taken;
        if (this.#phase === HEAD && this.#have >= 4 && this.#have - taken < 4) this.#checkMagic();
        if (this.#have === this.#need) this.#complete();
        return at + taken;
      }
      case SKIP: {
        if (this.#skip === 0 && this.#pad === 0) {
          this.#expect(CHUNK_HEAD, 8);
          return at;
        }
        const left = this.#skip > 0 ? this.#skip : this.#pad;
        const taken = Math.min(left, input.length - at);
        if (this.#skip === 0 && taken > 0) this.#padByte = input[at];
        if (this.#skip > 0) this.#skip -= taken; else this.#pad -= taken;
        this.#offset += taken;
        return at + taken;
      }
      case DATA: {
        const taken = Math.min(this.#dataRemaining, input.length - at);
        this.#takeData(input, at, at + taken, out);
        this.#dataSeen += taken;
        this.#dataRemaining -= taken;
        this.#offset += taken;
        if (this.#dataRemaining === 0) this.#endDeclaredData();
        return at + taken;
      }
      case TAIL: {
        const taken = Math.min(this.#need - this.#have, input.length - at);
        input.copy(this.#pending, this.#have, at, at + taken);
        this.#have += taken;
        this.#offset += taken;
        if (this.#have === this.#need) this.#readTail(out);
        return at + taken;
      }
      case KEEP: {
        const keeping = this.#keeping;
        const taken = Math.min(keeping.size - keeping.have, input.length - at);
        const piece = input.subarray(at, at + taken);
        keeping.parts.push(taken === keeping.size ? piece : Buffer.from(piece));
        keeping.have += taken;
        this.#offset += taken;
        if (keeping.id === 'LIST' && keeping.have >= 4 && keeping.have - taken < 4 && !this.#isInfo(keeping.parts)) {
          this.#keeping = null;
          this.#keptBytes -= keeping.size;
          this.#nameOther('LIST');
          this.#skipRest(keeping.size - keeping.have);
        } else if (keeping.have === keeping.size) {
          this.#keeping = null;
          const bytes = keeping.parts.length === 1 ? keeping.parts[0] : Buffer.concat(keeping.parts);
          this.#chunks.push({ id: keeping.id, bytes, afterData: this.#afterData });
          this.#skipRest(0);
        }
        return at + taken;
      }
      default:
        this.#offset += input.length - at;
        return input.length;
    }
  }

  #expect(phase, bytes) {
    this.#phase = phase;
    this.#need = bytes;
    this.#have = 0;
    if (this.#pending.length < bytes) this.#pending = Buffer.alloc(bytes);
  }

  #checkMagic() {
    const magic = this.#pending.toString('latin1', 0, 4);
    if (magic === 'RIFX') throw unsupported('unsupported WAV format: big-endian RIFX');
    if (!MAGICS.includes(magic)) throw invalid('not a RIFF file');
    this.#container = magic === 'RIFF' ? 'RIFF' : 'RF64';
  }

  #complete() {
    const pending = this.#pending;
    if (this.#phase === HEAD) {
      if (pending.toString('latin1', 8, 12) !== 'WAVE') {
        throw invalid(`${pending.toString('latin1', 0, 4)} file of form ${chunkName(pending, 8)}, not a WAVE file`);
      }
      this.#expect(CHUNK_HEAD, 8);
    } else if (this.#phase === CHUNK_HEAD) {
      if (this.#afterData && !isChunkId(pending)) this.#phase = AFTER;
      else this.#startChunk(pending.toString('latin1', 0, 4), pending.readUInt32LE(4));
    } else {
      const body = pending.subarray(0, this.#need);
      if (this.#chunk.id === 'fmt ') {
        this.#format = readFmt(body, this.#chunk.size);
      } else {
        this.#ds64 = readDs64(body, this.#chunk.size);
      }
      this.#skipRest(this.#chunk.size - this.#need);
    }
  }

  #startChunk(id, sizeField) {
    const first = this.#firstChunk;
    this.#firstChunk = false;
    if (first && this.#container === 'RF64' && id !== 'ds64') {
      throw invalid(`RF64 file whose first chunk is ${chunkName(this.#pending)}, not 'ds64'`);
    }
    this.#previous = { chunk: this.#chunk, padByte: this.#padByte };
    this.#padByte = null;
    let exact = sizeField;
    if (sizeField === UNKNOWN_SIZE && this.#ds64) {
      // RF64 leaves 0xFFFFFFFF in the chunk and gives the real size in ds64.
      exact = id === 'data' ? this.#ds64.dataSize : (this.#ds64.table.get(id) ?? sizeField);
    } else if (sizeField === UNKNOWN_SIZE && id === 'data') {
      exact = null;
    }
    const size = exact === null ? null : Number(exact);
    this.#chunk = { id, size, start: this.#offset - 8 };

    if (this.#afterData && LAYOUT_CHUNK_IDS.has(id)) {
      // A second data chunk of unknown size runs to the end of the input.
      if (size === null) this.#phase = AFTER;
      else this.#skipRest(size);
    } else if (id === 'data') {
      if (this.#format === null) throw invalid('data chunk comes before the fmt chunk');
      this.#frameBytes = frameBytesOf(this.#format);
      this.#carry = Buffer.alloc(this.#frameBytes);
      this.#header = {
        format: this.#format,
        container: this.#container,
        frameBytes: this.#frameBytes,
        declaredDataBytes: size,
        dataOffset: this.#offset,
      };
      this.#declaredExact = exact;
      this.#phase = DATA;
      this.#dataRemaining = size ?? Infinity;
      if (this.#dataRemaining === 0) this.#endDeclaredData();
    } else if (id === 'fmt ' && this.#format === null) {
      this.#expect(BODY, Math.min(size, FMT_READ_BYTES));
      if (this.#need === 0) this.#complete();
    } else if (id === 'ds64' && first && this.#container === 'RF64') {
      this.#expect(BODY, Math.min(size, DS64_READ_BYTES));
      if (this.#need === 0) this.#complete();
    } else if (id === 'LIST' || id === 'bext') {
      this.#keep(id, size);
    } else {
      if (!LAYOUT_CHUNK_IDS.has(id)) this.#nameOther(id);
      this.#skipRest(size);
    }
  }

  #keep(id, size) {
    if (id === 'LIST' && size < 4) {
      // Too short to give a type: not an INFO list.
      this.#nameOther(id);
      this.#skipRest(size);
    } else if (size === 0) {
      this.#chunks.push({ id, bytes: Buffer.alloc(0), afterData: this.#afterData });
      this.#skipRest(0);
    } else if (this.#keptBytes + size > KEPT_BYTES) {
      this.#warnings.push({
        code: 'WAV_CHUNK_LEFT_OUT',
        message: `the '${id}' chunk (${size} bytes) is left out: the metadata kept of a file is at most ${KEPT_BYTES} bytes`,
        id,
      });
      this.#skipRest(size);
    } else {
      this.#keptBytes += size;
      this.#keeping = { id, size, have: 0, parts: [] };
      this.#phase = KEEP;
    }
  }

  // Whether the first four bytes of a LIST body, in `parts`, give its type as INFO.
  #isInfo(parts) {
    const head = parts.length === 1 ? parts[0] : Buffer.concat(parts);
    return head.toString('latin1', 0, 4) === 'INFO';
  }

  #nameOther(id) {
    if (this.#otherChunks.length < OTHER_CHUNK_IDS && !this.#otherChunks.includes(id)) this.#otherChunks.push(id);
  }

  #skipRest(bytes) {
    this.#phase = SKIP;
    this.#skip = bytes;
    this.#pad = this.#chunk.size % 2;
  }

  #takeData(input, start, end, out) {
    const frameBytes = this.#frameBytes;
    let at = start;
    if (this.#carryLength > 0) {
      const taken = Math.min(frameBytes - this.#carryLength, end - at);
      input.copy(this.#carry, this.#carryLength, at, at + taken);
      this.#carryLength += taken;
      at += taken;
      if (this.#carryLength < frameBytes) return;
      out.push(Buffer.from(this.#carry));
      this.#carryLength = 0;
    }
    const whole = end - at - ((end - at) % frameBytes);
    if (whole > 0) out.push(input.subarray(at, at + whole));
    at += whole;
    input.copy(this.#carry, 0, at, end);
    this.#carryLength = end - at;
  }

  // The declared bytes are in: what follows decides whether the samples end here.
  #endDeclaredData() {
    this.#expect(TAIL, 8 + (BigInt(this.#declaredExact) % 2n === 1n ? 1 : 0));
  }

  #readTail(out) {
    const tail = this.#pending.subarray(0, this.#need);
    const odd = tail.length === 9;
    const headerAt = isChunkId(tail, odd ? 1 : 0) ? (odd ? 1 : 0) : (odd && isChunkId(tail, 0) ? 0 : -1);
    if (headerAt >= 0) {
      this.#endData();
      this.#afterData = true;
      // A header without the padding byte before it leaves one byte of its body in the tail.
      const rest = Buffer.from(tail.subarray(headerAt + 8));
      this.#offset -= rest.length;
      this.#phase = CHUNK_HEAD;
      this.#startChunk(tail.toString('latin1', headerAt, headerAt + 4), tail.readUInt32LE(headerAt + 4));
      for (let at = 0; at < rest.length;) at = this.#step(rest, at, out);
      return;
    }
    // More samples: the tail goes out as a copy, as #pending is not theirs to keep.
    this.#samplesPastSize = true;
    this.#takeData(Buffer.from(tail), 0, tail.length, out);
    this.#dataSeen += tail.length;
    this.#phase = DATA;
    this.#dataRemaining = Infinity;
  }

  #endData() {
    this.#phase = AFTER;
    if (this.#carryLength > 0) this.#warnPartialFrame();
  }

  #warnPartialFrame() {
    const bytes = this.#carryLength;
    this.#warnings.push({
      code: 'WAV_PARTIAL_FRAME',
      message: `data chunk ends in a partial frame: ${bytes} of ${this.#frameBytes} bytes, left out`,
      bytes,
    });
  }

  #finish() {
    switch (this.#phase) {
      case HEAD:
        if (this.#offset === 0) throw invalid('the input is empty');
        if (this.#offset < 4 && !MAGICS.some((magic) => magic.startsWith(this.#pending.toString('latin1', 0, this.#offset)))) {
          throw invalid('not a RIFF file');
        }
        throw invalid(`truncated WAV header (${this.#offset} bytes)`);
      case KEEP:
        if (!this.#afterData) throw this.#cutChunk();
        this.#warnings.push({
          code: 'WAV_CHUNK_LEFT_OUT',
          message: `the '${this.#keeping.id}' chunk after the data is cut short (${this.#keeping.have} of ${this.#keeping.size} bytes) and left out`,
          id: this.#keeping.id,
        });
        this.#keeping = null;
        break;
      case BODY:
        throw this.#cutChunk();
      case SKIP:
        if (this.#afterData) break;
        if (this.#skip > 0) throw this.#cutChunk();
        // A padding byte missing at the very end is no loss.
        // falls through
      case CHUNK_HEAD:
        if (this.#afterData) break;
        if (this.#phase === CHUNK_HEAD && this.#have > 0) throw invalid('truncated WAV header');
        throw invalid(`WAV file has no ${this.#format === null ? 'fmt' : 'data'} chunk`);
      case TAIL:
        this.#endData();
        break;
      case DATA: {
        const declared = this.#header.declaredDataBytes;
        if (this.#samplesPastSize) {
          this.#warnings.push({
            code: 'WAV_DATA_SIZE_TOO_SMALL',
            message: `data chunk claims ${declared} bytes, but ${this.#dataSeen - declared} more follow it and are not a chunk; reading all ${this.#dataSeen}`,
            declaredBytes: declared,
            availableBytes: this.#dataSeen,
          });
          if (this.#carryLength > 0) this.#warnPartialFrame();
        } else if (declared !== null) {
          this.#warnings.push({
            code: 'WAV_TRUNCATED',
            message: `data chunk claims ${this.#declaredExact} bytes and the input holds ${this.#dataSeen}`,
            declaredBytes: declared,
            availableBytes: this.#dataSeen,
          });
        } else if (this.#carryLength > 0) {
          this.#warnPartialFrame();
        }
        this.#phase = AFTER;
        break;
      }
      default:
        break;
    }
  }

  #cutChunk() {
    const { id, start } = this.#chunk;
    const idBytes = Buffer.from(id, 'latin1');
    const { chunk: previous, padByte } = this.#previous ?? {};
    // A padding byte is 0; one that reads as the first letter of an id was the next chunk's.
    if (padByte && !isChunkId(idBytes) && isChunkId(Buffer.concat([Buffer.of(padByte), idBytes.subarray(0, 3)]))) {
      const name = Buffer.concat([Buffer.of(padByte), idBytes.subarray(0, 3)]).toString('latin1');
      return invalid(`the odd-sized ${chunkName(Buffer.from(previous.id, 'latin1'))} chunk (${previous.size} bytes) lacks its padding byte: ` +
        `the next chunk, '${name}', starts one byte early, at byte ${start - 1}`);
    }
    if (!isChunkId(idBytes)) {
      return invalid(`no chunk at byte ${start}: ${chunkName(idBytes)} is not a chunk id (four printable ASCII characters), ` +
        'and the size after it runs past the end of the file');
    }
    return invalid(`truncated WAV header: the ${chunkName(idBytes)} chunk runs past the end of the file`);
  }
}

// The sizes of an RF64 file: data size (a BigInt, null when left unknown) and the table of other
// chunks' (Numbers: they are only counted past).
function readDs64(body, size) {
  if (size < DS64_BODY_BYTES) throw invalid(`ds64 chunk too short (${size} bytes, at least ${DS64_BODY_BYTES} needed)`);
  const dataSize = body.readBigUInt64LE(8);
  const table = new Map();
  const entries = Math.min(body.readUInt32LE(24), Math.floor((body.length - DS64_BODY_BYTES) / 12));
  for (let i = 0; i < entries; i++) {
    const at = DS64_BODY_BYTES + 12 * i;
    const id = body.toString('latin1', at, at + 4);
    if (!table.has(id)) table.set(id, Number(body.readBigUInt64LE(at + 4)));
  }
  return { dataSize: dataSize === U64_UNKNOWN ? null : dataSize, table };
}

module.exports = { WavParser };

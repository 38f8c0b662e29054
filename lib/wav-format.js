'use strict';

// The sample formats a WAV file may hold here, the fmt chunk that describes them, and the header
// that a writer puts in front of the samples. Shared by the whole-buffer functions, the streaming
// reader and the writers, so that all of them accept and refuse the same files with the same texts.

const FORMAT_PCM = 0x0001;
const FORMAT_IEEE_FLOAT = 0x0003;
const FORMAT_EXTENSIBLE = 0xfffe;

// An extensible subformat GUID is the format tag in its first two bytes followed by these 14 bytes.
const GUID_TAIL = Buffer.from([0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71]);

const FORMAT_NAMES = new Map([
  [0x0002, 'Microsoft ADPCM'],
  [0x0006, 'A-law'],
  [0x0007, 'mu-law'],
  [0x0011, 'IMA ADPCM'],
  [0x0050, 'MPEG'],
  [0x0055, 'MPEG Layer 3'],
]);

/** Per encoding: bytes per sample, the fmt tag, and the bit width. */
const ENCODINGS = {
  u8: { bytes: 1, tag: FORMAT_PCM },
  i16: { bytes: 2, tag: FORMAT_PCM },
  i24: { bytes: 3, tag: FORMAT_PCM },
  i32: { bytes: 4, tag: FORMAT_PCM },
  f32: { bytes: 4, tag: FORMAT_IEEE_FLOAT },
  f64: { bytes: 8, tag: FORMAT_IEEE_FLOAT },
};
const ENCODING_NAMES = Object.keys(ENCODINGS);

const MAX_SAMPLE_RATE = 768000;
const MAX_CHANNELS = 255;
const U32_MAX = 0xffffffff;

// What a chunk size field, a fact count or a ds64 size holds when the writer did not know it.
const UNKNOWN_SIZE = U32_MAX;

// A streaming file writer keeps this much room after 'WAVE' (as a JUNK chunk) so that it can turn
// the file into RF64 at the end without moving the samples: a ds64 chunk body of riff size, data
// size and frame count (three 64-bit numbers) and an empty table (a 32-bit count).
const DS64_BODY_BYTES = 28;

// `code` tells a file that cannot be read here (WAV_UNSUPPORTED) from a broken one (WAV_INVALID);
// WAV_INVALID_ARGUMENT is a call that passed something no WAV can be made of.
class WavError extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'WavError';
    this.code = code;
  }
}

const invalid = (message) => new WavError('WAV_INVALID', message);
const unsupported = (message) => new WavError('WAV_UNSUPPORTED', message);
const badArgument = (message) => new WavError('WAV_INVALID_ARGUMENT', message);

/** Whether the 4 bytes at `offset` make a chunk id: four characters of printable ASCII. */
function isChunkId(bytes, offset = 0) {
  if (bytes.length < offset + 4) return false;
  for (let i = offset; i < offset + 4; i++) if (bytes[i] < 0x20 || bytes[i] > 0x7e) return false;
  return true;
}

function chunkName(bytes, offset = 0) {
  const id = bytes.subarray(offset, offset + 4);
  return isChunkId(id) ? `'${id.toString('latin1')}'` : `0x${id.toString('hex')}`;
}

function tagName(tag, bits) {
  if (tag === FORMAT_PCM) return `${bits}-bit PCM`;
  if (tag === FORMAT_IEEE_FLOAT) return `${bits}-bit float`;
  return FORMAT_NAMES.get(tag) ?? `format tag 0x${tag.toString(16).padStart(4, '0')}`;
}

/** "24-bit PCM (extensible)", "32-bit float", "8-bit PCM": the name of a format as messages give it. */
function describeFormat(format) {
  const { tag, bytes } = ENCODINGS[format.encoding];
  return tagName(tag, bytes * 8) + (format.extensible ? ' (extensible)' : '');
}

function encodingOf(tag, bits) {
  if (tag === FORMAT_PCM) return { 8: 'u8', 16: 'i16', 24: 'i24', 32: 'i32' }[bits] ?? null;
  if (tag === FORMAT_IEEE_FLOAT) return { 32: 'f32', 64: 'f64' }[bits] ?? null;
  return null;
}

// The bytes of a fmt chunk body that the reader looks at: the extensible part ends at 40.
const FMT_READ_BYTES = 40;

/**
 * The format of a fmt chunk body. `body` holds its first min(size, 40) bytes, `size` is the size
 * its chunk declares. Checks in the order a reader meets the fields; the first failure is thrown.
 */
function readFmt(body, size) {
  if (size < 16) throw invalid(`fmt chunk too short (${size} bytes, at least 16 needed)`);
  let tag = body.readUInt16LE(0);
  const channels = body.readUInt16LE(2);
  const sampleRate = body.readUInt32LE(4);
  const blockAlign = body.readUInt16LE(12);
  const bits = body.readUInt16LE(14);
  let extensible = null;
  if (tag === FORMAT_EXTENSIBLE) {
    if (size < 40) throw invalid(`extensible fmt chunk too short (${size} bytes, 40 needed)`);
    const extra = body.readUInt16LE(16);
    if (extra < 22) throw invalid(`extensible fmt chunk gives ${extra} bytes of extension; 22 needed`);
    const guid = body.subarray(24, 40);
    if (!guid.subarray(2).equals(GUID_TAIL)) {
      throw unsupported(`unsupported WAV format: extensible with subformat ${guid.toString('hex')}`);
    }
    tag = guid.readUInt16LE(0);
    extensible = { validBits: body.readUInt16LE(18), channelMask: body.readUInt32LE(20) };
  }

  const encoding = encodingOf(tag, bits);
  if (encoding === null) {
    throw unsupported(`unsupported WAV format: ${tagName(tag, bits)}${extensible ? ' (extensible)' : ''}; ` +
      'the formats read are 8-, 16-, 24- and 32-bit PCM and 32- and 64-bit float');
  }
  if (extensible && extensible.validBits > bits) {
    throw invalid(`extensible fmt chunk gives ${extensible.validBits} valid bits in a ${bits}-bit sample`);
  }
  if (channels === 0) throw invalid('fmt chunk gives 0 channels');
  if (channels > MAX_CHANNELS) throw unsupported(`fmt chunk gives ${channels} channels; at most ${MAX_CHANNELS} are supported`);
  if (blockAlign !== (channels * bits) / 8) {
    throw invalid(`fmt chunk gives a block align of ${blockAlign} bytes; ${channels} channels of ${bits} bits need ${(channels * bits) / 8}`);
  }
  if (sampleRate === 0) throw invalid('fmt chunk gives a sample rate of 0 Hz');
  if (sampleRate > MAX_SAMPLE_RATE) {
    throw unsupported(`sample rate ${sampleRate} Hz is above ${MAX_SAMPLE_RATE} Hz, the highest rate supported`);
  }
  return { encoding, sampleRate, channels, extensible };
}

const isWhole = (value, min, max) => Number.isInteger(value) && value >= min && value <= max;

/**
 * A writer's check of a format given by the caller; returns it in the reader's shape (an absent
 * `extensible` is null, an absent channel mask 0, absent valid bits the full sample width).
 */
function checkFormat(format) {
  if (format === null || typeof format !== 'object') throw badArgument('format must be an object');
  const { encoding, sampleRate, channels } = format;
  if (!Object.hasOwn(ENCODINGS, encoding)) {
    throw badArgument(`format.encoding must be one of ${ENCODING_NAMES.join(', ')}, not ${JSON.stringify(encoding) ?? 'undefined'}`);
  }
  if (!isWhole(sampleRate, 1, MAX_SAMPLE_RATE)) {
    throw badArgument(`format.sampleRate must be a whole number from 1 to ${MAX_SAMPLE_RATE}, not ${sampleRate}`);
  }
  if (!isWhole(channels, 1, MAX_CHANNELS)) {
    throw badArgument(`format.channels must be a whole number from 1 to ${MAX_CHANNELS}, not ${channels}`);
  }
  const bits = ENCODINGS[encoding].bytes * 8;
  let extensible = null;
  if (format.extensible !== undefined && format.extensible !== null) {
    const { validBits = bits, channelMask = 0 } = format.extensible;
    // 0 is kept as read: some writers leave the field empty.
    if (!isWhole(validBits, 0, bits)) {
      throw badArgument(`format.extensible.validBits must be a whole number from 0 to ${bits}, not ${validBits}`);
    }
    if (!isWhole(channelMask, 0, U32_MAX)) {
      throw badArgument(`format.extensible.channelMask must be a whole number from 0 to ${U32_MAX}, not ${channelMask}`);
    }
    extensible = { validBits, channelMask };
  }
  return { encoding, sampleRate, channels, extensible };
}

const frameBytesOf = (format) => format.channels * ENCODINGS[format.encoding].bytes;

// Chunks that make up the file's layout: a writer writes its own, and a reader never hands them on.
const LAYOUT_CHUNK_IDS = new Set(['fmt ', 'data', 'ds64', 'fact', 'JUNK', 'junk', 'PAD ', 'FLLR']);

// bext: the 64-bit TimeReference, the first sample's count since midnight, sits after the
// description (256), originator (32), its reference (32), date (10) and time (8).
const BEXT_TIME_REFERENCE_AT = 338;
const U64_MAX = 0xffffffffffffffffn;

/**
 * A writer's check of the chunks it is given to copy: [{ id, bytes }], each id four printable
 * ASCII characters and none of the layout's own. Returns them with their bytes as Buffers.
 */
function checkChunks(chunks) {
  if (chunks === undefined || chunks === null) return [];
  if (!Array.isArray(chunks)) throw badArgument('chunks must be an array of { id, bytes }');
  return chunks.map((chunk, index) => {
    const { id, bytes } = chunk ?? {};
    if (typeof id !== 'string' || id.length !== 4 || !isChunkId(Buffer.from(id, 'latin1'))) {
      throw badArgument(`chunks[${index}].id must be four printable ASCII characters, not ${JSON.stringify(id) ?? 'undefined'}`);
    }
    if (LAYOUT_CHUNK_IDS.has(id)) throw badArgument(`chunks[${index}].id '${id}' is a chunk the writer makes itself`);
    if (!ArrayBuffer.isView(bytes)) throw badArgument(`chunks[${index}].bytes must be a Buffer or a typed array`);
    if (bytes.byteLength > U32_MAX - 1) throw badArgument(`chunks[${index}].bytes holds ${bytes.byteLength} bytes; a chunk holds at most ${U32_MAX - 1}`);
    return { id, bytes: Buffer.isBuffer(bytes) ? bytes : Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength) };
  });
}

/** The bytes checked chunks take in a file: an 8-byte header each, the body, a padding byte after an odd one. */
const chunksLength = (chunks) => chunks.reduce((sum, { bytes }) => sum + 8 + bytes.length + (bytes.length % 2), 0);

/** Checked chunks as they go in a file, one Buffer. */
function chunkBytes(chunks) {
  const out = Buffer.alloc(chunksLength(chunks));
  let at = 0;
  for (const { id, bytes } of chunks) {
    out.write(id, at, 'latin1');
    out.writeUInt32LE(bytes.length, at + 4);
    bytes.copy(out, at + 8);
    at += 8 + bytes.length + (bytes.length % 2);
  }
  return out;
}

/**
 * Chunks moved from a file at `fromRate` to one at `toRate`: a bext chunk's TimeReference counts
 * samples, so it is scaled (to the nearest) to keep the same time of day; the rest are as given.
 */
function retimeChunks(chunks, fromRate, toRate) {
  return chunks.map((chunk) => {
    if (chunk.id !== 'bext' || chunk.bytes.length < BEXT_TIME_REFERENCE_AT + 8 || fromRate === toRate) return chunk;
    const bytes = Buffer.from(chunk.bytes);
    const samples = bytes.readBigUInt64LE(BEXT_TIME_REFERENCE_AT);
    const scaled = (samples * BigInt(toRate) * 2n + BigInt(fromRate)) / (2n * BigInt(fromRate));
    bytes.writeBigUInt64LE(scaled > U64_MAX ? U64_MAX : scaled, BEXT_TIME_REFERENCE_AT);
    return { ...chunk, bytes };
  });
}

const quoted = (id, listType) => (id === 'LIST' ? `'LIST' (${listType})` : `'${id}'`);
const listed = (names) => (names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`);

/**
 * The warning of a converter that copies LIST/INFO and bext chunks and leaves out the others a
 * reader named (`ids`, see WavParser's otherChunks).
 */
function droppedChunksWarning(ids) {
  const noun = ids.length === 1 ? 'chunk' : 'chunks';
  return {
    code: 'WAV_CHUNK_DROPPED',
    message: `dropped the ${listed(ids.map((id) => quoted(id, 'not INFO')))} ${noun}: only LIST/INFO and bext chunks are copied, ` +
      'as others may hold sample positions at the old rate',
    ids: [...ids],
  };
}

/**
 * The warning of a converter writing to an output that cannot be rewound (a pipe), where the
 * samples run to the end: LIST/INFO and bext `chunks` found after the input's data are left out.
 */
function droppedAfterDataWarning(chunks) {
  const ids = [...new Set(chunks.map(({ id }) => id))];
  return {
    code: 'WAV_CHUNK_DROPPED',
    message: `dropped the ${listed(ids.map((id) => quoted(id, 'INFO')))} ${ids.length === 1 ? 'chunk' : 'chunks'} after the data: ` +
      'the output cannot be rewound, so only the chunks before the samples are copied',
    ids,
  };
}

/**
 * The header of a WAV file holding `dataBytes` bytes of samples in `format` (already checked):
 * everything up to and including the data chunk's own header. With `dataBytes` null the sizes are
 * unknown and written as 0xFFFFFFFF, which readers take as "up to the end of the file".
 *
 * The header is RIFF while the file stays within the 4 GiB that its 32-bit size can give, and RF64
 * (its sizes in a ds64 chunk after 'WAVE') beyond. `reserve` keeps the room of a ds64 chunk in a
 * RIFF header as a JUNK chunk, so that the header of the same format has one length whatever the
 * size turns out to be; a file writer that learns the size only at the end relies on that.
 *
 * Integer PCM gets a plain 16-byte fmt chunk, float an 18-byte one (cbSize 0) and a fact chunk,
 * an extensible format the 40-byte WAVE_FORMAT_EXTENSIBLE chunk (and a fact chunk for float).
 * `chunks` (checked) follow them, before the data; `trailingBytes` counts chunks that the caller
 * writes after the data (and its padding byte), for the RIFF size.
 */
function wavHeader(format, dataBytes, { reserve = false, chunks = [], trailingBytes = 0 } = {}) {
  const { tag, bytes } = ENCODINGS[format.encoding];
  const float = tag === FORMAT_IEEE_FLOAT;
  const fmtSize = format.extensible ? 40 : float ? 18 : 16;
  const factBytes = float ? 12 : 0;
  const known = dataBytes !== null;
  const frameBytes = format.channels * bytes;
  const frames = known ? Math.floor(dataBytes / frameBytes) : null;
  const padding = known ? dataBytes % 2 : 0;
  const copied = chunksLength(chunks);
  const plainBytes = 12 + 8 + fmtSize + factBytes + copied + 8;
  const riffSizeIfPlain = known ? plainBytes + (reserve ? 8 + DS64_BODY_BYTES : 0) - 8 + dataBytes + padding + trailingBytes : null;
  const rf64 = known && riffSizeIfPlain > U32_MAX;
  const headerBytes = plainBytes + (rf64 || reserve ? 8 + DS64_BODY_BYTES : 0);

  const header = Buffer.alloc(headerBytes);
  let at = 0;
  const text = (value) => { at += header.write(value, at, 'latin1'); };
  const u16 = (value) => { at = header.writeUInt16LE(value, at); };
  const u32 = (value) => { at = header.writeUInt32LE(value, at); };
  const u64 = (value) => { at = header.writeBigUInt64LE(BigInt(value), at); };
  const u32OrUnknown = (value) => u32(value === null || value > U32_MAX ? UNKNOWN_SIZE : value);

  if (rf64) {
    const riffSize = headerBytes - 8 + dataBytes + padding + trailingBytes;
    text('RF64'); u32(UNKNOWN_SIZE); text('WAVE');
    text('ds64'); u32(DS64_BODY_BYTES); u64(riffSize); u64(dataBytes); u64(frames); u32(0);
  } else {
    text('RIFF'); u32OrUnknown(known ? headerBytes - 8 + dataBytes + padding + trailingBytes : null); text('WAVE');
    if (reserve) { text('JUNK'); u32(DS64_BODY_BYTES); at += DS64_BODY_BYTES; }
  }
  text('fmt '); u32(fmtSize);
  u16(format.extensible ? FORMAT_EXTENSIBLE : tag);
  u16(format.channels);
  u32(format.sampleRate);
  u32(format.sampleRate * frameBytes);
  u16(frameBytes);
  u16(bytes * 8);
  if (format.extensible) {
    u16(22);
    u16(format.extensible.validBits);
    u32(format.extensible.channelMask);
    u16(tag);
    at += GUID_TAIL.copy(header, at);
  } else if (float) {
    u16(0);
  }
  if (float) { text('fact'); u32(4); u32OrUnknown(frames); }
  at += chunkBytes(chunks).copy(header, at);
  text('data'); u32OrUnknown(rf64 ? null : dataBytes);
  return header;
}

module.exports = {
  WavError, invalid, unsupported, badArgument,
  ENCODINGS, MAX_SAMPLE_RATE, MAX_CHANNELS, UNKNOWN_SIZE, DS64_BODY_BYTES, FMT_READ_BYTES,
  isChunkId, chunkName, describeFormat, readFmt, checkFormat, frameBytesOf, wavHeader,
  LAYOUT_CHUNK_IDS, checkChunks, chunksLength, chunkBytes, retimeChunks, droppedChunksWarning, droppedAfterDataWarning,
};

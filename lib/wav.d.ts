/// <reference types="node" />

import type { PathLike } from 'node:fs';
import { Transform, type TransformOptions, Writable, type WritableOptions } from 'node:stream';

/**
 * Sample encodings of WAV data, little-endian, channels interleaved: 8-bit unsigned PCM, 16-, 24-
 * and 32-bit signed PCM, 32- and 64-bit IEEE float.
 */
export type WavEncoding = 'u8' | 'i16' | 'i24' | 'i32' | 'f32' | 'f64';

/** The fields of a WAVE_FORMAT_EXTENSIBLE fmt chunk beyond the plain ones. */
export interface WavExtensible {
  /** Bits of each sample that carry signal, at most its width (0 as some writers leave it). */
  validBits: number;
  /** Speaker positions of the channels, a bit each (0: none given). */
  channelMask: number;
}

/** The format of a WAV file as the readers give it. */
export interface WavFormat {
  encoding: WavEncoding;
  /** 1 to 768000 Hz. */
  sampleRate: number;
  /** 1 to 255. */
  channels: number;
  /** null for a plain fmt chunk. */
  extensible: WavExtensible | null;
}

/**
 * A format as the writers take it: `extensible` may be left out (plain fmt chunk), and its fields
 * default to the full sample width and a mask of 0.
 */
export interface WavFormatInit {
  encoding: WavEncoding;
  sampleRate: number;
  channels: number;
  extensible?: Partial<WavExtensible> | null;
}

/** WAV_INVALID: a broken file; WAV_UNSUPPORTED: a format not read here; WAV_INVALID_ARGUMENT: a bad call. */
export type WavErrorCode = 'WAV_INVALID' | 'WAV_UNSUPPORTED' | 'WAV_INVALID_ARGUMENT';

export declare class WavError extends Error {
  constructor(code: WavErrorCode, message: string);
  readonly name: 'WavError';
  code: WavErrorCode;
}

/** A file that can still be read, with a loss or a guess the caller may want to report. */
export type WavWarning =
  | {
    /** The data chunk claims more bytes than the input holds; its samples are read as far as they go. */
    code: 'WAV_TRUNCATED';
    message: string;
    declaredBytes: number;
    availableBytes: number;
  }
  | {
    /**
     * The data chunk claims fewer bytes than follow it, and what follows is no chunk (its first
     * four bytes are not printable ASCII): as a recorder stopped before it wrote its sizes leaves
     * a file. The samples are read to the end of the input; `availableBytes` is how many that
     * made. A reader emits it once the input has ended.
     */
    code: 'WAV_DATA_SIZE_TOO_SMALL';
    message: string;
    declaredBytes: number;
    availableBytes: number;
  }
  | {
    /** The data chunk ends in a partial frame, which is left out. */
    code: 'WAV_PARTIAL_FRAME';
    message: string;
    bytes: number;
  }
  | {
    /**
     * A LIST/INFO or bext chunk is not in `chunks`: cut short after the data, or past the 16 MiB
     * of metadata a reader keeps of a file.
     */
    code: 'WAV_CHUNK_LEFT_OUT';
    message: string;
    id: string;
  };

/**
 * What resampleWav (and the command line) say of the chunks they do not copy: the input's other
 * chunks (`ids` as in `otherChunks`; a LIST of another type than INFO is 'LIST'), e.g. "dropped
 * the 'cue ' and 'smpl' chunks: only LIST/INFO and bext chunks are copied, as others may hold
 * sample positions at the old rate".
 */
export interface WavChunkDroppedWarning {
  code: 'WAV_CHUNK_DROPPED';
  message: string;
  ids: string[];
}

/** A chunk to copy into a file: its four-character id and its body (no header, no padding byte). */
export interface WavChunkInit {
  /** Four printable ASCII characters; not fmt, data, ds64, fact, JUNK, junk, PAD or FLLR, which the writer makes. */
  id: string;
  bytes: ArrayBufferView;
}

/** A LIST chunk of type INFO or a bext chunk as the readers keep it. */
export interface WavChunk {
  /** 'LIST' or 'bext'. */
  id: string;
  /** The body: a view of the input where the chunk lay in one piece of it, else a copy. */
  bytes: Buffer;
  /** Whether it came after the data chunk. */
  afterData: boolean;
}

/** Options of the writers: chunks to copy, placed before the data in the order given. */
export interface WavWriteOptions {
  chunks?: readonly WavChunkInit[];
}

/** What is known once the samples start. */
export interface WavHeader {
  format: WavFormat;
  /** RF64 for RF64 and BW64 files, whose sizes are in their ds64 chunk. */
  container: 'RIFF' | 'RF64';
  /** Bytes per frame: channels times bytes per sample. */
  frameBytes: number;
  /**
   * The size the data chunk claims; null when it is unknown (0xFFFFFFFF): "to the end of the
   * input". A ds64 size past 2^53 is the nearest number; messages give it exactly.
   */
  declaredDataBytes: number | null;
  /** Where the samples start in the input. */
  dataOffset: number;
}

/** A whole WAV file as readWav gives it. */
export interface Wav extends WavHeader {
  /** The samples, whole frames only: a view of the input, not a copy. */
  data: Buffer;
  frames: number;
  /**
   * The bytes of the data chunk that the input holds, a partial frame included; past the claimed
   * size when a WAV_DATA_SIZE_TOO_SMALL warning says so.
   */
  dataChunkBytes: number;
  warnings: WavWarning[];
  /** The LIST/INFO and bext chunks, before and after the data, in their order. */
  chunks: WavChunk[];
  /**
   * The ids of the other chunks, each once in the order first met, at most 64; not the layout's
   * own (fmt, data, ds64, fact, JUNK, junk, PAD, FLLR). A LIST of another type than INFO is 'LIST'.
   */
  otherChunks: string[];
}

export type WavBytes = ArrayBufferView | ArrayBuffer;

/** Reads a whole WAV file held in memory; throws a WavError for a file it cannot read. */
export declare function readWav(bytes: WavBytes): Wav;
/** Reads a WAV file whole (up to 2 GiB; WavReader reads any length). */
export declare function readWavFile(path: PathLike): Promise<Wav>;
export declare function readWavFileSync(path: PathLike): Wav;

/**
 * A WAV file holding `data` (samples of `format`, whole frames): RIFF, or RF64 past 4 GiB;
 * `options.chunks` copied before the data.
 */
export declare function writeWav(format: WavFormatInit, data: WavBytes, options?: WavWriteOptions): Buffer;
/** The same file as writeWav in pieces to write in order: header, data (not copied), padding byte if any. */
export declare function encodeWav(format: WavFormatInit, data: WavBytes, options?: WavWriteOptions): Buffer[];
/** Writes what writeWav gives to a new file; a regular file left half written is removed. */
export declare function writeWavFile(path: PathLike, format: WavFormatInit, data: WavBytes, options?: WavWriteOptions): Promise<void>;
export declare function writeWavFileSync(path: PathLike, format: WavFormatInit, data: WavBytes, options?: WavWriteOptions): void;
/**
 * The header (up to the data chunk's own, `options.chunks` before it) of a file of `dataBytes`
 * bytes of samples; null or left out: sizes unknown, written as 0xFFFFFFFF.
 */
export declare function wavHeader(format: WavFormatInit, dataBytes?: number | null, options?: WavWriteOptions): Buffer;

/** "24-bit PCM (extensible)", "32-bit float": the name of a format in messages. */
export declare function describeFormat(format: WavFormatInit): string;
/** True when the bytes start like a RIFF-family file (RIFF, RIFX, RF64, BW64). */
export declare function looksLikeWav(head: Uint8Array): boolean;

/**
 * Decodes samples to interleaved floats: integers of b bits as value / (2^(b-1) - 1) in single
 * precision (8-bit offset by 128), f64 rounded to the nearest float. Writes into `output` when
 * given; returns a view of the decoded samples.
 */
export declare function toFloat32(data: WavBytes, encoding: WavEncoding, output?: Float32Array): Float32Array;
/**
 * Encodes interleaved floats (or the bytes of them): integers as trunc(s * (2^(b-1) - 1)) in
 * single precision, saturated, NaN as 0. 8-, 16- and 24-bit samples come back from toFloat32
 * unchanged; 32-bit ones within 64 (exactly up to 2^24). Writes into `output` when given; returns
 * a Buffer view of the encoded bytes.
 */
export declare function fromFloat32(samples: Float32Array | WavBytes, encoding: WavEncoding, output?: Uint8Array): Buffer;

export interface ResampleSettings {
  sampleRateInput: number;
  sampleRateOutput: number;
  channels: number;
  /** resampleWav's `options.quality`, when given. */
  quality?: 'lagrange' | 'high';
}
/** Resamples interleaved floats; gives interleaved floats, as an array or as their bytes. */
export type ResampleFunction = (samples: Float32Array, settings: ResampleSettings) => Float32Array | Buffer;

/**
 * Resamples a whole WAV file into one of the same format (or of `options.encoding`) at
 * `sampleRate`, with the package's Resampler (16-bit samples in its 16-bit form, others as
 * floats), or through `options.resample`. The result holds trunc(frames * sampleRate / rate)
 * frames. `options.quality` picks the Resampler's converter ('high' when absent, or 'lagrange').
 * Integer output of 'lagrange' is truncated as fromFloat32 does, of 'high' rounded to nearest
 * (ties to even); `options.dither` 'tpdf' ('none' when absent) dithers integer output by one
 * least significant bit and rounds it to nearest, from a sequence seeded by `options.seed` (0
 * when absent): the same input gives the same file. Float output is never dithered.
 *
 * The input's LIST/INFO and bext chunks are copied before the data, in their order (a bext
 * TimeReference scaled to the new rate); its other chunks are left out.
 * `warnings` are readWav's for the input (samples read past a size that says too little, a file
 * cut short, a partial frame), then a WAV_CHUNK_DROPPED one naming the chunks left out.
 */
export declare function resampleWav(
  bytes: WavBytes,
  sampleRate: number,
  options?: {
    resample?: ResampleFunction;
    encoding?: WavEncoding;
    quality?: 'lagrange' | 'high';
    dither?: 'none' | 'tpdf';
    seed?: number;
  },
): { wav: Buffer; warnings: Array<WavWarning | WavChunkDroppedWarning> };

/**
 * A reader fed the bytes of a WAV file in pieces of any size, holding a few hundred bytes at most
 * besides the LIST/INFO and bext chunks it keeps (up to 16 MiB).
 */
export declare class WavParser {
  /** Known once the samples start; null before. */
  readonly header: WavHeader | null;
  readonly warnings: readonly WavWarning[];
  readonly dataChunkBytes: number;
  /** The LIST/INFO and bext chunks so far; those before the data all there once `header` is set. */
  readonly chunks: readonly WavChunk[];
  /** The ids of the other chunks so far (see Wav's otherChunks). */
  readonly otherChunks: readonly string[];
  /** Gives the whole frames the piece completes, as views of it where they lie in it. Throws a WavError. */
  push(bytes: Uint8Array): Buffer[];
  /** Ends the input; throws a WavError when the header never completed. */
  end(): {
    header: WavHeader; warnings: readonly WavWarning[]; dataChunkBytes: number; chunks: readonly WavChunk[]; otherChunks: readonly string[];
  };
}

/**
 * A Transform from the bytes of a WAV file to its samples (whole frames). 'warning' events come
 * as the reader finds a loss: a WAV_DATA_SIZE_TOO_SMALL or a WAV_TRUNCATED one once the input has
 * ended, so the samples may run past the header's `declaredDataBytes`.
 */
export declare class WavReader extends Transform {
  constructor(options?: TransformOptions);
  readonly header: WavHeader | null;
  readonly warnings: readonly WavWarning[];
  /** The LIST/INFO and bext chunks so far: those before the data at 'header', all at the end. */
  readonly chunks: readonly WavChunk[];
  readonly otherChunks: readonly string[];
  on(event: 'header', listener: (header: WavHeader) => void): this;
  on(event: 'warning', listener: (warning: WavWarning) => void): this;
  on(event: string | symbol, listener: (...args: any[]) => void): this;
  once(event: 'header', listener: (header: WavHeader) => void): this;
  once(event: 'warning', listener: (warning: WavWarning) => void): this;
  once(event: string | symbol, listener: (...args: any[]) => void): this;
}

/**
 * A Transform from samples to a WAV file for an output that cannot be rewound (a pipe): the header
 * first with unknown sizes (0xFFFFFFFF), then the samples.
 */
export declare class WavEncoder extends Transform {
  /** `options.chunks` go in the header, before the data. */
  constructor(format: WavFormatInit, options?: TransformOptions & WavWriteOptions);
}

/**
 * A Writable of samples into a new WAV file whose sizes are filled in at the end (RIFF, or RF64
 * past 4 GiB); a path that is not a regular file gets the header of WavEncoder.
 */
export declare class WavFileWriter extends Writable {
  /** `options.chunks` are copied before the data. */
  constructor(path: PathLike, format: WavFormatInit, options?: WritableOptions & WavWriteOptions);
  /** Whether the sizes get filled in at the end; known once the file is open. */
  readonly seekable: boolean;
}

export declare const MAX_SAMPLE_RATE: 768000;
export declare const MAX_CHANNELS: 255;

/// <reference types="node" />

import type { BufferResampleArgs, FileResampleArgs, Int16BufferResampleArgs } from './index';

export { DataType } from './index';
export type {
  BufferResampleArgs,
  FileResampleArgs,
  Int16BufferResampleArgs,
  ResampleSettings,
  ResamplerError,
  ResamplerErrorCode,
} from './index';

/**
 * Resamples a raw PCM file into another raw PCM file of the same encoding on the host's thread
 * pool. Resolves to `undefined` once the output is written; rejects with the error the
 * synchronous function throws (same `code` and `message`).
 */
export declare function reSampleAudioFile(args: FileResampleArgs): Promise<undefined>;

/**
 * Resamples interleaved F32 samples on the host's thread pool; resolves to a new Buffer of F32
 * samples. The input is read in place, not copied: do not write to it until the promise settles.
 */
export declare function reSampleBuffers(args: BufferResampleArgs): Promise<Buffer>;

/**
 * Resamples interleaved I16 samples on the host's thread pool; resolves to a new Buffer of I16
 * samples. The input is read in place, not copied: do not write to it until the promise settles.
 */
export declare function reSampleInt16Buffer(args: Int16BufferResampleArgs): Promise<Buffer>;

/// <reference types="node" />

import type {
  BufferResampleArgs,
  FileResampleArgs,
  Int16BufferResampleArgs,
  ResampleBufferOptions,
  ResampleOptions,
} from './index';

export { DataType } from './index';
export type {
  BufferResampleArgs,
  FileResampleArgs,
  Int16BufferResampleArgs,
  ResampleBufferOptions,
  ResampleDither,
  ResampleOptions,
  ResampleSettings,
  ResamplerError,
  ResamplerQuality,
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

/**
 * resample() of the main entry, as a Promise: it runs on the calling thread (not the thread
 * pool) and resolves to its result, or rejects with its error.
 */
export declare function resample(input: Buffer, options: ResampleBufferOptions): Promise<Buffer>;
export declare function resample(input: Float32Array, options: ResampleOptions & { channels: number; type?: 'f32' }): Promise<Float32Array>;
export declare function resample(input: Int16Array, options: ResampleOptions & { channels: number; type?: 'i16' }): Promise<Int16Array>;
export declare function resample(input: readonly Float32Array[], options: ResampleOptions & { type?: 'f32' }): Promise<Float32Array[]>;

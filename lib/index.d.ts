/// <reference types="node" />

/** Sample encodings of raw PCM data: little-endian, channels interleaved. */
export declare const DataType: {
  /** Signed 16-bit integers, 32767 standing for 1.0. */
  readonly I16: 0;
  /** IEEE 754 single-precision floats. */
  readonly F32: 1;
};
export type DataType = (typeof DataType)[keyof typeof DataType];

export interface ResampleSettings {
  /** Input sample rate in Hz, 1 to 65535. */
  sampleRateInput: number;
  /** Output sample rate in Hz, 1 to 65535. */
  sampleRateOutput: number;
  /** Number of interleaved channels, 1 to 255. */
  channels: number;
}

export interface FileResampleArgs {
  argsAudioToReSample: ResampleSettings;
  /** Path of the headerless raw PCM input file. */
  inputRawPath: string;
  /** Path of the raw PCM output file; created or truncated, written in the input's encoding. */
  outputPath: string;
  typeOfBinData: DataType;
}

export interface BufferResampleArgs {
  argsAudioToReSample: ResampleSettings;
  /** Interleaved little-endian 32-bit float samples. */
  inputBuffer: Buffer;
}

export interface Int16BufferResampleArgs {
  argsAudioToReSample: ResampleSettings;
  /** Interleaved little-endian signed 16-bit samples. */
  inputInt16Buffer: Buffer;
}

/**
 * The `code` of the errors the functions throw: the name of a Node-API status. `PendingException`
 * never reaches the caller, who gets the pending exception itself (from a throwing getter, say)
 * with whatever properties it had.
 */
export type ResamplerErrorCode =
  | 'InvalidArg'
  | 'ObjectExpected'
  | 'StringExpected'
  | 'NameExpected'
  | 'FunctionExpected'
  | 'NumberExpected'
  | 'BooleanExpected'
  | 'ArrayExpected'
  | 'GenericFailure'
  | 'Cancelled'
  | 'EscapeCalledTwice'
  | 'HandleScopeMismatch'
  | 'CallbackScopeMismatch'
  | 'QueueFull'
  | 'Closing'
  | 'BigintExpected'
  | 'DateExpected'
  | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected'
  | 'WouldDeadlock'
  | 'NoExternalBuffersAllowed'
  | 'Unknown';

export interface ResamplerError extends Error {
  code: ResamplerErrorCode;
}

/**
 * Resamples a raw PCM file into another raw PCM file of the same encoding (I16 output saturates as
 * reSampleInt16Buffer's does). Throws when the input cannot be read or the output cannot be
 * created, written or closed.
 */
export declare function reSampleAudioFile(args: FileResampleArgs): undefined;

/** Resamples interleaved F32 samples; returns a new Buffer of F32 samples. */
export declare function reSampleBuffers(args: BufferResampleArgs): Buffer;

/**
 * Resamples interleaved I16 samples; returns a new Buffer of I16 samples, frames x channels of them.
 * Each output sample is trunc(s * 32767) in single precision, saturated to -32768..32767 (NaN gives 0).
 */
export declare function reSampleInt16Buffer(args: Int16BufferResampleArgs): Buffer;

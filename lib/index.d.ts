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
  /**
   * Interleaved little-endian 32-bit float samples: a Buffer or any other view of bytes (a
   * Float32Array, Uint8Array, DataView...). A bare ArrayBuffer is refused; wrap it in a view.
   */
  inputBuffer: NodeJS.ArrayBufferView;
}

export interface Int16BufferResampleArgs {
  argsAudioToReSample: ResampleSettings;
  /**
   * Interleaved little-endian signed 16-bit samples: a Buffer or any other view of bytes (an
   * Int16Array, Uint8Array, DataView...). A bare ArrayBuffer is refused; wrap it in a view.
   */
  inputInt16Buffer: NodeJS.ArrayBufferView;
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

/**
 * Resamples interleaved F32 samples; returns a new Buffer of F32 samples. The result has at most
 * floor(frames * sampleRateOutput / sampleRateInput) frames, and fewer when the input ends near a
 * boundary of the engine's 1024-frame runs: up to about 10 * ratio frames fewer, all of them for
 * inputs of a few frames at ratios of 256 and above (a flushed Resampler gives the rest).
 */
export declare function reSampleBuffers(args: BufferResampleArgs): Buffer;

/**
 * Resamples interleaved I16 samples; returns a new Buffer of I16 samples, frames x channels of them,
 * as many frames as reSampleBuffers gives. Each output sample is trunc(s * 32767) in single
 * precision, saturated to -32768..32767 (NaN gives 0).
 */
export declare function reSampleInt16Buffer(args: Int16BufferResampleArgs): Buffer;

/**
 * The converter: 'high' (the default: a band-limited polyphase filter, flat to 0.0001 dB up to
 * 0.91 of the lower Nyquist frequency, aliases and images at -130 dB or below; its input rate at
 * most 256 times its output rate) or 'lagrange' (the one-shot functions' degree-7 interpolator;
 * its output rate at most 512 times its input rate).
 */
export type ResamplerQuality = 'lagrange' | 'high';

/**
 * Dither of I16 output before it is rounded: 'none', or 'tpdf' (triangular: the sum of two
 * independent uniform values of half a least significant bit either way, from a sequence seeded
 * by `seed`, so that the same input gives the same bytes).
 */
export type ResamplerDither = 'none' | 'tpdf';

/**
 * The options of a Resampler: checked as argsAudioToReSample is, with the same errors. I16
 * output of 'lagrange' is truncated toward zero (the one-shot functions' bytes), of 'high'
 * rounded to nearest with ties to even, and with dither 'tpdf' dithered and rounded to nearest;
 * all of them saturate.
 */
export interface ResamplerOptions extends ResampleSettings {
  /** The encoding of input and output alike; F32 when absent. */
  type?: DataType;
  /** 'high' when absent; any other value is a TypeError with code ERR_INVALID_ARG_VALUE. */
  quality?: ResamplerQuality;
  /**
   * 'none' when absent; any other value is a TypeError with code ERR_INVALID_ARG_VALUE, and
   * 'tpdf' with F32 output a TypeError with code ERR_INCOMPATIBLE_OPTION_PAIR.
   */
  dither?: ResamplerDither;
  /**
   * The dither's seed, an integer from 0 (when absent) to 2^32 - 1; else a RangeError with code
   * ERR_OUT_OF_RANGE.
   */
  seed?: number;
}

/** Any memory that the resampler reads input from or writes output to. */
export type PcmBytes = NodeJS.ArrayBufferView;

/**
 * A stateful resampler for audio that arrives in pieces. A flushed stream holds exactly
 * trunc(N * sampleRateOutput / sampleRateInput) frames for its N input frames. With quality
 * 'lagrange', the one-shot functions' result for the same input is a bit-identical prefix of it.
 */
export declare class Resampler {
  constructor(options: ResamplerOptions);
  /** Bytes of one frame: channels times 2 (I16) or 4 (F32). */
  readonly frameBytes: number;
  /**
   * Takes the next bytes of interleaved input (a chunk may end anywhere, even inside a sample)
   * and gives the output that is ready, as a new Buffer: a RangeError (ERR_OUT_OF_RANGE) where
   * it may be more than a Buffer holds.
   */
  process(input: PcmBytes): Buffer;
  /**
   * As process(input), written to `output`, which must hold maxOutputBytes(input.byteLength)
   * bytes (else RangeError, before anything is taken); gives a view of `output` holding just the
   * bytes written, of the same kind where they fill whole elements of it.
   */
  process<T extends PcmBytes>(input: PcmBytes, output: T): T | Buffer;
  /**
   * Ends the stream and gives the rest of its output; process() throws after it until reset().
   * Without `output`, a RangeError (ERR_OUT_OF_RANGE) where the rest is more than a Buffer holds.
   */
  flush(): Buffer;
  /**
   * As flush(), written to `output`: when it holds less than the rest (but a frame or more), the
   * whole frames that fit, and `flushing` stays true until a later flush() gives the last frame.
   * The pieces together are the bytes of one flush().
   */
  flush<T extends PcmBytes>(output: T): T | Buffer;
  /** True between a flush() that gave part of the rest and the one that gives its last frame. */
  readonly flushing: boolean;
  /**
   * The most bytes process() of `inputBytes` more bytes can give, wherever the stream is (room
   * of maxOutputBytes(n) serves every process() of up to n bytes, and flush() in pieces); with 0,
   * what one flush() can give (for 'high' the filter's lookahead times the ratio); while
   * flushing, the rest. Exact for any safe integer; a RangeError with code ERR_OUT_OF_RANGE where
   * the answer would exceed Number.MAX_SAFE_INTEGER.
   */
  maxOutputBytes(inputBytes?: number): number;
  /** Starts a new stream with the same settings, the dither's sequence from its start. */
  reset(): void;
  /**
   * Frees the native memory at once. Every other call (and `frameBytes`) then throws an Error
   * with code ERR_INVALID_STATE; closing again does nothing.
   */
  close(): void;
  /** close(), for `using`, where the runtime has Symbol.dispose. */
  [Symbol.dispose](): void;
}

/**
 * A stream.Transform over a Resampler: the Resampler's options plus those of the Transform.
 * Chunks are converted in slices whose output fits 16 MiB, with backpressure between them;
 * settings whose one frame may give more are a RangeError with code ERR_OUT_OF_RANGE. A string
 * or any other chunk that is no ArrayBufferView is a TypeError with code ERR_INVALID_ARG_TYPE.
 * The Resampler is closed at the stream's end and on destroy().
 */
export declare function createResampleStream(
  options: ResamplerOptions & import('node:stream').TransformOptions,
): import('node:stream').Transform;

/** The dither of 16-bit output: 'none' (the default) or 'tpdf'. */
export type ResampleDither = 'none' | 'tpdf';

/** The options of resample(). */
export interface ResampleOptions {
  /** Input sample rate in Hz, a whole number from 1 to 768000. */
  from: number;
  /** Output sample rate in Hz, a whole number from 1 to 768000. */
  to: number;
  /**
   * Interleaved channels, 1 to 255: required for interleaved input; for planar input the
   * array's length, which it must equal when given.
   */
  channels?: number;
  /** 'high' when absent. */
  quality?: ResamplerQuality;
  /** 'none' when absent. */
  dither?: ResampleDither;
}

/** The options of resample() over a Buffer: `type` names its samples. */
export interface ResampleBufferOptions extends ResampleOptions {
  channels: number;
  /** 'f32' (little-endian 32-bit floats) or 'i16' (little-endian signed 16-bit integers). */
  type: 'f32' | 'i16';
}

/**
 * Resamples a whole signal in one call: exactly trunc(N * to / from) frames for N input frames,
 * the flushed Resampler's bytes, in the kind the input was given in. Interleaved input is a
 * Float32Array, an Int16Array or a Buffer (with `type`); planar input is an array of Float32Array,
 * one per channel, all of one length (as Web Audio's getChannelData gives). Every option is
 * checked before anything is converted: RangeError ERR_OUT_OF_RANGE for rates, channels and
 * ratios, TypeError ERR_INVALID_ARG_TYPE for an input of another kind, ERR_INVALID_ARG_VALUE for
 * an unknown quality, dither or type and for a planar input of no channels or of channels of
 * different lengths.
 */
export declare function resample(input: Buffer, options: ResampleBufferOptions): Buffer;
export declare function resample(input: Float32Array, options: ResampleOptions & { channels: number; type?: 'f32' }): Float32Array;
export declare function resample(input: Int16Array, options: ResampleOptions & { channels: number; type?: 'i16' }): Int16Array;
export declare function resample(input: readonly Float32Array[], options: ResampleOptions & { type?: 'f32' }): Float32Array[];

// Compiled with tsc --noEmit: what an ESM user of the package may write, and what must not compile.
import resampler, { DataType, reSampleAudioFile, reSampleBuffers, reSampleInt16Buffer } from 'ostrel-resampler-native-velisto';
import type { ResampleSettings, ResamplerError, ResamplerErrorCode } from 'ostrel-resampler-native-velisto';
import * as promises from 'ostrel-resampler-native-velisto/promises';

const settings: ResampleSettings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2 };

const f32: Buffer = reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: Buffer.alloc(8) });
const i16: Buffer = reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: Buffer.alloc(4) });
const nothing: undefined = reSampleAudioFile({
  argsAudioToReSample: settings, inputRawPath: 'in.raw', outputPath: 'out.raw', typeOfBinData: DataType.I16,
});
const encodings: [0, 1] = [DataType.I16, DataType.F32];
const sameFunction: typeof reSampleBuffers = resampler.reSampleBuffers;
const later: Promise<Buffer> = promises.reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: f32 });
void [f32, i16, nothing, encodings, sameFunction, later];

// @ts-expect-error typeOfBinData takes a DataType value, not any number
reSampleAudioFile({ argsAudioToReSample: settings, inputRawPath: 'a', outputPath: 'b', typeOfBinData: 2 });
// @ts-expect-error inputBuffer is required
reSampleBuffers({ argsAudioToReSample: settings });
// @ts-expect-error the I16 function takes inputInt16Buffer, not inputBuffer
reSampleInt16Buffer({ argsAudioToReSample: settings, inputBuffer: Buffer.alloc(2) });
// @ts-expect-error channels is required
const partial: ResampleSettings = { sampleRateInput: 44100, sampleRateOutput: 48000 };
// @ts-expect-error the result is a Buffer, not a Float32Array
const samples: Float32Array = reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: f32 });
void [partial, samples];

// Every code the functions can throw, and no other: a code missing from the type fails its case,
// one the type has beyond these fails the `never`.
export function describeCode(code: ResamplerErrorCode): string {
  switch (code) {
    case 'InvalidArg': case 'ObjectExpected': case 'StringExpected': case 'NameExpected':
    case 'FunctionExpected': case 'NumberExpected': case 'BooleanExpected': case 'ArrayExpected':
    case 'GenericFailure': case 'Cancelled': case 'EscapeCalledTwice': case 'HandleScopeMismatch':
    case 'CallbackScopeMismatch': case 'QueueFull': case 'Closing': case 'BigintExpected':
    case 'DateExpected': case 'ArrayBufferExpected': case 'DetachableArraybufferExpected':
    case 'WouldDeadlock': case 'NoExternalBuffersAllowed': case 'Unknown':
      return code;
    default: {
      const unexpected: never = code;
      return unexpected;
    }
  }
}

// @ts-expect-error a pending exception is never thrown under this code
const pending: ResamplerErrorCode = 'PendingException';
void pending;

try {
  reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: f32 });
} catch (error) {
  const { code, message } = error as ResamplerError;
  describeCode(code);
  void message;
}

// The streaming API's quality.
import { Resampler, type ResamplerOptions } from 'ostrel-resampler-native-velisto';
const highOptions: ResamplerOptions = { ...settings, quality: 'high' };
const high: Resampler = new Resampler(highOptions);
void high;
// @ts-expect-error the quality is a name, not a number
const numbered: ResamplerOptions = { ...settings, quality: 1 };
void numbered;

// resample() in both entries: the promises one resolves to the same kind.
import { resample } from 'ostrel-resampler-native-velisto';
const planes: Float32Array[] = resample([new Float32Array(4)], { from: 8000, to: 16000, quality: 'high' });
const laterInts: Promise<Int16Array> = promises.resample(new Int16Array(4), { from: 8000, to: 16000, channels: 1 });
const laterBytes: Promise<Buffer> = promises.resample(Buffer.alloc(4), { from: 8000, to: 16000, channels: 1, type: 'f32' });
void [planes, laterInts, laterBytes];

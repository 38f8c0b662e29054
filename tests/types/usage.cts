// Compiled with tsc --noEmit: what a CommonJS user of the package may write, and what must not.
import resampler = require('ostrel-resampler-native-velisto');
import { DataType, reSampleBuffers, type ResamplerErrorCode } from 'ostrel-resampler-native-velisto';

const result: Buffer = resampler.reSampleInt16Buffer({
  argsAudioToReSample: { sampleRateInput: 8000, sampleRateOutput: 16000, channels: 1 },
  inputInt16Buffer: Buffer.alloc(2),
});
const f32: 1 = DataType.F32;
const code: ResamplerErrorCode = 'GenericFailure';
const same: typeof reSampleBuffers = resampler.reSampleBuffers;
void [result, f32, code, same];

// The one-shot functions take every view of bytes that they accept at run time.
const settings = { sampleRateInput: 44100, sampleRateOutput: 48000, channels: 1 };
for (const view of [new Float32Array(8), new Int16Array(8), new Uint8Array(8), new DataView(new ArrayBuffer(8))]) {
  void reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: view });
  void resampler.reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: view });
}
// @ts-expect-error a bare ArrayBuffer is refused at run time, so its type is too
void reSampleBuffers({ argsAudioToReSample: settings, inputBuffer: new ArrayBuffer(8) });
// @ts-expect-error as for the 16-bit input
void resampler.reSampleInt16Buffer({ argsAudioToReSample: settings, inputInt16Buffer: new ArrayBuffer(8) });

// @ts-expect-error require() gives the exports object itself, which has no default export
void resampler.default;

// The streaming API: any ArrayBufferView in and out.
import { Resampler, createResampleStream } from 'ostrel-resampler-native-velisto';
const stream = new Resampler({ sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2, type: DataType.F32 });
const fresh: Buffer = stream.process(new Float32Array(16));
const room = new Float32Array(stream.maxOutputBytes(64) / 4);
const written: Float32Array | Buffer = stream.process(new Uint8Array(64), room);
const rest: Buffer = stream.flush();
const more: boolean = stream.flushing;
const transform: import('node:stream').Transform = createResampleStream({ sampleRateInput: 8000, sampleRateOutput: 16000, channels: 1, highWaterMark: 4096 });
void [fresh, written, rest, more, transform];
// @ts-expect-error a bare ArrayBuffer is no view
stream.process(new ArrayBuffer(8));
// @ts-expect-error the type is a DataType
void new Resampler({ sampleRateInput: 8000, sampleRateOutput: 16000, channels: 1, type: 'f32' });

// The quality: one of two names, on the Resampler and the stream alike.
import type { ResamplerQuality } from 'ostrel-resampler-native-velisto';
const quality: ResamplerQuality = 'high';
void new Resampler({ sampleRateInput: 44100, sampleRateOutput: 48000, channels: 2, type: DataType.I16, quality });
void createResampleStream({ sampleRateInput: 48000, sampleRateOutput: 16000, channels: 1, quality: 'lagrange', highWaterMark: 1024 });
// @ts-expect-error only 'lagrange' and 'high'
void new Resampler({ sampleRateInput: 8000, sampleRateOutput: 16000, channels: 1, quality: 'best' });

// resample(): the result follows the input's kind.
import { resample, type ResampleOptions } from 'ostrel-resampler-native-velisto';
const whole = { from: 44100, to: 48000, channels: 2 } satisfies ResampleOptions;
const floatsOut: Float32Array = resample(new Float32Array(8), whole);
const intsOut: Int16Array = resample(new Int16Array(8), { ...whole, quality: 'lagrange', dither: 'tpdf' });
const bytesOut: Buffer = resample(Buffer.alloc(8), { ...whole, type: 'i16' });
const planesOut: Float32Array[] = resample([new Float32Array(4), new Float32Array(4)], { from: 44100, to: 48000 });
void [floatsOut, intsOut, bytesOut, planesOut];
// @ts-expect-error a Buffer needs its type
void resample(Buffer.alloc(8), whole);
// @ts-expect-error interleaved input needs its channels
void resample(new Float32Array(8), { from: 44100, to: 48000 });
// @ts-expect-error a planar input is of Float32Array channels
void resample([new Int16Array(4)], { from: 44100, to: 48000 });
// @ts-expect-error an Int16Array gives an Int16Array
const wrongKind: Float32Array = resample(new Int16Array(8), whole);
// @ts-expect-error only 'none' and 'tpdf'
void resample(new Float32Array(8), { ...whole, dither: 'rectangular' });
void wrongKind;

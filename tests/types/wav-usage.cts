// Compiled with tsc --noEmit: what a CommonJS user of the WAV library may write, and what must not.
import wav = require('ostrel-resampler-native-velisto/wav');
import { readWav, toFloat32, WavReader, type Wav, type WavFormat, type WavWarning } from 'ostrel-resampler-native-velisto/wav';

const file: Wav = readWav(Buffer.alloc(44));
const format: WavFormat = file.format;
const floats: Float32Array = toFloat32(file.data, format.encoding, new Float32Array(16));
const bytes: Buffer = wav.fromFloat32(floats, 'i24');
const declared: number | null = file.declaredDataBytes;
const mask: number | undefined = format.extensible?.channelMask;
const written: Buffer = wav.writeWav({ encoding: 'f64', sampleRate: 768000, channels: 2, extensible: { channelMask: 3 } }, bytes);
const pieces: Buffer[] = wav.encodeWav(format, new Int16Array(4));
const later: Promise<Wav> = wav.readWavFile(new URL('file:///tmp/x.wav'));
const done: Promise<void> = wav.writeWavFile('x.wav', format, file.data);

const reader = new WavReader()
  .on('header', (header) => { const rate: number = header.format.sampleRate; void rate; })
  .on('warning', (warning: WavWarning) => {
    if (warning.code === 'WAV_TRUNCATED') { const claimed: number = warning.declaredBytes; void claimed; }
  });
const writer: NodeJS.WritableStream = new wav.WavFileWriter('out.wav', { encoding: 'u8', sampleRate: 8000, channels: 1 });
const { wav: resampled } = wav.resampleWav(written, 48000, { resample: (samples, settings) => samples.subarray(0, settings.channels) });
const code: wav.WavErrorCode = new wav.WavError('WAV_INVALID', 'x').code;
// The chunks a reader keeps go back into a writer as they are.
const kept: wav.WavChunk[] = file.chunks;
const copied: Buffer = wav.writeWav(format, file.data, { chunks: kept });
const keeper = new wav.WavFileWriter('out.wav', format, { chunks: [{ id: 'bext', bytes: new Uint8Array(602) }], highWaterMark: 1 << 16 });
const dropped = wav.resampleWav(written, 48000).warnings.flatMap((warning) => (warning.code === 'WAV_CHUNK_DROPPED' ? warning.ids : []));
const others: string[] = file.otherChunks;
void [declared, mask, pieces, later, done, reader, writer, resampled, code, copied, keeper, dropped, others];

// @ts-expect-error 's16' is not an encoding
wav.toFloat32(Buffer.alloc(2), 's16');
// @ts-expect-error a format needs its sample rate
wav.writeWav({ encoding: 'i16', channels: 1 }, Buffer.alloc(2));
// @ts-expect-error a read format always says whether it is extensible
const partial: WavFormat = { encoding: 'i16', sampleRate: 8000, channels: 1 };
// @ts-expect-error the declared size may be unknown
const size: number = file.declaredDataBytes;
// @ts-expect-error a chunk to write needs its bytes
wav.writeWav(format, file.data, { chunks: [{ id: 'LIST' }] });
void [partial, size];

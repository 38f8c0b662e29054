// Compiled with tsc --noEmit: what an ES module user of the WAV library may write.
import wav, { readWav, WavParser, WavEncoder, type WavHeader } from 'ostrel-resampler-native-velisto/wav';

const parser = new WavParser();
const pieces: Buffer[] = parser.push(new Uint8Array(12));
const header: WavHeader | null = parser.header;
const same: typeof readWav = wav.readWav;
const encoder = new WavEncoder({ encoding: 'i32', sampleRate: 192000, channels: 6, extensible: { validBits: 24 } });
const limit: 768000 = wav.MAX_SAMPLE_RATE;
void [pieces, header, same, encoder, limit];

// @ts-expect-error the parser has no rewind
parser.rewind();

// resampleWav's quality, passed on to a custom resample function in its settings.
const { wav: high } = wav.resampleWav(new Uint8Array(44), 48000, { quality: 'high' });
const seen = wav.resampleWav(new Uint8Array(44), 48000, { quality: 'lagrange', resample: (samples, s) => (s.quality === 'high' ? samples : samples) });
void [high, seen];
// @ts-expect-error only 'lagrange' and 'high'
wav.resampleWav(new Uint8Array(44), 48000, { quality: 'medium' });

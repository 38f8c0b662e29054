'use strict';

// The converters the quality tool measures, each a function
//   resample(interleavedFloat32, rateIn, rateOut, channels) -> Float32Array
// giving trunc(N * rateOut / rateIn) frames for N input frames, time-aligned as each converter
// aligns itself.
// - 'high': our band-limited converter through the public API, new Resampler({ ..., quality:
//   'high' }), the input in odd-sized pieces, then flushed (the add-on must be built: npm install).
// - 'tool-high', 'high-portable': the same converter through build-dev/native/engine/sinc/bench/ostrel_sinc_tool
//   (the fastest kernel, or the portable one), without the add-on.
// - 'lagrange': the Resampler with quality 'lagrange', flushed (any rate up to 768000 Hz);
//   'oneshot-lagrange': the add-on's reSampleBuffers (rates up to 65535 Hz), the same frames
//   but for the unflushed tail.
// - peers through ostrel_peers's stream mode: soxr-hq, soxr-vhq, lsr-medium, lsr-best, speex-10.

const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');

// Raw interleaved F32 through a child process's stdin and stdout; `head` before the rates and
// channels on its command line, `tail` after them.
function viaProcess(command, head, tail = []) {
  return (input, rateIn, rateOut, channels) => {
    const args = [...head, String(rateIn), String(rateOut), String(channels), ...tail];
    const result = spawnSync(command, args, {
      input: Buffer.from(input.buffer, input.byteOffset, input.byteLength),
      maxBuffer: 1 << 30,
    });
    if (result.status !== 0) throw new Error(`${command} ${args.join(' ')} failed: ${result.error ?? result.stderr}`);
    const bytes = result.stdout;
    return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  };
}

function toolBackend(toolPath = path.join(root, 'build-dev/native/engine/sinc/bench/ostrel_sinc_tool'), tail = []) {
  return viaProcess(toolPath, [], tail);
}

function peerBackend(name, peersPath = path.join(root, 'build-dev/native/engine/sinc/bench/ostrel_peers_engine')) {
  return viaProcess(peersPath, ['stream', name]);
}

function lagrangeBackend() {
  const { reSampleBuffers } = require(root);
  return (input, rateIn, rateOut, channels) => {
    const bytes = reSampleBuffers({
      argsAudioToReSample: { sampleRateInput: rateIn, sampleRateOutput: rateOut, channels },
      inputBuffer: Buffer.from(input.buffer, input.byteOffset, input.byteLength),
    });
    return new Float32Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length));
  };
}

// The public streaming API: a Resampler of the given quality, the input in pieces of odd sizes
// (so that the measurement also covers the stream's joins), then flushed.
function resamplerBackend(quality, piece = 40009) {
  const { Resampler } = require(root);
  return (input, rateIn, rateOut, channels) => {
    const resampler = new Resampler({ sampleRateInput: rateIn, sampleRateOutput: rateOut, channels, quality });
    const bytes = Buffer.from(input.buffer, input.byteOffset, input.byteLength);
    const parts = [];
    for (let at = 0; at < bytes.length; at += piece) parts.push(resampler.process(bytes.subarray(at, at + piece)));
    parts.push(resampler.flush());
    const out = Buffer.concat(parts);
    return new Float32Array(out.buffer, out.byteOffset, out.length / 4);
  };
}

function backend(name) {
  if (name === 'high') return resamplerBackend('high');
  if (name === 'tool-high') return toolBackend();
  if (name === 'high-portable') return toolBackend(undefined, ['portable']);
  if (name === 'lagrange') return resamplerBackend('lagrange');
  if (name === 'oneshot-lagrange') return lagrangeBackend();
  return peerBackend(name);
}

const PEERS = ['soxr-hq', 'soxr-vhq', 'lsr-medium', 'lsr-best', 'speex-10'];

module.exports = { backend, toolBackend, peerBackend, lagrangeBackend, resamplerBackend, PEERS };

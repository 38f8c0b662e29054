'use strict';

// The converters the quality tool measures, each a function
//   resample(interleavedFloat32, rateIn, rateOut, channels) -> Float32Array
// giving trunc(N * rateOut / rateIn) frames for N input frames, time-aligned as each converter
// aligns itself.
// - 'high': our band-limited converter through build-dev/engine/bench/ostrel_sinc_tool (input
//   in odd-sized pieces, then flushed) until the JavaScript Resampler exists; then
//   resamplerBackend('high') plugs it in.
// - 'lagrange': the add-on's reSampleBuffers.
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

function toolBackend(toolPath = path.join(root, 'build-dev/engine/bench/ostrel_sinc_tool'), tail = []) {
  return viaProcess(toolPath, [], tail);
}

function peerBackend(name, peersPath = path.join(root, 'build-dev/engine/bench/ostrel_peers_engine')) {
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

// The public streaming API, once it exists: new Resampler({...}) with push and flush. The
// option and method names follow the lead's plan and may need adjusting when it lands.
function resamplerBackend(quality) {
  const { Resampler } = require(root);
  return (input, rateIn, rateOut, channels) => {
    const resampler = new Resampler({ rateIn, rateOut, channels, quality });
    const parts = [resampler.push(input), resampler.flush()];
    const total = parts.reduce((n, p) => n + p.length, 0);
    const out = new Float32Array(total);
    let at = 0;
    for (const p of parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  };
}

function backend(name) {
  if (name === 'high') return toolBackend();
  if (name === 'high-portable') return toolBackend(undefined, ['portable']);
  if (name === 'lagrange') return lagrangeBackend();
  if (name === 'api-high') return resamplerBackend('high');
  if (name === 'api-lagrange') return resamplerBackend('lagrange');
  return peerBackend(name);
}

const PEERS = ['soxr-hq', 'soxr-vhq', 'lsr-medium', 'lsr-best', 'speex-10'];

module.exports = { backend, toolBackend, peerBackend, lagrangeBackend, resamplerBackend, PEERS };

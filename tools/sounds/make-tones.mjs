// Synthesises the program's two tones into a folder: the new-message tone (remind-short.wav) and
// the call ring (remind.wav). Our own sounds, made from sine partials with soft attacks and
// exponential decays; the same bytes on every run. Usage: node make-tones.mjs <folder>
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const RATE = 44100;

/** A bell-like note: a fundamental with two quieter partials, 8 ms attack, decaying. */
function note(samples, startSec, freq, lengthSec, gain, decay) {
  const start = Math.round(startSec * RATE);
  const length = Math.round(lengthSec * RATE);
  const partials = [
    [1, 1],
    [2, 0.35],
    [3, 0.12],
  ];
  for (let i = 0; i < length && start + i < samples.length; i++) {
    const t = i / RATE;
    const attack = Math.min(1, t / 0.008);
    // The last 20 ms fade to nothing, so a note never ends in a click.
    const release = Math.min(1, (lengthSec - t) / 0.02);
    const envelope = gain * attack * release * Math.exp(-t * decay);
    let v = 0;
    for (const [k, a] of partials) v += a * Math.sin(2 * Math.PI * freq * k * t);
    samples[start + i] += envelope * v;
  }
}

/** 16-bit mono PCM WAV of the samples (−1 … 1), peak-normalised to level. */
function wav(samples, level = 0.7) {
  const peak = samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0) || 1;
  const pcm = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => pcm.writeInt16LE(Math.round((v / peak) * level * 32767), i * 2));
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + pcm.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20); // PCM
  head.writeUInt16LE(1, 22); // mono
  head.writeUInt32LE(RATE, 24);
  head.writeUInt32LE(RATE * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(pcm.length, 40);
  return Buffer.concat([head, pcm]);
}

/** New message: two rising notes (E6, A6), half a second in all. */
function messageTone() {
  const s = new Float64Array(Math.round(0.5 * RATE));
  note(s, 0, 1318.5, 0.22, 1, 14);
  note(s, 0.11, 1760, 0.39, 0.9, 9);
  return wav(s, 0.6);
}

/** Call ring: a four-note figure played twice, then quiet until the 3 s the player allows. */
function ringTone() {
  const s = new Float64Array(Math.round(2.4 * RATE));
  const figure = [659.25, 783.99, 987.77, 783.99]; // E5 G5 B5 G5
  for (const repeat of [0, 0.9]) {
    figure.forEach((f, i) => note(s, repeat + i * 0.15, f, 0.45, 1, 7));
  }
  return wav(s, 0.7);
}

const folder = process.argv[2];
if (!folder) {
  console.error('usage: node make-tones.mjs <folder>');
  process.exit(2);
}
mkdirSync(folder, { recursive: true });
writeFileSync(join(folder, 'remind-short.wav'), messageTone());
writeFileSync(join(folder, 'remind.wav'), ringTone());

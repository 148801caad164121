import { describe, expect, test } from 'vitest';
import { fromBase64, toBase64 } from '../../host/bridge';

/** What atob reads, as bytes: the decoder must agree with it on every text. */
function byAtob(text: string): Uint8Array {
  const raw = atob(text);
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

describe('fromBase64', () => {
  test('every length of tail and every byte value come back as they were written', () => {
    const all = Uint8Array.from({ length: 256 * 3 + 2 }, (_, i) => (i * 7) & 255);
    for (let n = 0; n <= all.length; n += n < 12 ? 1 : 61) {
      const bytes = all.subarray(0, n);
      expect([...fromBase64(toBase64(bytes))]).toEqual([...bytes]);
    }
    expect([...fromBase64(toBase64(Uint8Array.from({ length: 256 }, (_, i) => i)))]).toEqual(Array.from({ length: 256 }, (_, i) => i));
  });

  test.each([
    ['unpadded', 'YWI'],
    ['spaces inside', 'YW Jj'],
    ['a line break', 'YWJj\nZGVm'],
    ['padding only', '===='],
    ['padding inside', 'YQ==YWJj'],
    ['three padding marks', 'Y==='],
    ['a URL-safe character', 'YW-j'],
    ['a character past 127', 'YWJ\u00e9'],
    ['a wide character', 'YWJ\u4e00'],
    ['a lone last character', 'YWJjZ'],
  ])('%s: read as atob reads it, or refused as atob refuses it', (_, text) => {
    let expected: number[] | 'refused';
    try {
      expected = [...byAtob(text)];
    } catch {
      expected = 'refused';
    }
    let got: number[] | 'refused';
    try {
      got = [...fromBase64(text)];
    } catch {
      got = 'refused';
    }
    expect(got).toEqual(expected);
  });
});

import { afterEach, describe, expect, test, vi } from 'vitest';
import { fromServer, MAX_PICTURE_PIXELS, pictureHeader, pictureVerdict, probePicture } from '../../core/media';

const bytes = (...parts: (number[] | string)[]) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const le16 = (n: number) => [n & 255, (n >>> 8) & 255];
const le24 = (n: number) => [n & 255, (n >>> 8) & 255, (n >>> 16) & 255];
const le32 = (n: number) => [...le16(n & 0xffff), ...le16(n >>> 16)];
const be16 = (n: number) => [(n >>> 8) & 255, n & 255];

const PNG_SIG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const png = (w: number, h: number) => bytes(PNG_SIG, be32(13), 'IHDR', be32(w), be32(h), [8, 2, 0, 0, 0]);
// SOI, an EXIF segment of 300 bytes before the frame header, then SOF2 (progressive).
const jpeg = (w: number, h: number) =>
  bytes([0xff, 0xd8, 0xff, 0xe1], be16(302), new Array(300).fill(0), [0xff, 0xc2], be16(17), [8], be16(h), be16(w), [3]);
const gif = (w: number, h: number) => bytes('GIF89a', le16(w), le16(h), [0, 0, 0]);
const webp = (chunk: string, body: number[]) => bytes('RIFF', le32(100), 'WEBP', chunk, le32(20), body, new Array(20).fill(0));
const bmp = (w: number, h: number) => bytes('BM', new Array(12).fill(0), le32(40), le32(w), le32(h), [1, 0, 24, 0]);
const ico = (entries: number[][], data: number[] = []) =>
  bytes(le16(0), le16(1), le16(entries.length), entries.flat(), data);

describe('pictureHeader', () => {
  test.each([
    ['PNG', png(16000, 16000), { width: 16000, height: 16000 }],
    ['JPEG with metadata before its frame', jpeg(4032, 3024), { width: 4032, height: 3024 }],
    ['GIF', gif(320, 200), { width: 320, height: 200 }],
    // VP8: key frame tag, start code, 14-bit sizes.
    ['WebP lossy', webp('VP8 ', [0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(640), ...le16(480)]), { width: 640, height: 480 }],
    // VP8L: signature, then (w-1) and (h-1) in 14 bits each.
    ['WebP lossless', webp('VP8L', [0x2f, ...le32((99 & 0x3fff) | ((49 & 0x3fff) << 14))]), { width: 100, height: 50 }],
    ['WebP extended', webp('VP8X', [0, 0, 0, 0, ...le24(9999), ...le24(7999)]), { width: 10000, height: 8000 }],
    ['BMP stored top-down', bmp(1920, -1080), { width: 1920, height: 1080 }],
    ['ICO: the largest entry, 0 read as 256', ico([[0, 0, 0, 0, 1, 0, 32, 0, ...le32(0), ...le32(22)], [16, 16, 0, 0, 1, 0, 32, 0, ...le32(0), ...le32(22)]], [0, 0]), { width: 256, height: 256 }],
    ['ICO holding a large PNG', ico([[16, 16, 0, 0, 1, 0, 32, 0, ...le32(0), ...le32(22)]], [...png(20000, 20000)]), { width: 20000, height: 20000 }],
    ['AVIF', bytes(be32(24), 'ftypavif', new Array(12).fill(0), be32(20), 'ispe', [0, 0, 0, 0], be32(8000), be32(8000)), { width: 8000, height: 8000 }],
    ['SVG', bytes('\uFEFF  <?xml version="1.0"?><svg width="99999" height="99999"/>'.replace('\uFEFF', '')), 'vector'],
    ['a PNG cut before its sizes', png(10, 10).subarray(0, 20), null],
    ['a JPEG cut before its frame', jpeg(10, 10).subarray(0, 200), null],
    ['text', bytes('<html>not found</html>'), null],
    ['nothing', new Uint8Array(0), null],
  ])('%s', (_name, b, header) => {
    expect(pictureHeader(b)).toEqual(header);
  });
});

describe('pictureVerdict', () => {
  test.each([
    ['a 48-megapixel camera picture', { width: 8000, height: 6000 }, 'show'],
    ['exactly the limit', { width: MAX_PICTURE_PIXELS / 10, height: 10 }, 'show'],
    ['one pixel more', { width: MAX_PICTURE_PIXELS + 1, height: 1 }, 'too-large'],
    ['16000 × 16000', { width: 16000, height: 16000 }, 'too-large'],
    ['a zero side', { width: 0, height: 100 }, 'broken'],
    ['vector', 'vector' as const, 'show'],
    ['unknown', null, 'broken'],
  ])('%s: %s', (_name, header, verdict) => {
    expect(pictureVerdict(header)).toBe(verdict);
  });

  test.each([
    ['a small PNG data URL', 'data:image/png;base64,' + btoa(String.fromCharCode(...png(8, 8))), 'show'],
    ['a huge PNG data URL', 'data:image/png;base64,' + btoa(String.fromCharCode(...png(16000, 16000))), 'too-large'],
    ['an SVG data URL', 'data:image/svg+xml,%3Csvg%20xmlns%3D%22http%3A%2F%2Fwww.w3.org%2F2000%2Fsvg%22%2F%3E', 'show'],
    ['no picture', 'data:text/plain,hello', 'broken'],
  ])('a data URL is measured in place: %s', async (_name, url, verdict) => {
    expect(await probePicture(url)).toBe(verdict);
  });

  // The server's reply comes in pieces; the header may straddle them, or never come.
  test.each([
    ['a PNG header split in three', [png(16000, 16000).slice(0, 5), png(16000, 16000).slice(5, 17), png(16000, 16000).slice(17)], 'too-large'],
    ['a JPEG header past its first piece', [jpeg(640, 480).slice(0, 200), jpeg(640, 480).slice(200)], 'show'],
    ['pieces that hold no picture', [bytes('<html>'), bytes('not found</html>')], 'broken'],
  ])('a fetched picture is measured from the pieces read: %s', async (_name, pieces, verdict) => {
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        pieces.forEach((p) => controller.enqueue(p));
        controller.close();
      },
    });
    vi.stubGlobal('fetch', async () => new Response(body));
    try {
      expect(await probePicture('http://server/p.png')).toBe(verdict);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('fromServer', () => {
  afterEach(() => localStorage.clear());
  test.each([
    ['http://127.0.0.1:9200/media/ab/x.png', true],
    ['http://127.0.0.1:9200', true],
    ['http://127.0.0.1:9201/media/x.png', false],
    ['http://localhost:9200/media/x.png', false],
    ['https://127.0.0.1:9200/media/x.png', false],
    ['http://192.168.1.1/x.png', false],
    ['file:///etc/passwd', false],
    ['data:image/png;base64,AAAA', false],
    ['/media/x.png', false],
    ['', false],
  ])('with the default server, %s: %s', (address, ok) => {
    expect(fromServer(address)).toBe(ok);
  });

  test('follows the configured server', () => {
    localStorage.setItem('serverIp', JSON.stringify('https://chat.example.com'));
    expect(fromServer('https://chat.example.com/media/x.png')).toBe(true);
    expect(fromServer('http://127.0.0.1:9200/media/x.png')).toBe(false);
  });
});

// Pictures and recordings that a server or a peer names: where they may come from, and how large a
// picture is before anything decodes it. A decoded picture costs four bytes a pixel whatever its
// file size: a 250 KB PNG of 16000 × 16000 grey pixels is a gigabyte in the web view.
import { DEFAULT_SERVER_IP, REQUEST_TIMEOUT_MS } from './http';
import { storedAddress } from './storage';

/** The most pixels a picture may have to be shown: far above any camera or screenshot (a 4K
 * screen is 8.3 million, a 48-megapixel phone picture 48 million). */
export const MAX_PICTURE_PIXELS = 50_000_000;

/** What is shown in place of a picture beyond that limit, which is never decoded. */
export const TOO_LARGE_PICTURE_TEXT = '图片过大，无法显示';

/** How far into a picture its size is looked for. A JPEG names its size after its metadata
 * (EXIF, colour profiles: 64 KB a segment, a few of them at most). */
export const PICTURE_PROBE_BYTES = 512 * 1024;

/** Whether an address lies under the configured chat server's origin: only there are pictures and
 * recordings fetched; the server handing out any other address (a LAN host, loopback) makes no
 * request go there. */
export function fromServer(address: string): boolean {
  try {
    const url = new URL(address);
    const server = new URL(storedAddress('serverIp', DEFAULT_SERVER_IP));
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.origin === server.origin;
  } catch {
    return false;
  }
}

/** What a picture's first bytes say: a raster size, a vector picture (drawn at the size it is
 * shown), or nothing known (not a picture, or its size lies further in). */
export type PictureHeader = { width: number; height: number } | 'vector' | null;

const u16be = (b: Uint8Array, i: number) => (b[i] << 8) | b[i + 1];
const u16le = (b: Uint8Array, i: number) => b[i] | (b[i + 1] << 8);
const u24le = (b: Uint8Array, i: number) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16);
const u32be = (b: Uint8Array, i: number) => ((b[i] << 24) >>> 0) + ((b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]);
const i32le = (b: Uint8Array, i: number) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16) | (b[i + 3] << 24);
const ascii = (b: Uint8Array, i: number, n: number) => String.fromCharCode(...b.subarray(i, i + n));
const size = (width: number, height: number) => ({ width, height });

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const isPng = (b: Uint8Array, at = 0) => b.length >= at + 24 && PNG_SIGNATURE.every((v, i) => b[at + i] === v) && ascii(b, at + 12, 4) === 'IHDR';
const pngSize = (b: Uint8Array, at = 0) => size(u32be(b, at + 16), u32be(b, at + 20));

function jpegSize(b: Uint8Array): PictureHeader {
  let i = 2;
  while (i + 9 < b.length) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1];
    // Fill bytes, and markers that stand alone.
    if (marker === 0xff) {
      i++;
      continue;
    }
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      i += 2;
      continue;
    }
    // Start of frame (not DHT, JPG or DAC, which share the range).
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) return size(u16be(b, i + 7), u16be(b, i + 5));
    if (marker === 0xd9 || marker === 0xda) return null;
    i += 2 + u16be(b, i + 2);
  }
  return null;
}

function webpSize(b: Uint8Array): PictureHeader {
  if (b.length < 30) return null;
  switch (ascii(b, 12, 4)) {
    case 'VP8X':
      return size(u24le(b, 24) + 1, u24le(b, 27) + 1);
    case 'VP8L': {
      const bits = b[21] | (b[22] << 8) | (b[23] << 16) | (b[24] << 24);
      return size((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
    }
    case 'VP8 ':
      return size(u16le(b, 26) & 0x3fff, u16le(b, 28) & 0x3fff);
    default:
      return null;
  }
}

function icoSize(b: Uint8Array): PictureHeader {
  const count = u16le(b, 4);
  if (count === 0 || b.length < 6 + count * 16) return null;
  let largest = size(0, 0);
  for (let e = 0; e < count; e++) {
    const entry = 6 + e * 16;
    const offset = i32le(b, entry + 12) >>> 0;
    // An entry may hold a whole PNG, which gives its own size whatever the directory says.
    let s = size(b[entry] || 256, b[entry + 1] || 256);
    if (offset + 8 <= b.length && PNG_SIGNATURE.every((v, i) => b[offset + i] === v)) {
      if (!isPng(b, offset)) return null;
      s = pngSize(b, offset);
    } else if (offset + 8 > b.length) return null;
    if (s.width * s.height > largest.width * largest.height) largest = s;
  }
  return largest;
}

// ISO-BMFF (AVIF): the image's spatial extent property, wherever it stands in the metadata.
function avifSize(b: Uint8Array): PictureHeader {
  for (let i = 4; i + 16 <= b.length; i++) {
    if (b[i] === 0x69 && ascii(b, i, 4) === 'ispe') return size(u32be(b, i + 8), u32be(b, i + 12));
  }
  return null;
}

/** The size a picture's first bytes give, for every raster format the web view shows (PNG, JPEG,
 * GIF, WebP, BMP, ICO, AVIF); SVG is a vector picture; anything else, or too few bytes, null. */
export function pictureHeader(b: Uint8Array): PictureHeader {
  if (isPng(b)) return pngSize(b);
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return jpegSize(b);
  if (b.length >= 10 && /^GIF8[79]a$/.test(ascii(b, 0, 6))) return size(u16le(b, 6), u16le(b, 8));
  if (b.length >= 16 && ascii(b, 0, 4) === 'RIFF' && ascii(b, 8, 4) === 'WEBP') return webpSize(b);
  if (b.length >= 26 && ascii(b, 0, 2) === 'BM') {
    // The old 12-byte header holds 16-bit sizes; every later one 32-bit, the height signed.
    return i32le(b, 14) === 12 ? size(u16le(b, 18), u16le(b, 20)) : size(Math.abs(i32le(b, 18)), Math.abs(i32le(b, 22)));
  }
  if (b.length >= 6 && u16le(b, 0) === 0 && (u16le(b, 2) === 1 || u16le(b, 2) === 2)) return icoSize(b);
  if (b.length >= 12 && ascii(b, 4, 4) === 'ftyp') return avifSize(b);
  const text = new TextDecoder().decode(b.subarray(0, 512)).replace(/^\uFEFF/, '').trimStart();
  if (/^<(\?xml|svg|!--|!DOCTYPE svg)/i.test(text)) return 'vector';
  return null;
}

/** What to do with a picture: show it, say it is too large, or take it as broken. */
export type PictureVerdict = 'show' | 'too-large' | 'broken';

export function pictureVerdict(header: PictureHeader): PictureVerdict {
  if (header === 'vector') return 'show';
  if (!header || header.width <= 0 || header.height <= 0) return 'broken';
  return header.width * header.height > MAX_PICTURE_PIXELS ? 'too-large' : 'show';
}

const bytesOfText = (text: string, limit: number) => {
  const n = Math.min(text.length, limit);
  const b = new Uint8Array(n);
  for (let i = 0; i < n; i++) b[i] = text.charCodeAt(i) & 0xff;
  return b;
};

/** The first bytes of a data URL, without a request. */
function dataUrlBytes(url: string): Uint8Array | null {
  const comma = url.indexOf(',');
  if (comma < 0) return null;
  const head = url.slice(5, comma);
  const body = url.slice(comma + 1);
  try {
    if (/;base64$/i.test(head)) {
      const chars = body.slice(0, Math.ceil(PICTURE_PROBE_BYTES / 3) * 4).replace(/[^A-Za-z0-9+/]/g, '');
      return bytesOfText(atob(chars.slice(0, chars.length - (chars.length % 4))), PICTURE_PROBE_BYTES);
    }
    return new TextEncoder().encode(decodeURIComponent(body.slice(0, PICTURE_PROBE_BYTES))).subarray(0, PICTURE_PROBE_BYTES);
  } catch {
    return null;
  }
}

/**
 * Reads no more of a picture than its header (at most PICTURE_PROBE_BYTES; the transfer is cut
 * there) and says whether it may be shown; 'failed' when it could not be read (no answer, an error
 * status). The whole picture is fetched once more only by the element that shows it, and only
 * when it is within bounds. A data URL is read in place.
 */
export async function probePicture(url: string, signal?: AbortSignal): Promise<PictureVerdict | 'failed'> {
  if (/^data:/i.test(url)) {
    const bytes = dataUrlBytes(url);
    return bytes ? pictureVerdict(pictureHeader(bytes)) : 'broken';
  }
  const abort = new AbortController();
  const cancel = () => abort.abort();
  signal?.addEventListener('abort', cancel, { once: true });
  const timer = setTimeout(cancel, REQUEST_TIMEOUT_MS);
  try {
    if (signal?.aborted) return 'failed';
    const response = await fetch(url, { signal: abort.signal });
    if (!response.ok || !response.body) return 'failed';
    // Read chunk by chunk until the header is there: a large picture is never read whole.
    const reader = response.body.getReader();
    const head = new Uint8Array(PICTURE_PROBE_BYTES);
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (value) {
        const take = Math.min(value.length, PICTURE_PROBE_BYTES - length);
        head.set(value.subarray(0, take), length);
        length += take;
      }
      const header = pictureHeader(head.subarray(0, length));
      if (header || done || length >= PICTURE_PROBE_BYTES) {
        void reader.cancel().catch(() => {});
        return pictureVerdict(header);
      }
    }
  } catch {
    return 'failed';
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', cancel);
    abort.abort();
  }
}

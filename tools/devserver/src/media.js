// Uploaded portraits, pictures, files and voice recordings live in a private
// temp folder under random ids; the web view loads them by URL without a
// token, so the id in the URL is the only thing that grants access.
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const TYPES = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', bmp: 'image/bmp',
  webp: 'image/webp', svg: 'image/svg+xml', tif: 'image/tiff', tiff: 'image/tiff', ico: 'image/x-icon',
  wav: 'audio/wav', mp3: 'audio/mpeg', ogg: 'audio/ogg', webm: 'audio/webm', m4a: 'audio/mp4',
  mp4: 'video/mp4', txt: 'text/plain; charset=utf-8', pdf: 'application/pdf', zip: 'application/zip',
  json: 'application/json', doc: 'application/msword', xls: 'application/vnd.ms-excel',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  xlsx: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
};

export function typeFromName(name) {
  const m = /\.([A-Za-z0-9]+)$/.exec(name || '');
  return (m && TYPES[m[1].toLowerCase()]) || 'application/octet-stream';
}

// A media type as a client may send it; anything else falls back to the name.
export function cleanType(type) {
  if (typeof type !== 'string') return null;
  const t = type.trim().toLowerCase();
  return /^[a-z0-9][a-z0-9!#$&^_.+-]*\/[a-z0-9][a-z0-9!#$&^_.+-]*$/.test(t) ? t : null;
}

// File names go into URL path segments; keep them readable (non-ASCII stays)
// but escape whatever would end or confuse the segment.
export function urlSegment(name) {
  return String(name).replace(/[\u0000-\u0020%/?#\\"<>`{}|^\u007f]/g, (c) =>
    encodeURIComponent(c) === c ? '%' + c.charCodeAt(0).toString(16).padStart(2, '0').toUpperCase() : encodeURIComponent(c));
}

export class MediaStore {
  constructor(maxBytes) {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovek-devserver-'));
    this.items = new Map();
    this.maxBytes = maxBytes;
  }

  newId() {
    return crypto.randomBytes(16).toString('hex');
  }

  urlPath(id, name) {
    return `/media/${id}/${urlSegment(name)}`;
  }

  has(id) {
    return this.items.has(id);
  }

  get(id) {
    return this.items.get(id);
  }

  putBuffer(id, name, type, buf) {
    const file = path.join(this.dir, id);
    fs.writeFileSync(file, buf);
    this.items.set(id, { file, name, type, size: buf.length });
  }

  // Streams a request body into the store. Resolves {size, sha256}; rejects
  // with {tooLarge: true} past the size limit, {sizeMismatch} when the body is
  // not the declared size. The previous copy (a re-upload) stays until the new
  // one is complete.
  putStream(id, name, type, stream, expectedSize = null) {
    const file = path.join(this.dir, `${id}.${crypto.randomBytes(4).toString('hex')}.part`);
    return new Promise((resolve, reject) => {
      const out = fs.createWriteStream(file, { mode: 0o600 });
      const hash = crypto.createHash('sha256');
      let size = 0;
      let failed = false;
      const fail = (err) => {
        if (failed) return;
        failed = true;
        stream.unpipe?.(out);
        out.destroy();
        fs.rm(file, { force: true }, () => reject(err));
      };
      stream.on('data', (chunk) => {
        size += chunk.length;
        hash.update(chunk);
        if (size > this.maxBytes) {
          stream.pause();
          fail({ tooLarge: true });
        }
      });
      stream.on('error', fail);
      stream.on('aborted', () => fail(new Error('aborted')));
      out.on('error', fail);
      out.on('finish', () => {
        if (failed) return;
        if (expectedSize !== null && size !== expectedSize) return fail({ sizeMismatch: true, size });
        const final = path.join(this.dir, id);
        fs.rename(file, final, (err) => {
          if (err) return fail(err);
          this.items.set(id, { file: final, name, type, size });
          resolve({ size, sha256: hash.digest('hex') });
        });
      });
      stream.pipe(out);
    });
  }

  remove(id) {
    const item = this.items.get(id);
    if (!item) return;
    fs.rmSync(item.file, { force: true });
    this.items.delete(id);
  }

  clear() {
    for (const item of this.items.values()) fs.rmSync(item.file, { force: true });
    this.items.clear();
  }

  destroy() {
    this.items.clear();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

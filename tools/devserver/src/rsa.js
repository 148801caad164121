// RSA key handling for the sign-in: the client encrypts the password with
// JSEncrypt (PKCS #1 v1.5). Node refuses v1.5 padding in privateDecrypt, so
// the padding is checked and stripped here after a raw (no padding) decrypt.
import crypto from 'node:crypto';
import fs from 'node:fs';

export function loadOrCreateKey(file) {
  if (file && fs.existsSync(file)) {
    const pem = fs.readFileSync(file, 'utf8');
    return crypto.createPrivateKey(pem);
  }
  const { privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });
  if (file) {
    fs.writeFileSync(file, privateKey.export({ type: 'pkcs8', format: 'pem' }), { mode: 0o600 });
  }
  return privateKey;
}

export function publicKeyPem(privateKey) {
  return crypto.createPublicKey(privateKey).export({ type: 'spki', format: 'pem' });
}

// Returns the plaintext Buffer, or null for anything that is not a well-formed
// v1.5 encryption block. The padding scan touches every byte whatever it finds,
// so the time taken does not tell where the check failed.
export function decryptPkcs1v15(privateKey, base64Text) {
  if (typeof base64Text !== 'string' || base64Text.length === 0) return null;
  if (!/^[A-Za-z0-9+/]+={0,2}$/.test(base64Text)) return null;
  const k = privateKey.asymmetricKeyDetails.modulusLength / 8;
  let ct = Buffer.from(base64Text, 'base64');
  if (ct.length === 0 || ct.length > k) return null;
  // JSEncrypt drops leading zero bytes of the ciphertext now and then.
  if (ct.length < k) ct = Buffer.concat([Buffer.alloc(k - ct.length), ct]);
  let em;
  try {
    em = crypto.privateDecrypt({ key: privateKey, padding: crypto.constants.RSA_NO_PADDING }, ct);
  } catch {
    return null;
  }
  if (em.length !== k) return null;
  let bad = em[0] | (em[1] ^ 2);
  let sep = 0; // index of the first zero byte after the padding string
  for (let i = 2; i < k; i++) {
    const isZero = ((em[i] - 1) >>> 31) & 1; // 1 when em[i] === 0
    const first = isZero & (sep === 0 ? 1 : 0);
    sep = first ? i : sep;
  }
  bad |= sep === 0 ? 1 : 0;
  bad |= sep < 10 ? 1 : 0; // at least eight padding bytes
  if (bad) return null;
  return em.subarray(sep + 1);
}

export function decryptPassword(privateKey, base64Text) {
  const buf = decryptPkcs1v15(privateKey, base64Text);
  if (!buf) return null;
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(buf);
  } catch {
    return null;
  }
}

const SCRYPT_KEYLEN = 32;

export function hashPassword(password) {
  const salt = crypto.randomBytes(16);
  return new Promise((resolve, reject) => {
    crypto.scrypt(password, salt, SCRYPT_KEYLEN, (err, key) => {
      if (err) reject(err);
      else resolve(`scrypt$${salt.toString('base64')}$${key.toString('base64')}`);
    });
  });
}

// A fixed dummy hash so that an unknown account costs the same scrypt run.
const DUMMY = `scrypt$${Buffer.alloc(16).toString('base64')}$${Buffer.alloc(SCRYPT_KEYLEN).toString('base64')}`;

export function verifyPassword(password, stored) {
  const [, saltB64, keyB64] = (stored || DUMMY).split('$');
  const salt = Buffer.from(saltB64, 'base64');
  const expected = Buffer.from(keyB64, 'base64');
  return new Promise((resolve) => {
    crypto.scrypt(password ?? '', salt, expected.length, (err, key) => {
      if (err) return resolve(false);
      resolve(crypto.timingSafeEqual(key, expected) && Boolean(stored));
    });
  });
}

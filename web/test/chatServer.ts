// Test support of the login and registration pages: a chat server behind the fake host that
// holds a real RSA key, so a test can check what the page encrypted.
import { fromBase64, toBase64 } from '../host/bridge';
import type { FakeHost } from './fakeHost';
import { ok, refused, serveRoutes, type Route } from './server';

// Generating keys is the slow part: one for the whole test file. Web Crypto makes it; the
// PKCS #1 v1.5 decryption, which Web Crypto does not offer, is done by hand below.
const pair = (await crypto.subtle.generateKey(
  { name: 'RSA-OAEP', modulusLength: 1024, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-256' },
  true,
  ['encrypt', 'decrypt'],
)) as CryptoKeyPair;
const spki = toBase64(new Uint8Array(await crypto.subtle.exportKey('spki', pair.publicKey)));
export const PUBLIC_KEY_PEM = `-----BEGIN PUBLIC KEY-----\n${spki.match(/.{1,64}/g)!.join('\n')}\n-----END PUBLIC KEY-----\n`;
const jwk = await crypto.subtle.exportKey('jwk', pair.privateKey);

const fromBase64Url = (text: string) => fromBase64(text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4));
const toBig = (bytes: Uint8Array) => bytes.reduce((n, b) => (n << 8n) | BigInt(b), 0n);
const N = toBig(fromBase64Url(jwk.n!));
const D = toBig(fromBase64Url(jwk.d!));
const K = fromBase64Url(jwk.n!).length;

function modPow(base: bigint, exp: bigint, mod: bigint): bigint {
  let result = 1n;
  base %= mod;
  for (; exp > 0n; exp >>= 1n) {
    if (exp & 1n) result = (result * base) % mod;
    base = (base * base) % mod;
  }
  return result;
}

/** Undoes RSA with PKCS #1 v1.5 padding (00 02 <at least 8 non-zero bytes> 00 <message>). */
export function decrypt(base64: string): string {
  let m = modPow(toBig(fromBase64(base64)), D, N);
  const block = new Uint8Array(K);
  for (let i = K - 1; i >= 0; i--, m >>= 8n) block[i] = Number(m & 0xffn);
  if (block[0] !== 0 || block[1] !== 2) throw new Error('not PKCS #1 v1.5 padded');
  const end = block.indexOf(0, 2);
  if (end < 10) throw new Error('padding too short');
  return new TextDecoder().decode(block.subarray(end + 1));
}

/** Serves the sign-in paths; `routes` replaces the answer of a path. Every request is kept. */
export function serveChat(host: FakeHost, routes: Record<string, Route> = {}) {
  const accounts = new Map<string, string>([['alice', 'alice123']]);
  const server = serveRoutes(host, {
    '/v1/api/login/public-key': () => ok(PUBLIC_KEY_PEM),
    '/v1/api/login': (r) =>
      accounts.get(r.json.account) === decrypt(r.json.password)
        ? ok({ userId: '7', username: '爱丽丝', token: 'tok-new', portrait: 'http://p/7.png' })
        : refused(1, '账号或密码错误'),
    '/v1/api/user/register': (r) => {
      if (accounts.has(r.json.account)) return refused(409, '账号已存在');
      accounts.set(r.json.account, decrypt(r.json.password));
      return ok();
    },
    ...routes,
  });
  return { ...server, accounts };
}

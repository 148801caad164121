// What the login and registration pages share: the password's RSA encryption and the texts their
// error toasts show. The RSA library is a script of its own, fetched only by these two pages.
import type { JSEncrypt } from 'jsencrypt';
import { errorText } from '../../core/http';
import { whenIdle } from '../../core/idle';
import type { Envelope } from '../../core/records';

/** Shown when the server's key cannot encrypt the password (no key, a broken key, or a password
 * longer than the key takes). Nothing is sent then. */
export const ENCRYPT_FAILED = '密码加密失败，请检查服务器地址或缩短密码~';

/** Shown for a reply that is not the server's envelope. */
export const BAD_REPLY = '服务器回复有误~';

let rsaLibrary: Promise<typeof JSEncrypt> | undefined;

/** The RSA library, fetched once; pages call this ahead (when idle) so a sign-in does not wait. */
export function loadRsa(): Promise<typeof JSEncrypt> {
  if (!rsaLibrary) {
    const loading = import('./rsa').then((m) => m.JSEncrypt);
    // A failed fetch is tried again by the next caller.
    loading.catch(() => (rsaLibrary = undefined));
    rsaLibrary = loading;
  }
  return rsaLibrary;
}

/** The password's UTF-8 bytes encrypted with the server's public key (RSA, PKCS #1 v1.5), as
 * base64; null when that is impossible. */
export function encryptPassword(Rsa: typeof JSEncrypt, publicKey: unknown, password: string): string | null {
  // Without a key JSEncrypt would quietly make up one of its own: the server could never read
  // the result.
  if (typeof publicKey !== 'string' || publicKey.trim() === '') return null;
  try {
    const rsa = new Rsa();
    rsa.setPublicKey(publicKey);
    const cipher = rsa.encrypt(password);
    return typeof cipher === 'string' && cipher !== '' ? cipher : null;
  } catch {
    return null;
  }
}

/** Fetches the RSA library once the page is idle after its first paint. Returns the cancel. */
export const loadRsaWhenIdle = () => whenIdle(() => void loadRsa().catch(() => {}));

/** The reply as an envelope, or null when the server sent something else. */
export function asEnvelope<T>(reply: unknown): Envelope<T> | null {
  if (!reply || typeof reply !== 'object' || Array.isArray(reply)) return null;
  return typeof (reply as { code?: unknown }).code === 'number' ? (reply as Envelope<T>) : null;
}

/** The server's error text of a refused call, always plain text. */
export function serverMsg(reply: Envelope<unknown>): string {
  const msg = (reply as { msg?: unknown }).msg;
  if (typeof msg === 'string' && msg !== '') return msg;
  return '请求失败 (' + reply.code + ')';
}

/** Fetches the server's public key (a new one for every attempt) and encrypts the password with
 * it. Every failure comes back as the text to show: a sign-in or registration without a usable
 * ciphertext is never sent. */
export async function encryptWithServerKey(
  password: string,
  publicKey: () => Promise<unknown>,
): Promise<{ cipher: string } | { error: string }> {
  // The library arrives while the key is on its way.
  const library = loadRsa().catch(() => null);
  let reply: Envelope<unknown> | null;
  try {
    reply = asEnvelope(await publicKey());
  } catch (e) {
    return { error: errorText(e) };
  }
  if (!reply) return { error: BAD_REPLY };
  if (reply.code !== 0) return { error: serverMsg(reply) };
  const Rsa = await library;
  const cipher = Rsa ? encryptPassword(Rsa, reply.data, password) : null;
  return cipher === null ? { error: ENCRYPT_FAILED } : { cipher };
}

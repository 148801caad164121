// Shared by the message-burst tests and bench/messages: a signed-in home window without going
// through the login form, what its chat badge shows, and the server falling quiet after a burst.
import { waitFor } from './harness.mjs';

/** Hands a server session of `account` to the program and opens its home window, the way the login
 * page does after a sign-in. Returns {page, user: {id, token}}. */
export async function openHomeAs(app, server, account) {
  const login = await app.waitForWindow('login');
  await login.waitForFunction(() => !!window.__tovekCore);
  const user = await server.control('token', { account });
  await login.evaluate(
    async (u, http, ws) => {
      const core = window.__tovekCore;
      core.setStorage('serverIp', http);
      core.setStorage('serverWs', ws);
      await window.__TOVEK__.invoke('save_user_info', { userid: u.id, username: u.id, token: u.token, portrait: '' });
      // The login window closes once the home window exists: nothing to wait for here.
      setTimeout(() => core.openHome(), 0);
    },
    user,
    server.httpUrl,
    server.wsUrl,
  );
  const page = await app.waitForWindow('home', { timeout: 30000 });
  await page.waitForSelector('.home-nav-option');
  return { page, user };
}

/** The text of the chat entry's unread badge, or null when none shows. */
export function chatBadge(page) {
  return page.evaluate(() => document.querySelector('[data-nav="chat"] .home-nav-option-tip')?.textContent ?? null);
}

/** The API's answer for a session (throws unless code is 0). */
export async function api(server, token, path, body) {
  const r = await fetch(server.httpUrl + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json', 'x-token': token },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const envelope = await r.json();
  if (envelope.code !== 0) throw new Error(`${path}: ${JSON.stringify(envelope)}`);
  return envelope.data;
}

/** Waits until the server has seen no API request for a second. */
export async function serverQuiet(server) {
  let last = '';
  await waitFor(async () => {
    const now = JSON.stringify(await server.control('request-counts'));
    const same = now === last;
    last = now;
    return same;
  }, { interval: 1000, timeout: 60000, message: 'no more requests' });
}

// The user's settings: every key the settings pages write round-trips per user, and a refused
// update changes nothing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { start, api, ok, makeUsers } from '../test-support/harness.js';

test('settings: updates round-trip per user; bad keys and values are refused and change nothing', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a, b } = await makeUsers(server, ['a', 'b']);
  const sets = async (u) => (await ok(server, 'GET', '/v1/api/user-set', { token: u.token })).sets;
  const update = (u, key, value) => api(server, 'POST', '/v1/api/user-set/update', { token: u.token, body: { key, value } });
  const before = await sets(a);

  const changes = {
    sendMsgShortcut: 'Alt + Enter',
    bootstrap: true,
    friendMsgNotify: false,
    msgTone: false,
    audioVideoTone: false,
    screenshot: 'Ctrl + Shift + S',
    openUnreadMsg: '',
    hideOrShowHome: 'Command + F5',
    closeMsgWindow: 'F9',
    command: 'Ctrl + Alt + K',
  };
  for (const [key, value] of Object.entries(changes)) {
    const r = await update(a, key, value);
    assert.equal(r.json.code, 0, `${key}: ${JSON.stringify(r.json)}`);
  }
  assert.deepEqual(await sets(a), changes);
  assert.deepEqual(await sets(b), before, "another user's settings stay");

  for (const [key, value] of [
    ['sendMsgShortcut', 'Ctrl + Enter'],
    ['bootstrap', 'true'],
    ['msgTone', 1],
    ['command', 5],
    ['command', 'x'.repeat(101)],
    ['token', 'abc'],
    ['', true],
  ]) {
    const r = await update(a, key, value);
    assert.equal(r.json.code, 400, `${key}=${JSON.stringify(value)}: ${JSON.stringify(r.json)}`);
  }
  assert.deepEqual(await sets(a), changes);
  assert.equal((await api(server, 'POST', '/v1/api/user-set/update', { body: { key: 'msgTone', value: true } })).json.code, 401);
});

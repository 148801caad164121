// Injected server faults: each kind, by path pattern, method and count, on JSON calls and uploads;
// stalls held until cleared.
import test from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { start, control, makeUsers, rawUpload, sleep } from '../test-support/harness.js';

/** A raw request: status, body text, and whether the connection was cut before the body's end. */
function raw(server, method, path, { token, body, headers = {} } = {}) {
  return new Promise((resolve) => {
    const req = http.request(server.httpUrl + path, { method, headers: { 'x-token': token ?? '', ...headers } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode, text, cut: false }));
      res.on('aborted', () => resolve({ status: res.statusCode, text, cut: true }));
      res.on('error', () => resolve({ status: res.statusCode, text, cut: true }));
    });
    req.on('error', (e) => resolve({ status: 0, text: '', cut: true, error: e.code }));
    req.end(body);
  });
}

test('each kind of fault, by pattern, method and count; then normal answers again', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a } = await makeUsers(server, ['a']);
  const info = () => raw(server, 'GET', '/v1/api/user/info', { token: a.token });

  await control(server, 'faults', { path: '/v1/api/user/*', kind: 'status', count: 2 });
  const failed = await info();
  assert.deepEqual([failed.status, /^500/.test(failed.text)], [500, true]);
  assert.equal((await info()).status, 500);
  assert.equal(JSON.parse((await info()).text).code, 0, 'the rule outlived its count');

  await control(server, 'faults', { path: '*', kind: 'not-json', method: 'POST', count: 1 });
  assert.equal(JSON.parse((await info()).text).code, 0, 'a POST rule took a GET');
  const search = await raw(server, 'POST', '/v1/api/user/search', { token: a.token, body: '{"userInfo":"a"}', headers: { 'Content-Type': 'application/json' } });
  assert.equal(search.status, 200);
  assert.throws(() => JSON.parse(search.text));

  await control(server, 'faults', { path: '/v1/api/user/info', kind: 'drop', count: 1 });
  const dropped = await info();
  assert.equal(dropped.status, 200);
  assert.ok(dropped.cut, 'the connection was not cut');
  assert.throws(() => JSON.parse(dropped.text));

  const malformed = { code: 0, msg: 'success', data: [null, 'x', { name: { no: 'text' } }] };
  await control(server, 'faults', { path: '/v1/api/user/info', kind: 'reply', body: malformed, count: 1 });
  const replied = await info();
  assert.deepEqual([replied.status, JSON.parse(replied.text)], [200, malformed]);

  await control(server, 'faults', { path: '/v1/api/user/info', kind: 'stall', delayMs: 300, count: 1 });
  const t0 = Date.now();
  assert.equal(JSON.parse((await info()).text).code, 0, 'a delayed answer is the normal one');
  assert.ok(Date.now() - t0 >= 290);
  // A delayed request with a body: its handler reads the body as sent.
  await control(server, 'faults', { path: '/v1/api/user/search', kind: 'stall', delayMs: 300, count: 1 });
  const delayedSearch = await raw(server, 'POST', '/v1/api/user/search', { token: a.token, body: '{"userInfo":"a"}', headers: { 'Content-Type': 'application/json' } });
  assert.equal(JSON.parse(delayedSearch.text).code, 0, delayedSearch.text);
  // Any other kind with a delay strikes late.
  await control(server, 'faults', { path: '/v1/api/user/info', kind: 'status', status: 502, delayMs: 300, count: 1 });
  const t1 = Date.now();
  assert.equal((await info()).status, 502);
  assert.ok(Date.now() - t1 >= 290);

  // Unlimited until cleared: a held request ends (cut) when the rules are cleared.
  await control(server, 'faults', { path: '/v1/api/user/info', kind: 'stall' });
  const held = [info(), info()];
  await sleep(200);
  const [rule] = await control(server, 'faults');
  assert.deepEqual([rule.kind, rule.hits], ['stall', 2]);
  await control(server, 'faults', { clear: true });
  for (const r of await Promise.all(held)) assert.ok(r.cut, 'a stalled request was answered');
  assert.equal(JSON.parse((await info()).text).code, 0);
  assert.deepEqual(await control(server, 'faults'), []);
});

test('an endless reply goes on as fast as it is read, or at its rate, until the client goes', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a } = await makeUsers(server, ['a']);
  // Reads the reply for ms (or until limit bytes): {status, bytes, head}.
  const read = (ms, limit = Infinity, seen = {}) =>
    new Promise((resolve) => {
      const req = http.request(`${server.httpUrl}/v1/api/chat-list/list`, { headers: { 'x-token': a.token } }, (res) => {
        Object.assign(seen, { chunked: res.headers['transfer-encoding'] === 'chunked', length: res.headers['content-length'] });
        let bytes = 0;
        let head = '';
        const done = () => {
          clearTimeout(timer);
          req.destroy();
          resolve({ status: res.statusCode, bytes, head });
        };
        const timer = setTimeout(done, ms);
        res.on('data', (c) => {
          if (head.length < 40) head += c.toString('latin1');
          bytes += c.length;
          if (bytes >= limit) done();
        });
      });
      req.end();
    });
  await control(server, 'faults', { path: '/v1/api/chat-list/*', kind: 'endless', count: 1 });
  const fast = await read(20000, 8 * 1024 * 1024);
  assert.equal(fast.status, 200);
  assert.ok(fast.head.startsWith('{"code":0,"msg":"success","data":"xxx'), fast.head);
  assert.ok(fast.bytes >= 8 * 1024 * 1024, `only ${fast.bytes} bytes in 20 s`);

  // One body to the connection's end: neither chunks nor a length.
  await control(server, 'faults', { path: '/v1/api/chat-list/*', kind: 'endless', framing: 'close', count: 1 });
  const seen = {};
  assert.ok((await read(10000, 4 * 1024 * 1024, seen)).bytes >= 4 * 1024 * 1024);
  assert.deepEqual(seen, { chunked: false, length: undefined });

  await control(server, 'faults', { path: '/v1/api/chat-list/*', kind: 'endless', rate: 100_000, count: 1 });
  const slow = await read(1000);
  assert.ok(slow.bytes > 50_000 && slow.bytes < 200_000, `${slow.bytes} bytes in 1 s at 100 kB/s`);
  // The client went: the rule's requests are over, and the next request is answered normally.
  assert.equal(JSON.parse((await raw(server, 'GET', '/v1/api/chat-list/list', { token: a.token })).text).code, 0);
});

test('an upload is read in full before its reply fails; bad rules are refused', async (t) => {
  const server = await start();
  t.after(() => server.close());
  const { a } = await makeUsers(server, ['a']);
  await control(server, 'faults', { path: '/v1/api/user/upload/portrait', kind: 'status', status: 503 });
  const up = await rawUpload(server, '/v1/api/user/upload/portrait', a.token, Buffer.alloc(256 * 1024, 7), { name: 'a.png', type: 'image/png' });
  assert.equal(up.status, 503, 'the upload got no answer of its own');
  for (const bad of [{ path: 'x', kind: 'drop' }, { path: '*', kind: 'melt' }, { path: '*', kind: 'stall', count: 0 }, { path: '*', kind: 'reply' }, { path: '*', kind: 'endless', rate: 0 }, { path: '*', kind: 'endless', framing: 'lines' }]) {
    await assert.rejects(control(server, 'faults', bad));
  }
  // Reset clears the rules too.
  await control(server, 'reset', {});
  assert.deepEqual(await control(server, 'faults'), []);
});

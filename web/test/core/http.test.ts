import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { installFakeHost } from '../fakeHost';
import type { FakeHost, FakeHttpReply, FakeHttpRequest } from '../fakeHost';
import { BAD_BODY_TEXT, MAX_UPLOAD_BYTES, REQUEST_TIMEOUT_MS, TIMEOUT_TEXT, TOO_LARGE_TEXT, TRANSFER_IDLE_TIMEOUT_MS, failureText, request } from '../../core/http';
import { setStorage } from '../../core/storage';

let host: FakeHost;
let seen: FakeHttpRequest[];
let reply: (r: FakeHttpRequest) => FakeHttpReply;

beforeEach(() => {
  localStorage.clear();
  host = installFakeHost({ label: 'home', session: { user_id: '1', token: 'tok-1' } });
  seen = [];
  reply = () => ({ body: { code: 0, msg: '', data: null } });
  host.serveHttp((r) => {
    seen.push(r);
    return reply(r);
  });
  vi.spyOn(console, 'log').mockImplementation(() => {});
});

afterEach(() => {
  host.uninstall();
  vi.restoreAllMocks();
});

describe('JSON calls: the reply decides the outcome', () => {
  const unreachable = 'error sending request for url (http://127.0.0.1:9200/v1/api/user/info)';
  test.each([
    ['200 with code 0', () => ({ body: { code: 0, msg: '', data: { a: 1 } } }), { resolves: { code: 0, msg: '', data: { a: 1 } } }],
    ['200 with code 1 is no rejection', () => ({ body: { code: 1, msg: '密码错误', data: null } }), { resolves: { code: 1, msg: '密码错误', data: null } }],
    ['500', () => ({ status: 500, body: { code: 500, msg: 'boom' } }), { rejects: 'Request failed with status code 500' }],
    ['404', () => ({ status: 404, body: 'not found' }), { rejects: 'Request failed with status code 404' }],
    ['200 with a body that is no JSON', () => ({ body: '<html>' }), { rejects: '网络错误: ' + BAD_BODY_TEXT }],
    ['unreachable server', () => { throw unreachable; }, { rejects: '网络错误: ' + unreachable }],
  ] as [string, () => FakeHttpReply, { resolves?: unknown; rejects?: string; rejectsStarting?: string }][])(
    '%s',
    async (_name, answer, expected) => {
      reply = answer;
      for (const call of [() => request.get('/v1/api/user/info'), () => request.post('/v1/api/user/update', { a: 1 })]) {
        const outcome = await call().then(
          (v) => ({ ok: v }),
          (e) => ({ err: e }),
        );
        if (expected.resolves) expect(outcome).toEqual({ ok: expected.resolves });
        if (expected.rejects) expect(outcome).toEqual({ err: { message: expected.rejects } });
        if (expected.rejectsStarting) {
          const message = (outcome as { err: { message: string } }).err.message;
          expect(message.startsWith(expected.rejectsStarting)).toBe(true);
          expect(message.length).toBeGreaterThan(expected.rejectsStarting.length);
        }
      }
    },
  );
});

describe('JSON calls: what goes out', () => {
  test('exactly the token and JSON headers; GET without body, POST with the data', async () => {
    await request.get('/v1/api/user/unread');
    await request.post('/v1/api/friend/agree', { notifyId: '9', skipped: undefined });
    await request.post('/v1/api/chat-list/read/all');
    expect(seen.map((r) => [r.method, r.url, r.headers, r.body])).toEqual([
      ['GET', 'http://127.0.0.1:9200/v1/api/user/unread', [['x-token', 'tok-1'], ['Content-Type', 'application/json']], null],
      ['POST', 'http://127.0.0.1:9200/v1/api/friend/agree', [['x-token', 'tok-1'], ['Content-Type', 'application/json']], '{"notifyId":"9"}'],
      ['POST', 'http://127.0.0.1:9200/v1/api/chat-list/read/all', [['x-token', 'tok-1'], ['Content-Type', 'application/json']], '{}'],
    ]);
  });

  test('the token is read for every call; an empty one is still sent', async () => {
    host.session.token = '';
    await request.get('/v1/api/user/info');
    host.session.token = 'tok-2';
    await request.get('/v1/api/user/info');
    expect(seen.map((r) => r.headers[0])).toEqual([
      ['x-token', ''],
      ['x-token', 'tok-2'],
    ]);
    expect(host.callsOf('get_user_info')).toHaveLength(2);
  });

  test.each([
    ['absent', undefined, 'http://127.0.0.1:9200/v1/api/user/info'],
    ['empty', '', 'http://127.0.0.1:9200/v1/api/user/info'],
    ['set', 'http://10.0.0.5:8000', 'http://10.0.0.5:8000/v1/api/user/info'],
    ['with a trailing slash', 'http://10.0.0.5:8000/', 'http://10.0.0.5:8000//v1/api/user/info'],
  ])('serverIp %s', async (_name, ip, url) => {
    if (ip !== undefined) setStorage('serverIp', ip);
    await request.get('/v1/api/user/info');
    expect(seen[0].url).toBe(url);
  });

  test('a serverIp changed between two calls is used by the second', async () => {
    setStorage('serverIp', 'http://a.test:1');
    await request.get('/v1/api/user/info');
    setStorage('serverIp', 'http://b.test:2');
    await request.post('/v1/api/user/update', {});
    expect(seen.map((r) => r.url)).toEqual(['http://a.test:1/v1/api/user/info', 'http://b.test:2/v1/api/user/update']);
  });

  test.each([
    ['no params', {}, ''],
    ['values encoded, keys as given, in insertion order', { fileName: 'a b.png', targetId: 7 }, '?fileName=a%20b.png&targetId=7'],
    ['reserved characters in a value', { friendInfo: '&x=1#?' }, '?friendInfo=%26x%3D1%23%3F'],
    ['a key without value is left out', { friendInfo: undefined }, ''],
  ])('GET query: %s', async (_name, params, query) => {
    await request.get('/v1/api/user/get/img', params);
    expect(seen[0].url).toBe('http://127.0.0.1:9200/v1/api/user/get/img' + query);
  });

  test('the console record has address, method and data, but no password', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => {});
    await request.post('/v1/api/login', { account: 'alice', password: 'RSA-CIPHERTEXT' });
    await request.get('/v1/api/user/get/img', { fileName: 'a.png' });
    const printed = JSON.stringify(log.mock.calls);
    expect(printed).not.toContain('RSA-CIPHERTEXT');
    expect(printed).toContain('alice');
    expect(printed).toContain('http://127.0.0.1:9200/v1/api/login');
    expect(printed).toContain('POST');
    expect(printed).toContain('a.png');
    // The server still gets the password.
    expect(JSON.parse(seen[0].body!)).toEqual({ account: 'alice', password: 'RSA-CIPHERTEXT' });
  });
});

describe('raw upload', () => {
  const headersOf = () => Object.fromEntries(host.last('http|fetch')!.headers!.clientConfig.headers);

  test('an empty file sends nothing and reads no token', async () => {
    await expect(request.upload('/v1/api/user/upload/portrait', new File([], 'a.png'))).resolves.toBeUndefined();
    expect(host.calls).toEqual([]);
  });

  test('a one-byte file: caller headers first, then token, name, type, size; bytes as body', async () => {
    const file = new File(['x'], 'photo.png', { type: 'image/png' });
    await expect(request.upload('/v1/api/message/send/file', file, { msgId: '55' })).resolves.toEqual({ code: 0, msg: '', data: null });
    // The bytes go as the call's raw body, the request in its headers: Base64 inside JSON would
    // hold a body to the bridge's 16 MiB for a message.
    const call = host.last('http|fetch')!;
    expect([call.args, [...call.raw!]]).toEqual([undefined, [...new TextEncoder().encode('x')]]);
    const config = call.headers!.clientConfig;
    expect(config.method).toBe('POST');
    expect(config.url).toBe('http://127.0.0.1:9200/v1/api/message/send/file');
    expect(config.headers).toEqual([
      ['msgId', '55'],
      ['x-token', 'tok-1'],
      ['name', 'photo.png'],
      ['type', 'image/png'],
      ['size', '1'],
      ['Content-Type', 'image/png'],
    ]);
    expect(seen[0].body).toBe('x');
  });

  test.each([
    ['a Chinese name', '照片 1.png', '%E7%85%A7%E7%89%87%201.png'],
    ['a name with "%"', 'a%20b.png', 'a%2520b.png'],
    ['a name with a line break', 'a\r\nb.png', 'a%0D%0Ab.png'],
    ['a plain name with a blank', 'a b.png', 'a b.png'],
  ])('%s is sent as a valid header value that decodes to the name', async (_n, name, sent) => {
    await request.upload('/v1/api/talk/upload/img', new File(['xy'], name, { type: 'image/png' }), { talkId: '3' });
    expect(headersOf().name).toBe(sent);
    expect(decodeURIComponent(headersOf().name)).toBe(name);
  });

  test('a file larger than the bridge carries is refused in words before anything is sent', async () => {
    const huge = { size: MAX_UPLOAD_BYTES + 1, type: 'image/png', name: 'big.png', arrayBuffer: () => Promise.reject(new Error('read')) };
    await expect(request.upload('/v1/api/message/send/file', huge as unknown as File)).rejects.toEqual({ message: TOO_LARGE_TEXT });
    expect(host.callsOf('http|fetch')).toEqual([]);
    expect(failureText({ message: TOO_LARGE_TEXT })).toBe(TOO_LARGE_TEXT);
  });

  test('a failed upload rejects like a JSON call', async () => {
    reply = () => ({ status: 413 });
    await expect(request.upload('/v1/api/user/upload/portrait', new File(['x'], 'a.png'))).rejects.toEqual({
      message: 'Request failed with status code 413',
    });
  });
});

describe('host transfers', () => {
  test('uploadFile: headers, path, a 32-bit id, progress passed on, reply parsed', async () => {
    host.on('upload|upload', (a) => {
      host.post(a.onProgress, { progress: 8192, total: 8192 });
      host.post(a.onProgress, { progress: 100, total: 8292 });
      return '{"code":0,"msg":"","data":null}';
    });
    const progress = vi.fn();
    setStorage('serverIp', 'http://srv:1');
    await expect(request.uploadFile('/v1/api/message/send/file', { path: '/home/u/a.txt', msgId: 77 }, progress)).resolves.toEqual({
      code: 0,
      msg: '',
      data: null,
    });
    const args = host.last('upload|upload')!.args;
    expect(args).toMatchObject({ url: 'http://srv:1/v1/api/message/send/file', filePath: '/home/u/a.txt', headers: { msgId: '77', 'x-token': 'tok-1' } });
    expect(Number.isInteger(args.id) && args.id >= 0 && args.id <= 0xffffffff).toBe(true);
    expect(progress.mock.calls).toEqual([[{ progress: 8192, total: 8192 }], [{ progress: 100, total: 8292 }]]);
  });

  test("uploadFile passes the host's rejection on unchanged", async () => {
    const failure = { message: 'request failed with status code 413: too large', kind: 'status', status: 413 };
    host.on('upload|upload', () => {
      throw failure;
    });
    await expect(request.uploadFile('/v1/api/message/send/file', { path: '/a', msgId: '1' })).rejects.toEqual(failure);
  });

  test("downloadFile asks the host to write the reply to the path; its failure passes unchanged", async () => {
    const failure = { message: 'request failed with status code 404: ', kind: 'status', status: 404 };
    host.on('upload|download', () => {
      throw failure;
    });
    await expect(request.downloadFile('/v1/api/message/get/file', { path: '/tmp/x.pdf', msgId: '5' })).rejects.toEqual(failure);
    expect(host.last('upload|download')!.args).toMatchObject({
      url: 'http://127.0.0.1:9200/v1/api/message/get/file',
      filePath: '/tmp/x.pdf',
      headers: { msgId: '5', 'x-token': 'tok-1' },
    });
    // No announced size, no limit beyond the reply's own length.
    expect(host.last('upload|download')!.args).not.toHaveProperty('maxBytes');
  });

  test('downloadFile hands the host the size the message announced, when it is one', async () => {
    host.on('upload|download', () => null);
    for (const [size, sent] of [[21, 21], [0, undefined], [-1, undefined], [1.5, undefined], [2 ** 60, undefined]]) {
      await request.downloadFile('/v1/api/message/get/file', { path: '/tmp/x.pdf', msgId: '5', size: size as number });
      expect(host.last('upload|download')!.args.maxBytes, String(size)).toBe(sent);
    }
  });
});

describe('a server that never answers, or answers what is no JSON', () => {
  afterEach(() => vi.useRealTimers());

  test('a stalled JSON call or upload is given up at the shipped timeout, and the host request cancelled', async () => {
    expect(request.timeoutMs).toBe(REQUEST_TIMEOUT_MS);
    expect(REQUEST_TIMEOUT_MS).toBe(20_000);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    host.hold('http|fetch_send');
    host.on('http|fetch_cancel', () => null);
    for (const call of [
      () => request.get('/v1/api/user/info'),
      () => request.upload('/v1/api/message/send/file', new File(['abc'], 'a.png', { type: 'image/png' }), { msgId: '3' }),
    ]) {
      const outcome = call().then(
        () => 'resolved',
        (e) => e,
      );
      await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS - 100);
      expect(await Promise.race([outcome, Promise.resolve('pending')])).toBe('pending');
      await vi.advanceTimersByTimeAsync(100);
      expect(await outcome).toEqual({ message: '网络错误: ' + TIMEOUT_TEXT });
    }
    const rids = host.callsOf('http|fetch_cancel').map((c) => c.args.rid);
    expect(rids).toHaveLength(2);
    expect(new Set(rids).size).toBe(2);
  });

  test('a timely reply is not cut off, and leaves no timer behind', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await expect(request.get('/v1/api/user/info')).resolves.toEqual({ code: 0, msg: '', data: null });
    expect(vi.getTimerCount()).toBe(0);
    expect(host.callsOf('http|fetch_cancel')).toHaveLength(0);
  });

  test('a file transfer carries the idle timeout to the host; a reply that is no JSON is a network error', async () => {
    host.on('upload|upload', () => '<html>502 Bad Gateway</html>');
    const outcome = await request.uploadFile('/v1/api/message/send/file', { path: '/a', msgId: '1' }).catch((e) => e);
    expect(outcome).toEqual({ message: '网络错误: ' + BAD_BODY_TEXT });
    expect(host.last('upload|upload')!.args.idleTimeout).toBe(TRANSFER_IDLE_TIMEOUT_MS);
    expect(TRANSFER_IDLE_TIMEOUT_MS).toBe(30_000);
  });
});

describe('a refused session', () => {
  // Every case uses a token of its own: a window reports each token once.
  let n = 0;
  const refusals = () => host.callsOf('event|emit').filter((c) => c.args.event === 'session-refused').map((c) => c.args.payload);
  const settle = (p: Promise<unknown>) => p.then(() => 'resolved', () => 'rejected');
  const file = () => new File(['x'], 'a.png', { type: 'image/png' });

  test.each([
    ['a JSON call answered with code 401', () => ({ body: { code: 401, msg: '请先登录', data: null } }), () => request.get('/v1/api/user/info')],
    ['a JSON call answered with HTTP 401', () => ({ status: 401, body: '' }), () => request.post('/v1/api/user/update', {})],
    ['a raw upload answered with code 401', () => ({ body: { code: 401, msg: '请先登录', data: null } }), () => request.upload('/v1/api/user/upload/portrait', file())],
    ['a transfer upload refused with 401', null, () => request.uploadFile('/v1/api/message/send/file', { path: '/a', msgId: '1' })],
    ['a transfer upload answered with code 401', null, () => request.uploadFile('/v1/api/message/send/file', { path: '/a', msgId: '2' })],
    ['a download refused with 401', null, () => request.downloadFile('/v1/api/message/get/file', { path: '/a', msgId: '1' })],
  ] as [string, (() => FakeHttpReply) | null, () => Promise<unknown>][])('%s: two such calls, one report of their token', async (what, answer, call) => {
    const token = 'tok-refused-' + ++n;
    host.session.token = token;
    if (answer) reply = answer;
    host.on('upload|upload', () => {
      if (what.includes('code 401')) return '{"code":401,"msg":"请先登录","data":null}';
      throw { message: 'request failed with status code 401: {"code":401}', kind: 'status', status: 401 };
    });
    host.on('upload|download', () => {
      throw { message: 'request failed with status code 401: ', kind: 'status', status: 401 };
    });
    await settle(call());
    await settle(call());
    expect(refusals()).toEqual([{ token }]);
  });

  test.each([
    ['other refusals', () => ({ body: { code: 403, msg: '无权访问', data: null } }), 'tok-a'],
    ['other statuses', () => ({ status: 500, body: '' }), 'tok-b'],
    ['a call without a session (before any sign-in)', () => ({ body: { code: 401, msg: '请先登录', data: null } }), ''],
  ] as [string, () => FakeHttpReply, string][])('%s report nothing', async (_what, answer, token) => {
    host.session.token = token;
    reply = answer;
    await settle(request.get('/v1/api/user/info'));
    expect(refusals()).toEqual([]);
  });

  // The host's text is for people: the server's body is in it, and a file's path may be.
  test.each([
    ['another status whose text reads like a refusal', { message: 'request failed with status code 401: x', kind: 'status', status: 500 }],
    ['a failure that is no answer of the server', { message: 'request failed with status code 401: x', kind: 'other', status: 401 }],
    ['a plain text', 'request failed with status code 401: {"code":401}'],
  ])('a transfer failing with %s reports nothing', async (_what, failure) => {
    host.session.token = 'tok-c';
    host.on('upload|upload', () => {
      throw failure;
    });
    host.on('upload|download', () => {
      throw failure;
    });
    await settle(request.uploadFile('/v1/api/message/send/file', { path: '/a', msgId: '1' }));
    await settle(request.downloadFile('/v1/api/message/get/file', { path: '/a', msgId: '1' }));
    expect(refusals()).toEqual([]);
  });

  test('a call sent without the token (sign-in, registration) reports nothing', async () => {
    reply = () => ({ status: 401, body: '' });
    await settle(request.post('/v1/api/login', {}, { token: false }));
    expect(refusals()).toEqual([]);
  });
});

describe('what a failure tells the user', () => {
  test.each([
    ['网络错误: error sending request for url (http://127.0.0.1:9200/v1/api/message/send/to/user)', '无法连接服务器'],
    ['网络错误: error reading response body for url (http://h/timeout)', '无法连接服务器'],
    ['网络错误: 请求超时', '请求超时'],
    ['request timed out for url (http://h/a)', '请求超时'],
    ['Request failed with status code 500', '服务器返回错误 500'],
    ['request failed with status code 413: <html>timeout</html>', '服务器返回错误 413'],
    ['网络错误: 服务器返回的数据无法解析', '服务器返回的数据无法解析'],
    ['connection reset', '无法连接服务器'],
    ['HotKey already registerd: Ctrl+Alt+A', '已被其他程序占用'],
    ['网络错误: reply too large for url (http://h/v1/api/chat-list/list): more than 16777216 bytes', '服务器返回的数据过大'],
    ['网络错误: error decoding response body for url (http://h/v1/api/chat-list/list)', '服务器返回的数据无法解析'],
    ['failed to write /home/u/报告.pdf: File name too long', '文件名过长'],
    ['failed to write /home/u/a.pdf: No space left on device', '磁盘空间不足'],
    ['failed to write /media/cd/a.pdf: Read-only file system', '磁盘为只读'],
    ['failed to write /home/u/a.pdf: Is a directory', '无法写入文件'],
    ['failed to open /home/u/a.txt: No such file', '无法读取文件'],
    ['transfer canceled', '已取消'],
    ['对方不是你的好友', '对方不是你的好友'],
    ['something odd', '发生未知错误'],
    ['网络错误: message too large for command event|emit: at most 16777216 bytes', '内容过大，无法发送'],
  ])('%s → %s, the technical text in the console', (technical, shown) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(failureText({ message: technical })).toBe(shown);
    expect(failureText(technical)).toBe(shown);
    if (shown !== technical) expect(warn).toHaveBeenCalledWith('failed:', technical);
    warn.mockRestore();
  });
});


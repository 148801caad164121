// Sign-in with the password encrypted by JSEncrypt, the library the client
// uses, and the PKCS #1 v1.5 unpadding done by hand on the server side.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { start, api, ok, jsencrypt } from '../test-support/harness.js';
import { decryptPkcs1v15 } from '../src/rsa.js';

test('register, fetch the key, encrypt, log in, use the token; refusals look alike', async (t) => {
  const lines = [];
  const server = await start({ log: (l) => lines.push(l) });
  t.after(() => server.close());
  const key = await ok(server, 'GET', '/v1/api/login/public-key');
  const secret = '密码pa55';
  await ok(server, 'POST', '/v1/api/user/register', { body: { username: '小明', account: 'ming', password: jsencrypt(key, secret) } });

  const again = await api(server, 'POST', '/v1/api/user/register', { body: { username: 'x', account: 'ming', password: jsencrypt(key, 'other') } });
  assert.notEqual(again.json.code, 0, 'an existing account is refused');
  assert.equal(again.json.msg, '账号已存在');

  // A fresh key fetch and a fresh ciphertext each time, as the login page does.
  const cipher = jsencrypt(await ok(server, 'GET', '/v1/api/login/public-key'), secret);
  const login = await ok(server, 'POST', '/v1/api/login', { body: { account: 'ming', password: cipher } });
  assert.equal(login.username, '小明');
  const me = await ok(server, 'GET', '/v1/api/user/info', { token: login.token });
  assert.equal(me.account, 'ming');
  assert.equal(me.id, login.userId);

  const tampered = Buffer.from(cipher, 'base64');
  tampered[tampered.length - 1] ^= 0x01;
  const refusals = {
    'wrong password': { account: 'ming', password: jsencrypt(key, 'wrong') },
    'tampered ciphertext': { account: 'ming', password: tampered.toString('base64') },
    'unknown account': { account: 'nobody', password: jsencrypt(key, secret) },
    'encryption failed on the client (false)': { account: 'ming', password: false },
    'not base64': { account: 'ming', password: '@@@' },
  };
  const answers = [];
  for (const [name, body] of Object.entries(refusals)) {
    const r = await api(server, 'POST', '/v1/api/login', { body });
    assert.equal(r.status, 200, name);
    assert.notEqual(r.json.code, 0, name);
    assert.equal(r.json.data, null, name);
    answers.push([r.json.code, r.json.msg]);
  }
  assert.equal(new Set(answers.map((a) => a.join())).size, 1, `refusals differ: ${JSON.stringify(answers)}`);

  const log = lines.join('\n');
  assert.ok(lines.some((l) => l === 'POST /v1/api/login 200'), log);
  assert.ok(!log.includes(login.token), 'token written to the log');
  assert.ok(!log.includes(secret) && !log.includes(cipher.slice(0, 40)), 'password written to the log');
  assert.ok(!JSON.stringify([...server.state.users.values()]).includes(secret), 'plain password kept in memory');
});

test('the padding check refuses every malformed v1.5 block', () => {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 1024 });
  const k = 128;
  const block = (mutate) => {
    const em = Buffer.alloc(k);
    em[1] = 2;
    for (let i = 2; i < k - 6; i++) em[i] = 0x5a;
    em[k - 6] = 0; // separator, then the message "hello"
    Buffer.from('hello').copy(em, k - 5);
    mutate(em);
    return crypto.publicEncrypt({ key: publicKey, padding: crypto.constants.RSA_NO_PADDING }, em).toString('base64');
  };
  assert.equal(decryptPkcs1v15(privateKey, block(() => {}))?.toString(), 'hello');
  const bad = {
    'first byte not zero': (em) => { em[0] = 1; },
    'block type not 2': (em) => { em[1] = 1; },
    'padding shorter than eight bytes': (em) => { em[5] = 0; },
    'no separator': (em) => { em[k - 6] = 0x5a; },
  };
  for (const [name, mutate] of Object.entries(bad)) assert.equal(decryptPkcs1v15(privateKey, block(mutate)), null, name);
  assert.equal(decryptPkcs1v15(privateKey, ''), null);
  assert.equal(decryptPkcs1v15(privateKey, Buffer.alloc(k + 1, 1).toString('base64')), null, 'longer than the key');
});

test('a ciphertext whose leading zero byte was dropped still decrypts', () => {
  const { privateKey, publicKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 1024 });
  let ct;
  do {
    ct = crypto.publicEncrypt({ key: publicKey, padding: crypto.constants.RSA_PKCS1_PADDING }, Buffer.from('pw'));
  } while (ct[0] !== 0);
  assert.equal(decryptPkcs1v15(privateKey, ct.subarray(1).toString('base64'))?.toString(), 'pw');
});

import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { installFakeHost } from '../fakeHost';
import type { FakeHost } from '../fakeHost';
import { getStorage, getUserStorage, setStorage, setUserStorage, updateUserStorage } from '../../core/storage';

let host: FakeHost;
beforeEach(() => {
  localStorage.clear();
  host = installFakeHost({ session: { user_id: '42', token: 't' } });
});
afterEach(() => host.uninstall());

describe('plain keys', () => {
  test('values are kept as JSON text and read back parsed', () => {
    setStorage('serverIp', 'http://10.0.0.1:9200');
    expect(localStorage.getItem('serverIp')).toBe('"http://10.0.0.1:9200"');
    expect(getStorage('serverIp')).toBe('http://10.0.0.1:9200');
    setStorage('reagents', ['a', 'b']);
    expect(getStorage('reagents')).toEqual(['a', 'b']);
  });

  test('an absent key, or one holding no JSON, reads as null', () => {
    expect(getStorage('serverWs')).toBeNull();
    localStorage.setItem('serverWs', 'ws://unquoted');
    expect(getStorage('serverWs')).toBeNull();
  });
});

describe('the per-user object', () => {
  test('is kept under "user" + the session user id; a write keeps the sibling sub-keys', async () => {
    setStorage('user42', { 'user-sets': { msgTone: true } });
    await setUserStorage('video-chat', { userId: '7', isSender: true, isOnlyAudio: false });
    expect(getStorage('user42')).toEqual({
      'user-sets': { msgTone: true },
      'video-chat': { userId: '7', isSender: true, isOnlyAudio: false },
    });
  });

  test('two writes of different sub-keys started together both survive', async () => {
    await Promise.all([setUserStorage('screenshot', { toUserWindowLabel: '' }), setUserStorage('user-local-sets', { sendMsgDivHeight: 300 })]);
    expect(getStorage('user42')).toEqual({ screenshot: { toUserWindowLabel: '' }, 'user-local-sets': { sendMsgDivHeight: 300 } });
  });

  test('a write made by another window between our session read and our write is kept', async () => {
    host.hold('get_user_info');
    const ours = setUserStorage('user-local-sets', { sendMsgDivHeight: 300 });
    // Another window writes its sub-key while we wait for the session record.
    setStorage('user42', { 'user-sets': { msgTone: false } });
    host.last('get_user_info')!.resolve({ ...host.session });
    await ours;
    expect(getStorage('user42')).toEqual({ 'user-sets': { msgTone: false }, 'user-local-sets': { sendMsgDivHeight: 300 } });
  });

  test('an update changes one field of a sub-key as it is at write time', async () => {
    host.hold('get_user_info');
    const ours = updateUserStorage<Record<string, unknown>>('user-sets', (sets) => ({ ...sets, msgTone: false }));
    // Another window stores another field while we wait for the session record.
    setStorage('user42', { 'user-sets': { msgTone: true, command: 'Ctrl + K' }, screenshot: { toUserWindowLabel: '' } });
    host.last('get_user_info')!.resolve({ ...host.session });
    await ours;
    expect(getStorage('user42')).toEqual({ 'user-sets': { msgTone: false, command: 'Ctrl + K' }, screenshot: { toUserWindowLabel: '' } });
    // Nothing stored yet: the change starts from undefined.
    localStorage.clear();
    host.on('get_user_info', () => ({ ...host.session }));
    await updateUserStorage<Record<string, unknown>>('user-sets', (sets) => ({ ...sets, bootstrap: true }));
    expect(getStorage('user42')).toEqual({ 'user-sets': { bootstrap: true } });
  });

  test('reading: no object rejects, a missing sub-key resolves undefined', async () => {
    await expect(getUserStorage('user-local-sets')).rejects.toBeTruthy();
    setStorage('user42', { 'user-sets': { msgTone: true } });
    await expect(getUserStorage('user-local-sets')).resolves.toBeUndefined();
    await expect(getUserStorage('user-sets')).resolves.toEqual({ msgTone: true });
  });

  test('another user has an object of their own; before sign-in the key is "user"', async () => {
    await setUserStorage('user-sets', { command: 'Ctrl + K' });
    host.session.user_id = '';
    await setUserStorage('user-sets', { command: '' });
    expect(getStorage('user42')).toEqual({ 'user-sets': { command: 'Ctrl + K' } });
    expect(getStorage('user')).toEqual({ 'user-sets': { command: '' } });
  });
});

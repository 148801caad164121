import { act, renderHook, waitFor } from '@testing-library/react';
import type { MouseEvent as ReactMouseEvent } from 'react';
import { beforeEach, describe, expect, test } from 'vitest';
import type { FakeHttpReply } from '../../test/fakeHost';
import { fakeHostPerTest } from '../../test/hostPerTest';
import { ok, serveRoutes, type FakeServer } from '../../test/server';
import { usePeerDetails } from './PeerDetails';

const host = fakeHostPerTest();
let server: FakeServer;

beforeEach(() => {
  server = serveRoutes(host());
  server.hold('/v1/api/friend/details/*');
});

const details = (name: string): FakeHttpReply => ok({ id: '8', name, account: 'a', portrait: '', sex: '男', remark: '', birthday: '', signature: '' });
const click = { clientX: 5, clientY: 6 } as ReactMouseEvent;

const asked = () => server.paths().map((p) => p.split('/').pop());
const answer = (i: number, reply: FakeHttpReply) => server.held[i].answer(reply);

describe('peer details', () => {
  test('the reply of the latest opening for the peer shown counts; earlier ones and those of a conversation left are dropped', async () => {
    const peer = { current: '8' };
    const { result } = renderHook(() => usePeerDetails(peer));
    act(() => result.current.open(click));
    act(() => result.current.open(click));
    expect(result.current.at).toEqual({ x: 5, y: 6 });
    await waitFor(() => expect(server.held).toHaveLength(2));
    await act(async () => answer(1, details('second')));
    await waitFor(() => expect(result.current.details?.name).toBe('second'));
    await act(async () => answer(0, details('first')));
    await act(() => new Promise((r) => setTimeout(r, 20))); // the reply's way back through the page
    expect(result.current.details?.name).toBe('second');

    act(() => result.current.open(click));
    expect(result.current.details).toBeNull(); // no details of before while asking
    await waitFor(() => expect(server.held).toHaveLength(3));
    act(() => result.current.reset());
    peer.current = '9';
    await act(async () => answer(2, details('of eight')));
    await act(() => new Promise((r) => setTimeout(r, 20)));
    expect(result.current.details).toBeNull();
    expect(asked()).toEqual(['8', '8', '8']);
  });
});

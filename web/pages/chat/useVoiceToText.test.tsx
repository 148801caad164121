import { act, renderHook, waitFor } from '@testing-library/react';
import { useRef, useState } from 'react';
import { beforeEach, describe, expect, test } from 'vitest';
import { ToastProvider } from '../../components';
import type { Message } from '../../core/records';
import type { FakeHttpReply } from '../../test/fakeHost';
import { fakeHostPerTest } from '../../test/hostPerTest';
import { ok, refused, serveRoutes, type FakeServer } from '../../test/server';
import { useVoiceToText } from './useVoiceToText';

const voice = (id: string, text?: string): Message => ({
  id,
  fromId: '8',
  msgContent: { type: 'voice', content: JSON.stringify({ name: 'voice.wav', size: 1, time: 3, ...(text ? { text } : {}) }) },
  isShowTime: false,
  updateTime: '',
});

const host = fakeHostPerTest();
const PATH = '/v1/api/message/voice/to/text';
let server: FakeServer;

beforeEach(() => {
  server = serveRoutes(host());
  server.hold(PATH);
});

/** The hook over a held list of two voice messages. */
function mount() {
  const generation = { current: 1 };
  const hook = renderHook(
    () => {
      const [messages, setMessages] = useState([voice('1'), voice('2')]);
      const messagesRef = useRef(messages);
      messagesRef.current = messages;
      const keepPosition = useRef(false);
      return { messages, keepPosition, voice: useVoiceToText({ messagesRef, setMessages, keepPosition }, generation) };
    },
    { wrapper: ToastProvider },
  );
  const loading = () => hook.result.current.messages.map((m) => !!m.loading);
  return { ...hook, generation, loading };
}

const asked = () => server.seen.map((r) => r.query.get('msgId'));
const answer = (i: number, reply: FakeHttpReply) => server.held[i].answer(reply);
const toasts = () => [...document.querySelectorAll('.toast')].map((t) => t.textContent);

describe('voice to text', () => {
  test('one request per message at a time; the transcript replaces the loading bubble; the view stays unless the last one grows', async () => {
    const { result, loading } = mount();
    act(() => void result.current.voice.convert(voice('1')));
    expect(result.current.keepPosition.current).toBe(true);
    act(() => void result.current.voice.convert(voice('1')));
    act(() => void result.current.voice.convert(voice('2')));
    expect(result.current.keepPosition.current).toBe(false); // the last message grows: to the bottom
    expect(loading()).toEqual([true, true]);
    await waitFor(() => expect(asked()).toEqual(['1', '2']));

    act(() => answer(0, ok(voice('1', '三秒'))));
    await waitFor(() => expect(loading()).toEqual([false, true]));
    expect(result.current.messages[0].msgContent.content).toContain('三秒');
    act(() => void result.current.voice.convert(voice('1'))); // done: may be asked again
    await waitFor(() => expect(asked()).toEqual(['1', '2', '1']));
  });

  test.each<[string, FakeHttpReply, string]>([
    ['refused', refused(400, '语音尚未上传'), '语音转文字失败：语音尚未上传'],
    ['answered for another message', ok(voice('9', 'x')), '语音转文字失败'],
    ['failed', { status: 500, body: '' }, '语音转文字失败：服务器返回错误 500'],
  ])('%s: the loading text goes and the user learns why', async (_, reply, told) => {
    const { result, loading } = mount();
    act(() => void result.current.voice.convert(voice('2')));
    await waitFor(() => expect(server.held).toHaveLength(1));
    act(() => answer(0, reply));
    await waitFor(() => expect(toasts()).toEqual([told]));
    expect(loading()).toEqual([false, false]);
  });

  test('a reply after the conversation changed is dropped', async () => {
    const { result, generation, loading } = mount();
    act(() => void result.current.voice.convert(voice('1')));
    await waitFor(() => expect(server.held).toHaveLength(1));
    generation.current++;
    act(() => result.current.voice.reset());
    await act(async () => answer(0, ok(voice('1', '三秒'))));
    await act(() => new Promise((r) => setTimeout(r, 20))); // the reply's way back through the page
    expect(loading()).toEqual([true, false]);
    expect(toasts()).toEqual([]);
  });
});

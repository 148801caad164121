import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { VoiceRecorder } from './VoiceRecorder';

// The web view's media facilities, as far as the recorder uses them.
const BYTES = new Uint8Array([0x1a, 0x45, 0xdf, 0xa3, 1, 2, 3]);

class FakeTrack {
  stopped = false;
  stop() {
    this.stopped = true;
  }
}
class FakeStream {
  tracks = [new FakeTrack()];
  getTracks() {
    return this.tracks;
  }
}
class FakeRecorder {
  static all: FakeRecorder[] = [];
  state = 'inactive';
  ondataavailable: ((e: { data: Blob }) => void) | null = null;
  onstop: (() => void) | null = null;
  constructor(public stream: FakeStream) {
    FakeRecorder.all.push(this);
  }
  start() {
    this.state = 'recording';
  }
  stop() {
    this.state = 'inactive';
    // As the web view does: the data, then the stop, after the call returns.
    setTimeout(() => {
      this.ondataavailable?.({ data: new Blob([BYTES], { type: 'audio/webm;codecs=opus' }) });
      this.onstop?.();
    }, 0);
  }
}
class FakeAudioContext {
  static all: FakeAudioContext[] = [];
  closed = false;
  constructor() {
    FakeAudioContext.all.push(this);
  }
  createAnalyser() {
    return { fftSize: 0, frequencyBinCount: 128, getByteFrequencyData: (a: Uint8Array) => a.fill(100) };
  }
  createMediaStreamSource() {
    return { connect() {} };
  }
  close() {
    this.closed = true;
    return Promise.resolve();
  }
}

let streams: FakeStream[];
let microphone: { resolve: () => void; reject: () => void }[];
let urls: { made: string[]; revoked: string[] };

beforeEach(() => {
  vi.useFakeTimers();
  FakeRecorder.all = [];
  FakeAudioContext.all = [];
  streams = [];
  microphone = [];
  urls = { made: [], revoked: [] };
  vi.stubGlobal('MediaRecorder', FakeRecorder);
  vi.stubGlobal('AudioContext', FakeAudioContext);
  Object.defineProperty(navigator, 'mediaDevices', {
    configurable: true,
    value: {
      getUserMedia: () =>
        new Promise((resolve, reject) => {
          microphone.push({
            resolve: () => {
              const s = new FakeStream();
              streams.push(s);
              resolve(s);
            },
            reject: () => reject(new DOMException('denied', 'NotAllowedError')),
          });
        }),
    },
  });
  vi.spyOn(URL, 'createObjectURL').mockImplementation(() => {
    const u = 'blob:' + urls.made.length;
    urls.made.push(u);
    return u;
  });
  vi.spyOn(URL, 'revokeObjectURL').mockImplementation((u) => void urls.revoked.push(u));
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => null);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

function setup() {
  const onComplete = vi.fn();
  const view = render(<VoiceRecorder onComplete={onComplete} />);
  const press = (icon: string) => act(() => void fireEvent.click(view.container.querySelector(`.icon-${icon}`)!.parentElement!));
  const open = () => act(() => void fireEvent.click(view.container.querySelector('.custom-button')!));
  // The microphone has answered (the test settled it): a task passes, and with it everything the page chains on the answer.
  const settle = () => act(() => vi.advanceTimersByTimeAsync(0));
  const seconds = async (n: number) => {
    for (let i = 0; i < n; i++) await act(async () => void vi.advanceTimersByTime(1000));
  };
  const stopped = () => act(async () => void (await vi.advanceTimersByTimeAsync(1)));
  const text = () => view.container.querySelector('.voice-recorder')?.textContent ?? null;
  return { onComplete, view, press, open, settle, seconds, stopped, text };
}

const released = (i: number) => streams[i].tracks.every((t) => t.stopped) && FakeAudioContext.all[i].closed;

describe('VoiceRecorder', () => {
  test('stop after 3 s shows the player with 3; finish hands over the recorder bytes typed "audio/wav" and 3', async () => {
    const r = setup();
    r.open();
    microphone[0].resolve();
    await r.settle();
    await r.seconds(3);
    expect(r.text()).toContain('时长: 3秒');
    r.press('tingzhi');
    await r.stopped();
    expect(released(0)).toBe(true);
    expect(r.view.container.querySelector('.voice-recorder .custom-audio-time')!.textContent).toBe('3"');
    expect(urls.made).toEqual(['blob:0']);
    r.press('wancheng2');
    expect(r.onComplete).toHaveBeenCalledTimes(1);
    const [blob, secs] = r.onComplete.mock.calls[0];
    expect(secs).toBe(3);
    expect(blob.type).toBe('audio/wav');
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(BYTES);
    expect(r.text()).toBeNull();
    expect(urls.revoked).toEqual(['blob:0']);
  });

  test.each(['quxiao', 'tingzhi'])('%s pressed while the microphone opens starts no hidden recording', async (icon) => {
    const r = setup();
    r.open();
    r.press(icon);
    microphone[0].resolve();
    await r.settle();
    expect(FakeRecorder.all).toHaveLength(0);
    expect(FakeAudioContext.all).toHaveLength(0);
    expect(streams[0].tracks[0].stopped).toBe(true);
    await r.seconds(3);
    expect(r.onComplete).not.toHaveBeenCalled();
    if (icon === 'tingzhi') expect(r.text()).not.toContain('时长');
    else expect(r.text()).toBeNull();
  });

  test('a capture left running stops at 60 s and shows the player with 60', async () => {
    const r = setup();
    r.open();
    microphone[0].resolve();
    await r.settle();
    await r.seconds(60);
    await r.stopped();
    expect(FakeRecorder.all[0].state).toBe('inactive');
    expect(released(0)).toBe(true);
    expect(r.view.container.querySelector('.voice-recorder .custom-audio-time')!.textContent).toBe('60"');
    await r.seconds(3);
    expect(r.view.container.querySelector('.voice-recorder .custom-audio-time')!.textContent).toBe('60"');
  });

  test('finish during a capture hands over once the recorder stopped; record again first discards and counts from 0', async () => {
    const r = setup();
    r.open();
    microphone[0].resolve();
    await r.settle();
    await r.seconds(5);
    r.press('zhongxin');
    expect(released(0)).toBe(true);
    microphone[1].resolve();
    await r.settle();
    expect(r.text()).toContain('时长: 0秒');
    await r.seconds(2);
    r.press('wancheng2');
    expect(r.onComplete).not.toHaveBeenCalled();
    await r.stopped();
    expect(r.onComplete).toHaveBeenCalledTimes(1);
    expect(r.onComplete.mock.calls[0][1]).toBe(2);
    expect(released(1)).toBe(true);
    expect(r.text()).toBeNull();
    // The first capture's data was dropped: one recording, one playback address, revoked on close.
    expect(urls.made).toEqual(['blob:0']);
    expect(urls.revoked).toEqual(['blob:0']);
  });

  test('cancel after a stop closes without handing over; opening again starts a new capture at once', async () => {
    const r = setup();
    r.open();
    microphone[0].resolve();
    await r.settle();
    await r.seconds(1);
    r.press('tingzhi');
    await r.stopped();
    r.press('quxiao');
    expect(r.text()).toBeNull();
    expect(r.onComplete).not.toHaveBeenCalled();
    expect(urls.revoked).toEqual(['blob:0']);
    r.open();
    expect(microphone).toHaveLength(2);
    expect(r.text()).toContain('时长: 0秒');
  });

  test('a microphone that fails: 0 seconds, finish hands nothing over; the next capture goes as soon as it stops', async () => {
    const r = setup();
    r.open();
    microphone[0].reject();
    await r.settle();
    await r.seconds(2);
    expect(r.text()).toContain('时长: 0秒');
    r.press('wancheng2');
    expect(r.onComplete).not.toHaveBeenCalled();
    expect(r.text()).not.toBeNull();
    r.press('zhongxin');
    microphone[1].resolve();
    await r.settle();
    await r.seconds(1);
    r.press('tingzhi');
    await r.stopped();
    expect(r.onComplete).toHaveBeenCalledTimes(1);
    expect(r.onComplete.mock.calls[0][1]).toBe(1);
  });

  test('leaving the page mid-capture releases the microphone and the audio context', async () => {
    const r = setup();
    r.open();
    microphone[0].resolve();
    await r.settle();
    r.view.unmount();
    expect(released(0)).toBe(true);
    await r.stopped();
    expect(r.onComplete).not.toHaveBeenCalled();
  });
});

import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { DraftOp, RichEditorHandle } from './components';
import { readDraft, writeDraft } from './drafts';
import { DRAFT_SAVE_MS, useDraft } from './useDraft';

const OWN = '7';

// The editor stands in as the runs it holds.
let held: DraftOp[];
const editor = {
  current: {
    getDraft: () => held.slice(),
    setDraft: (ops: DraftOp[]) => void (held = ops.slice()),
  } as unknown as RichEditorHandle,
};
const stored = (peer: string) => readDraft(OWN, peer)?.ops ?? null;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  localStorage.clear();
  held = [];
});

afterEach(() => vi.useRealTimers());

function mount(peerId: string, ownId = OWN) {
  const peer = { current: peerId };
  const own = { current: ownId };
  const hook = renderHook(() => useDraft(editor, peer, own));
  /** The user types `text`: the editor holds it and reports the change. */
  const type = (text: string) =>
    act(() => {
      held = [{ insert: text }];
      hook.result.current.onEditorChange(`<p>${text}</p>`);
    });
  return { ...hook, peer, own, type };
}

describe('the draft of the conversation shown', () => {
  test('written once typing rests, to the conversation it was typed in; a switch writes it at once and brings the next one', () => {
    writeDraft(OWN, '9', { ops: [{ insert: 'for nine' }], preview: 'for nine' });
    const { result, peer, type } = mount('8');
    type('he');
    vi.advanceTimersByTime(DRAFT_SAVE_MS - 1);
    type('hello');
    expect(result.current.editorValue).toBe('<p>hello</p>');
    vi.advanceTimersByTime(DRAFT_SAVE_MS - 1);
    expect(stored('8')).toBeNull();
    vi.advanceTimersByTime(1);
    expect(stored('8')).toEqual([{ insert: 'hello' }]);

    type('hello again');
    // What the pane does when another conversation is chosen.
    result.current.save();
    peer.current = '9';
    result.current.load();
    expect(stored('8')).toEqual([{ insert: 'hello again' }]);
    expect(held).toEqual([{ insert: 'for nine' }]);
    vi.advanceTimersByTime(10 * DRAFT_SAVE_MS);
    expect(stored('9')).toEqual([{ insert: 'for nine' }]);
  });

  test('an empty editor removes the draft', () => {
    writeDraft(OWN, '8', { ops: [{ insert: 'old' }], preview: 'old' });
    const { type } = mount('8');
    type('  ');
    vi.advanceTimersByTime(DRAFT_SAVE_MS);
    expect(stored('8')).toBeNull();
  });

  test.each([
    ['typed before the user was known stays, as the draft', 'early', [{ insert: 'early' }], [{ insert: 'early' }]],
    ['with nothing typed, the stored draft comes in', '', [{ insert: 'stored' }], [{ insert: 'stored' }]],
  ])('%s', (_, typed, editorAfter, storedAfter) => {
    writeDraft(OWN, '8', { ops: [{ insert: 'stored' }], preview: 'stored' });
    const { result, own, type } = mount('8', '');
    if (typed) type(typed);
    vi.advanceTimersByTime(10 * DRAFT_SAVE_MS);
    expect(stored('8')).toEqual([{ insert: 'stored' }]); // nothing written for an unknown user
    own.current = OWN;
    result.current.userKnown();
    vi.advanceTimersByTime(DRAFT_SAVE_MS);
    expect(held).toEqual(editorAfter);
    expect(stored('8')).toEqual(storedAfter);
  });

  test('a closing window and a pane that goes write what was typed at once', () => {
    const first = mount('8');
    first.type('before closing');
    window.dispatchEvent(new Event('pagehide'));
    expect(stored('8')).toEqual([{ insert: 'before closing' }]);

    const second = mount('9');
    second.type('before going');
    second.unmount();
    expect(stored('9')).toEqual([{ insert: 'before going' }]);
    first.unmount();
  });
});

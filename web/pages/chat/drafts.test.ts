import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { cleanOps, draftOf, draftPreviews, joinDrafts, onDraftChange, readDraft, writeDraft } from './drafts';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('what a draft keeps', () => {
  test.each([
    ['text with known formats', [{ insert: 'a', attributes: { bold: true, link: 'javascript:x', color: 'red' } }], [{ insert: 'a', attributes: { bold: true } }]],
    ['a picture carried inline', [{ insert: { customImage: { url: PNG, alt: 5 } } }], [{ insert: { customImage: { url: PNG, alt: '' } } }]],
    ['a picture from elsewhere', [{ insert: { customImage: { url: 'http://x/a.png', alt: '' } } }], []],
    ['other embeds and shapes', [{ insert: { video: 'v' } }, null, 'x', { insert: 3 }, { retain: 2 }], []],
  ])('%s', (_name, ops, kept) => {
    expect(cleanOps(ops)).toEqual(kept);
  });

  test.each([
    [[{ insert: ' \n\n' }], null],
    [[{ insert: '第一行\n第二行\n' }], '第一行 第二行'],
    [[{ insert: '看' }, { insert: { customImage: { url: PNG, alt: '' } } }, { insert: '\n' }], '看[图片]'],
    [[{ insert: '长'.repeat(70) }], '长'.repeat(60) + '…'],
  ])('the draft of %j previews as %j', (ops, preview) => {
    expect(draftOf(ops as never)?.preview ?? null).toBe(preview);
  });
});

describe('a failed send put back ahead of what was typed since', () => {
  const pic = { insert: { customImage: { url: PNG, alt: '' } } };
  test.each([
    ['nothing typed since', [{ insert: 'first\n' }], [{ insert: '\n' }], [{ insert: 'first\n' }]],
    ['typed since, on a line of its own', [{ insert: 'first\n' }], [{ insert: 'second\n' }], [{ insert: 'first\n' }, { insert: 'second\n' }]],
    ['parts without a line end', [{ insert: 'rest' }, pic], [{ insert: 'more\n' }], [{ insert: 'rest' }, pic, { insert: '\n' }, { insert: 'more\n' }]],
    ['nothing to put back', [{ insert: ' ' }], [{ insert: 'kept\n' }], [{ insert: 'kept\n' }]],
  ])('%s', (_name, before, after, joined) => {
    expect(joinDrafts(before as never, after as never)).toEqual(joined);
  });
});

describe('where drafts live', () => {
  test('per user and peer; nothing to send removes it; every write is announced', () => {
    const seen: string[] = [];
    const stop = onDraftChange((user, peer) => seen.push(`${user}/${peer}`));
    writeDraft('7', '8', draftOf([{ insert: '你好' }]));
    writeDraft('9', '8', draftOf([{ insert: '别人的' }]));
    expect(readDraft('7', '8')?.preview).toBe('你好');
    expect(draftPreviews('7')).toEqual({ '8': '你好' });
    writeDraft('7', '8', draftOf([{ insert: '\n' }]));
    expect(readDraft('7', '8')).toBeNull();
    expect(localStorage.getItem('user7-draft-8')).toBeNull();
    expect(seen).toEqual(['7/8', '9/8', '7/8']);
    stop();
  });

  test('a draft local storage refuses (full) stays in this window and is still listed', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const big = draftOf([{ insert: { customImage: { url: PNG, alt: '' } } }]);
    writeDraft('7', '8', big);
    expect(readDraft('7', '8')).toEqual(big);
    expect(draftPreviews('7')).toEqual({ '8': '[图片]' });
    expect(warn).toHaveBeenCalled();
    writeDraft('7', '8', null);
    expect(readDraft('7', '8')).toBeNull();
  });

  test('a stored draft that is no draft reads as none', () => {
    localStorage.setItem('user7-draft-8', '{not json');
    localStorage.setItem('user7-draft-9', JSON.stringify({ ops: 'x' }));
    expect(readDraft('7', '8')).toBeNull();
    expect(draftPreviews('7')).toEqual({});
  });
});

import { act, cleanup, render } from '@testing-library/react';
import { createRef } from 'react';
import ReactQuill from 'react-quill';
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import type { RichEditorHandle } from './editorTypes';
import { emojis } from './emojis';
import RichEditor from './RichEditor';
import { openImageViewer } from '../../../core/windows';

vi.mock('../../../core/windows', () => ({ openImageViewer: vi.fn(() => Promise.resolve()) }));

const PNG = 'data:image/png;base64,iVBORw0KGgo=';

beforeAll(() => {
  // jsdom has no layout; Quill asks for rectangles when it scrolls the cursor into view.
  const rect = () => ({ top: 0, left: 0, right: 0, bottom: 0, width: 0, height: 0, x: 0, y: 0, toJSON() {} });
  Range.prototype.getBoundingClientRect = rect as never;
  Range.prototype.getClientRects = (() => []) as never;
});
afterEach(cleanup);

function mount(onKeyDown?: (e: KeyboardEvent) => void) {
  const ref = createRef<RichEditorHandle>();
  const onChange = vi.fn();
  const view = render(<RichEditor ref={ref} value="" onChange={onChange} onKeyDown={onKeyDown} />);
  const quill = ReactQuill.Quill.find(view.container.querySelector('.ql-container')!) as InstanceType<typeof ReactQuill.Quill>;
  return { ref, quill, onChange, view };
}

/** Builds a document from texts and pictures through the handle, in order. */
function build(ref: React.RefObject<RichEditorHandle>, parts: (string | { img: string })[]) {
  act(() => {
    for (const p of parts) typeof p === 'string' ? ref.current!.insertEmojiOrText(p) : ref.current!.insertImage(p.img);
  });
}

function paste(quill: { root: HTMLElement }, data: Record<string, string>, files: File[] = []) {
  const e = new Event('paste', { bubbles: true, cancelable: true });
  const items = files.map((f) => ({ kind: 'file', type: f.type, getAsFile: () => f }));
  Object.defineProperty(e, 'clipboardData', { value: { getData: (t: string) => data[t] ?? '', items, files: [] } });
  quill.root.dispatchEvent(e);
}

describe('getContent', () => {
  test.each([
    ['an empty editor', [], { isNull: true, data: [] }],
    ['only spaces and line breaks', ['  \n \n  '], { isNull: true, data: [] }],
    ['a word between spaces', [' word '], { isNull: false, data: [{ type: 'text', text: 'word' }] }],
    [
      'text, a picture, text',
      ['ab ', { img: PNG }, ' cd'],
      { isNull: false, data: [{ type: 'text', text: 'ab' }, { type: 'img', url: PNG, alt: 'Custom Image' }, { type: 'text', text: 'cd' }] },
    ],
    [
      'two pictures side by side',
      [{ img: PNG }, { img: PNG }],
      { isNull: false, data: [{ type: 'img', url: PNG, alt: 'Custom Image' }, { type: 'img', url: PNG, alt: 'Custom Image' }] },
    ],
  ] as const)('%s', (_name, parts, expected) => {
    const { ref } = mount();
    build(ref, parts as unknown as (string | { img: string })[]);
    expect(ref.current!.getContent()).toEqual(expected);
  });

  test('a bold word in a sentence splits it into three trimmed parts', () => {
    const { ref, quill } = mount();
    build(ref, ['one two three']);
    act(() => void quill.formatText(4, 3, 'bold', true, 'user'));
    expect(ref.current!.getContent().data).toEqual([
      { type: 'text', text: 'one' },
      { type: 'text', text: 'two' },
      { type: 'text', text: 'three' },
    ]);
  });
});

describe('cursor after an insertion', () => {
  test.each([
    ['an emoji of two UTF-16 units', '😀', 2],
    ['an emoji with a variation selector (three units)', '🌫️', 3],
    ['plain text', 'abc', 3],
  ])('%s', (_name, text, cursor) => {
    const { ref, quill } = mount();
    build(ref, [text]);
    expect(quill.getSelection()!.index).toBe(cursor);
    expect(quill.getText()).toBe(text + '\n');
  });

  test('a picture goes in at the cursor, which lands after it', () => {
    const { ref, quill } = mount();
    build(ref, ['abc']);
    act(() => void quill.setSelection(2, 0, 'user'));
    build(ref, [{ img: PNG }]);
    expect(quill.getSelection()!.index).toBe(3);
    expect(quill.getContents().ops).toEqual([
      { insert: 'ab' },
      { insert: { customImage: { url: PNG, alt: 'Custom Image', width: '', height: '80px' } } },
      { insert: 'c\n' },
    ]);
    const img = quill.root.querySelector('img')!;
    expect(img.getAttribute('style')).toBe('height: 80px;display: inline;');
    img.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    expect(openImageViewer).toHaveBeenCalledWith('img.png', PNG);
  });

  test('an emoji chosen while the editor is not focused goes where the cursor last was', () => {
    const { ref, quill } = mount();
    build(ref, ['hello']);
    act(() => void quill.setSelection(2, 0, 'user'));
    act(() => quill.blur());
    build(ref, [emojis[0]]);
    expect(quill.getText()).toBe('he😀llo\n');
  });
});

describe('value', () => {
  test('"" empties the editor; other markup never enters it', () => {
    const onChange = vi.fn();
    const ref = createRef<RichEditorHandle>();
    const { rerender, container } = render(<RichEditor ref={ref} value="" onChange={onChange} />);
    build(ref, ['typed']);
    const own = onChange.mock.calls.at(-1)![0] as string;
    expect(own).toContain('typed');
    rerender(<RichEditor ref={ref} value={own} onChange={onChange} />);
    expect(ref.current!.getContent().data).toEqual([{ type: 'text', text: 'typed' }]);
    (window as unknown as { hit?: boolean }).hit = false;
    rerender(<RichEditor ref={ref} value={'<img src="x" onerror="window.hit=true">evil'} onChange={onChange} />);
    expect(container.querySelector('img')).toBeNull();
    expect(ref.current!.getContent().data).toEqual([{ type: 'text', text: 'typed' }]);
    rerender(<RichEditor ref={ref} value="" onChange={onChange} />);
    expect(ref.current!.getContent()).toEqual({ isNull: true, data: [] });
  });

  test('re-edited text that looks like markup goes in as text', () => {
    const { ref, quill } = mount();
    build(ref, ['<b>x</b><img src=y>']);
    expect(quill.root.querySelector('img, b')).toBeNull();
    expect(ref.current!.getContent().data).toEqual([{ type: 'text', text: '<b>x</b><img src=y>' }]);
  });
});

describe('drafts', () => {
  test('a draft goes in as text and inline pictures, with the cursor at its end, and comes back out the same', () => {
    const { ref, quill } = mount();
    act(() =>
      ref.current!.setDraft([
        { insert: '<b>x</b> ' },
        { insert: 'bold', attributes: { bold: true } },
        { insert: { customImage: { url: PNG, alt: '' } } },
        { insert: { customImage: { url: 'http://e.invalid/t.png', alt: '' } } },
        { insert: '\n' },
      ]),
    );
    expect(quill.root.querySelector('b:not(strong)')).toBeNull();
    expect(quill.root.querySelectorAll('img')).toHaveLength(1);
    // It does not take the focus (a menu may hold it); given the focus, the cursor is at the end.
    expect(quill.hasFocus()).toBe(false);
    act(() => ref.current!.focus());
    expect(quill.getSelection()).toEqual({ index: quill.getLength() - 1, length: 0 });
    expect(ref.current!.getDraft()).toEqual([
      { insert: '<b>x</b> ' },
      { insert: 'bold', attributes: { bold: true } },
      { insert: { customImage: { url: PNG, alt: '' } } },
      { insert: '\n' },
    ]);
    act(() => ref.current!.setDraft([]));
    expect(ref.current!.getContent()).toEqual({ isNull: true, data: [] });
  });

  test('before the editing library has arrived, a draft and the focus wait for it, and the empty value does not wipe the draft', async () => {
    const { RichEditor: Lazy } = await import('./LazyRichEditor');
    const ref = createRef<RichEditorHandle>();
    const { container } = render(<Lazy ref={ref} value="" />);
    act(() => {
      ref.current!.setDraft([{ insert: '草稿' }]);
      ref.current!.focus();
    });
    expect(ref.current!.getDraft()).toEqual([{ insert: '草稿' }]);
    await vi.waitFor(() => expect(container.querySelector('.ql-editor')).not.toBeNull());
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(ref.current!.getContent().data).toEqual([{ type: 'text', text: '草稿' }]);
    expect(document.activeElement).toBe(container.querySelector('.ql-editor'));
  });
});

describe('paste', () => {
  const GIF = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
  test.each([
    [
      'a paragraph holding a picture keeps its text and its picture',
      `<p><b>before</b><img src="${GIF}">after</p>`,
      [{ insert: 'before' }, { insert: { customImage: { url: GIF, alt: '', width: '', height: '80px' } } }, { insert: 'after\n' }],
    ],
    ['a lone picture becomes a picture', `<img src="${GIF}" alt="a">`, [{ insert: { customImage: { url: GIF, alt: 'a', width: '', height: '80px' } } }, { insert: '\n' }]],
    ['a picture from elsewhere is dropped', '<img src="http://example.invalid/t.png">x', [{ insert: 'x\n' }]],
    ['an svg picture is dropped', '<img src="data:image/svg+xml;base64,PHN2Zz4=">x', [{ insert: 'x\n' }]],
    ['a top-level bold stays bold', '<b>strong</b> plain', [{ insert: 'strong', attributes: { bold: true } }, { insert: ' plain\n' }]],
  ])('%s', async (_name, html, ops) => {
    const { quill } = mount();
    act(() => quill.focus());
    act(() => paste(quill, { 'text/html': html }));
    expect(quill.getContents().ops).toEqual(ops);
  });

  test.each([
    ['picture data alone (a screenshot) goes in as a picture', {}, 'image/png', true],
    ['picture data with markup that holds nothing left (a copied web picture) goes in as a picture', { 'text/html': '<img src="http://e.invalid/a.png">' }, 'image/jpeg', true],
    ['picture data beside plain text goes in as a picture', { 'text/plain': 'a.png' }, 'image/webp', true],
    ['markup with text beside a picture of it (an office program) goes in as text', { 'text/html': '<p>cells</p>' }, 'image/png', false],
    ['picture data of a type the editor does not show leaves the text', { 'text/plain': 'x' }, 'image/bmp', false],
  ])('%s', async (_name, data, type, asPicture) => {
    const { quill } = mount();
    act(() => quill.focus());
    const file = new File([new Uint8Array([137, 80, 78, 71])], 'image', { type });
    act(() => paste(quill, data as Record<string, string>, [file]));
    await vi.waitFor(() => expect(quill.getLength()).toBeGreaterThan(1));
    const pictures = [...quill.root.querySelectorAll('img')].map((i) => i.getAttribute('src'));
    expect(pictures).toEqual(asPicture ? [`data:${type};base64,iVBORw==`] : []);
    if (asPicture) expect(quill.getSelection()).toEqual({ index: 1, length: 0 });
  });

  test('plain text keeps its line breaks', () => {
    const { quill } = mount();
    act(() => quill.focus());
    act(() => paste(quill, { 'text/plain': 'a\r\nb' }));
    expect(quill.getText()).toBe('a\nb\n');
  });

  test('markup with handlers and scripts runs nothing and leaves no attribute behind', async () => {
    const w = window as unknown as { pwned?: number };
    w.pwned = 0;
    const { quill } = mount();
    act(() => quill.focus());
    act(() =>
      paste(quill, {
        'text/html':
          `<img src="x" onerror="window.pwned++"><script>window.pwned++</script>` +
          `<img src="${PNG}" onload="window.pwned++" onerror="window.pwned++"><span onclick="window.pwned++" style="background:url(http://e.invalid/)">t</span>`,
      }),
    );
    await new Promise((r) => setTimeout(r, 50));
    expect(w.pwned).toBe(0);
    const imgs = [...quill.root.querySelectorAll('img')];
    expect(imgs.map((i) => i.getAttribute('src'))).toEqual([PNG]);
    expect(quill.root.innerHTML).not.toMatch(/on(error|load|click)|script|url\(/);
  });
});

describe('keys', () => {
  test('the owner sees a key first; a cancelled Enter breaks no line, an uncancelled one does', () => {
    const seen: string[] = [];
    const { ref, quill } = mount((e) => {
      seen.push(e.key);
      if (e.key === 'Enter' && !e.shiftKey) e.preventDefault();
    });
    build(ref, ['ab']);
    const key = (init: KeyboardEventInit & { keyCode: number }) =>
      act(() => void quill.root.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));
    key({ key: 'Enter', keyCode: 13 });
    expect(quill.getText()).toBe('ab\n');
    key({ key: 'Enter', keyCode: 13, shiftKey: true });
    expect(quill.getText()).toBe('ab\n\n');
    expect(seen).toEqual(['Enter', 'Enter']);
  });
});

describe('keyboard', () => {
  test.each([
    ['Tab', false],
    ['Shift+Tab', true],
  ])('%s leaves the editor to the browser (the focus moves on) and writes nothing', (_name, shiftKey) => {
    const { ref, quill } = mount();
    build(ref, ['- 一行']);
    act(() => quill.setSelection(2, 0));
    const key = new KeyboardEvent('keydown', { key: 'Tab', keyCode: 9, shiftKey, bubbles: true, cancelable: true });
    act(() => void quill.root.dispatchEvent(key));
    expect(key.defaultPrevented).toBe(false);
    expect(quill.getText()).toBe('- 一行\n');
  });
});

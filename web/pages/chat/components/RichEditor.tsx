// The message editor: Quill without toolbar. Loaded on its own (see LazyRichEditor), so that only
// windows that show an editor load the editing library.
import { forwardRef, useEffect, useImperativeHandle, useRef } from 'react';
import ReactQuill from 'react-quill';
import 'react-quill/dist/quill.snow.css';
import { openImageViewer } from '../../../core/windows';
import { cleanOps } from '../drafts';
import type { DraftOp, EditorContent, EditorPart, ImageEmbedValue, RichEditorHandle, RichEditorProps } from './editorTypes';
import { readPastedHtml, SAFE_IMAGE_URL } from './paste';

const Quill = ReactQuill.Quill;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const Embed = Quill.import('blots/embed') as any;
// eslint-disable-next-line @typescript-eslint/no-explicit-any
const Delta = Quill.import('delta') as any;

/** The editor's inline picture. Registered after Quill's own image format and without a class
 * name, so that every IMG Quill reads becomes one of these. */
export class CustomImageBlot extends Embed {
  static blotName = 'customImage';
  static tagName = 'IMG';

  static create(value: Partial<ImageEmbedValue>): HTMLElement {
    const node = super.create() as HTMLImageElement;
    const url = typeof value?.url === 'string' ? value.url : '';
    // Only pictures carried inline are shown: the editor loads nothing from elsewhere.
    if (SAFE_IMAGE_URL.test(url)) {
      node.setAttribute('src', url);
      node.addEventListener('dblclick', () => void openImageViewer('img.png', url).catch(() => {}));
    }
    node.setAttribute('alt', typeof value?.alt === 'string' ? value.alt : '');
    node.setAttribute('style', 'height: 80px;display: inline;');
    return node;
  }

  static value(node: HTMLImageElement): ImageEmbedValue {
    return {
      url: node.getAttribute('src') ?? '',
      alt: node.getAttribute('alt') ?? '',
      width: node.style.width,
      height: node.style.height,
    };
  }
}
Quill.register('formats/customImage', CustomImageBlot);

/** The paste rule: a picture stays a picture; any other element becomes its rendered text, and
 * one that holds pictures its text runs without formats and its pictures. */
function plainTextMatcher(node: HTMLElement, delta: { ops: { insert?: unknown }[] }) {
  if (node.tagName === 'IMG') return delta;
  if (node.querySelector('img')) return new Delta(delta.ops.filter((op) => op.insert !== undefined).map((op) => ({ insert: op.insert })));
  // innerText is what the page renders; a document without layout only offers textContent.
  return new Delta().insert(node.innerText ?? node.textContent ?? '');
}

/** The first picture a paste carries as data (a screenshot, a copied picture), of a type the
 * editor shows, or null. */
function pastedPicture(data: DataTransfer | null): File | null {
  const files = [
    ...Array.from(data?.items ?? [])
      .filter((item) => item.kind === 'file')
      .map((item) => item.getAsFile()),
    ...Array.from(data?.files ?? []),
  ];
  return files.find((f): f is File => !!f && /^image\/(?:png|jpeg|gif|webp)$/i.test(f.type)) ?? null;
}

/** Whether a converted paste holds nothing: no picture and blank text only. */
const blank = (delta: { ops: { insert?: unknown }[] }) => delta.ops.every((op) => typeof op.insert === 'string' && op.insert.trim() === '');

// Tab and Shift+Tab move the keyboard focus out of the editor, as in every other field: the
// editor's own bindings for them (a tab character, indenting) are switched off.
const TAB_BINDINGS_OFF = {
  tab: false,
  indent: false,
  outdent: false,
  'indent code-block': false,
  'outdent code-block': false,
  'remove tab': false,
};

const MODULES = {
  toolbar: false,
  clipboard: { matchVisual: false, matchers: [[Node.ELEMENT_NODE, plainTextMatcher]] },
  keyboard: { bindings: TAB_BINDINGS_OFF },
};

/** The parts to send, from Quill's contents. */
export function contentOf(ops: { insert?: unknown }[]): EditorContent {
  const data: EditorPart[] = [];
  for (const op of ops) {
    if (typeof op.insert === 'string') {
      const text = op.insert.trim();
      if (text) data.push({ type: 'text', text });
    } else if (op.insert && typeof op.insert === 'object' && 'customImage' in op.insert) {
      const v = (op.insert as { customImage: Partial<ImageEmbedValue> }).customImage ?? {};
      data.push({ type: 'img', url: v.url ?? '', alt: v.alt ?? '' });
    }
  }
  return { isNull: data.length === 0, data };
}

const RichEditor = forwardRef<RichEditorHandle, RichEditorProps>(function RichEditor({ value, onChange, onKeyDown }, ref) {
  const quill = useRef<ReactQuill>(null);
  const box = useRef<HTMLDivElement>(null);
  const keyHandler = useRef(onKeyDown);
  keyHandler.current = onKeyDown;

  const editor = () => {
    try {
      return quill.current?.getEditor() ?? null;
    } catch {
      return null;
    }
  };

  // The value only ever empties the editor, when it changes to ""; the editor's own HTML is what
  // it already shows. At mount it is left alone: a draft may have come in first.
  const mounted = useRef(false);
  useEffect(() => {
    if (!mounted.current) {
      mounted.current = true;
      return;
    }
    const q = editor();
    if (q && value === '' && (q.getLength() > 1 || q.root.querySelector('img'))) q.setText('', 'api');
  }, [value]);

  useEffect(() => {
    const el = box.current;
    if (!el) return;
    // Capture phase: the owner sees the key before Quill's own handler on the editing area.
    const keydown = (e: KeyboardEvent) => {
      keyHandler.current?.(e);
      // Enter with Alt, Ctrl or Meta breaks no line.
      if (!e.defaultPrevented && e.key === 'Enter' && (e.altKey || e.ctrlKey || e.metaKey)) e.preventDefault();
    };
    // Quill would read pasted markup inside the live page; this reads it in an inert document and
    // hands Quill's conversion only what is left after cleaning. Quill skips a handled paste.
    const paste = (e: ClipboardEvent) => {
      const q = editor();
      if (!q || !(q as unknown as { isEnabled(): boolean }).isEnabled()) return;
      e.preventDefault();
      const range = q.getSelection(true);
      if (!range) return;
      const html = e.clipboardData?.getData('text/html') ?? '';
      const text = e.clipboardData?.getData('text/plain') ?? '';
      const picture = pastedPicture(e.clipboardData);
      let pasted;
      if (html) {
        const clipboard = q.clipboard as unknown as { container: HTMLElement; convert(): { ops: { insert?: unknown }[] } };
        clipboard.container.replaceChildren(...readPastedHtml(html, document));
        pasted = clipboard.convert();
      }
      // Markup with something in it first (an office program adds a picture of the text it
      // copies); else a picture held as data; else the text.
      if ((!pasted || blank(pasted)) && picture) {
        const reader = new FileReader();
        reader.onload = () => {
          const url = typeof reader.result === 'string' ? reader.result : '';
          if (!SAFE_IMAGE_URL.test(url)) return;
          q.updateContents(new Delta().retain(range.index).delete(range.length).insert({ customImage: { url, alt: '' } }), 'user');
          q.setSelection(range.index + 1, 0, 'user');
        };
        reader.readAsDataURL(picture);
        return;
      }
      pasted ??= new Delta().insert(text.replace(/\r\n?/g, '\n'));
      const change = new Delta().retain(range.index).concat(pasted).delete(range.length);
      q.updateContents(change, 'user');
      q.setSelection(range.index + (pasted as { length(): number }).length(), 0, 'silent');
    };
    el.addEventListener('keydown', keydown, true);
    el.addEventListener('paste', paste, true);
    return () => {
      el.removeEventListener('keydown', keydown, true);
      el.removeEventListener('paste', paste, true);
    };
  }, []);

  useImperativeHandle(ref, () => ({
    focus() {
      editor()?.focus();
    },
    insertEmojiOrText(text: string) {
      const q = editor();
      if (!q) return;
      q.focus();
      const range = q.getSelection();
      if (!range) return;
      q.insertText(range.index, text, 'user');
      q.setSelection(range.index + text.length, 0, 'user');
    },
    insertImage(url: string) {
      const q = editor();
      if (!q) return;
      q.focus();
      const range = q.getSelection();
      if (!range) return;
      q.insertEmbed(range.index, 'customImage', { url, alt: 'Custom Image' }, 'user');
      q.setSelection(range.index + 1, 0, 'user');
    },
    getContent() {
      const q = editor();
      return q ? contentOf(q.getContents().ops ?? []) : { isNull: true, data: [] };
    },
    getDraft(): DraftOp[] {
      const q = editor();
      return q ? cleanOps(q.getContents().ops ?? []) : [];
    },
    setDraft(ops: DraftOp[]) {
      const q = editor();
      if (!q) return;
      // Only text and inline pictures: a stored draft brings no other markup into the editor.
      q.setContents(new Delta(cleanOps(ops)), 'api');
      const end = q.getLength() - 1;
      // The cursor at the end; placing it would take the focus, which the owner gives.
      if (q.hasFocus()) q.setSelection(end, 0, 'api');
      else (q as unknown as { selection: { savedRange: { index: number; length: number } } }).selection.savedRange = { index: end, length: 0 };
    },
  }));

  return (
    <div className="editor-container" ref={box}>
      <ReactQuill
        ref={quill}
        theme="snow"
        modules={MODULES}
        style={{ height: '100%', width: '100%' }}
        onChange={(html) => onChange?.(html)}
      />
    </div>
  );
});

export default RichEditor;

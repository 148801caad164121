// The editor as pages use it: the editing library is fetched the first time an editor is shown.
// The handle works at once: until the library has arrived, a draft given to the editor and a wish
// for the focus wait for it, and the draft is what the editor holds.
import { forwardRef, lazy, Suspense, useCallback, useImperativeHandle, useRef } from 'react';
import type { DraftOp, RichEditorHandle, RichEditorProps } from './editorTypes';

const Editor = lazy(() => import('./RichEditor'));

/** Whether nothing holds the keyboard focus, so that the editor may take it. */
export const focusIsFree = () => !document.activeElement || document.activeElement === document.body;

export const RichEditor = forwardRef<RichEditorHandle, RichEditorProps>(function RichEditor(props, ref) {
  const inner = useRef<RichEditorHandle | null>(null);
  const waiting = useRef<{ draft?: DraftOp[]; focus?: boolean }>({});
  const attach = useCallback((handle: RichEditorHandle | null) => {
    inner.current = handle;
    if (!handle) return;
    const { draft, focus } = waiting.current;
    waiting.current = {};
    if (draft) handle.setDraft(draft);
    // Not from what the user has focused in the meantime.
    if (focus && focusIsFree()) handle.focus();
  }, []);
  useImperativeHandle(ref, () => ({
    focus: () => (inner.current ? inner.current.focus() : void (waiting.current.focus = true)),
    insertEmojiOrText: (text) => inner.current?.insertEmojiOrText(text),
    insertImage: (url) => inner.current?.insertImage(url),
    getContent: () => inner.current?.getContent() ?? { isNull: true, data: [] },
    getDraft: () => inner.current?.getDraft() ?? waiting.current.draft ?? [],
    setDraft: (ops) => (inner.current ? inner.current.setDraft(ops) : void (waiting.current.draft = ops)),
  }));
  return (
    <Suspense fallback={<div className="editor-container" />}>
      <Editor {...props} ref={attach} />
    </Suspense>
  );
});

// The editor as pages use it: the editing library is fetched the first time an editor is shown.
// The handle works at once; before the library has arrived the editor is empty and its handle
// does nothing.
import { forwardRef, lazy, Suspense, useImperativeHandle, useRef } from 'react';
import type { RichEditorHandle, RichEditorProps } from './editorTypes';

const Editor = lazy(() => import('./RichEditor'));

export const RichEditor = forwardRef<RichEditorHandle, RichEditorProps>(function RichEditor(props, ref) {
  const inner = useRef<RichEditorHandle>(null);
  useImperativeHandle(ref, () => ({
    focus: () => inner.current?.focus(),
    insertEmojiOrText: (text) => inner.current?.insertEmojiOrText(text),
    insertImage: (url) => inner.current?.insertImage(url),
    getContent: () => inner.current?.getContent() ?? { isNull: true, data: [] },
  }));
  return (
    <Suspense fallback={<div className="editor-container" />}>
      <Editor {...props} ref={inner} />
    </Suspense>
  );
});

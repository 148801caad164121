// The draft of the conversation shown: what is typed is written as that conversation's draft a
// moment later, and at once when the pane moves to another conversation, goes, or its window closes.
import { useCallback, useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import type { DraftOp, RichEditorHandle } from './components';
import { draftOf, readDraft, writeDraft } from './drafts';

/** How long typing rests before its draft is written. */
export const DRAFT_SAVE_MS = 300;

export interface DraftKeeper {
  /** What the editor reports it holds (its `value`). */
  editorValue: string;
  /** The editor's change handler: keeps its value and notes the draft. */
  onEditorChange: (html: string) => void;
  /** The editor takes the draft of the conversation shown (none empties it). */
  load(): void;
  /** Writes what was typed lately as the draft of its conversation. */
  save(): void;
  /** The user became known: what was typed before stays, as the draft; else the draft comes in. */
  userKnown(): void;
}

/** Keeps the editor's content as the draft of `peer`'s conversation, for the user `ownId` (none
 * is written while that is empty). */
export function useDraft(
  editor: RefObject<RichEditorHandle>,
  peer: MutableRefObject<string>,
  ownId: MutableRefObject<string>,
): DraftKeeper {
  const [editorValue, setEditorValue] = useState('');
  // What was typed lately, and in which conversation.
  const typed = useRef<{ peer: string; ops: DraftOp[] } | null>(null);
  const typedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const [keeper] = useState(() => {
    const load = () => {
      editor.current?.setDraft(readDraft(ownId.current, peer.current)?.ops ?? []);
    };
    const save = () => {
      clearTimeout(typedTimer.current);
      typedTimer.current = undefined;
      const last = typed.current;
      typed.current = null;
      if (last) writeDraft(ownId.current, last.peer, draftOf(last.ops));
    };
    /** Notes the editor's content for the draft of the conversation shown. */
    const note = () => {
      if (!ownId.current) return; // the draft comes in, or this becomes it, once the user is known
      typed.current = { peer: peer.current, ops: editor.current?.getDraft() ?? [] };
      clearTimeout(typedTimer.current);
      typedTimer.current = setTimeout(save, DRAFT_SAVE_MS);
    };
    const userKnown = () => {
      const held = editor.current?.getDraft() ?? [];
      if (draftOf(held)) note();
      else load();
    };
    return { load, save, note, userKnown };
  });

  useEffect(() => {
    window.addEventListener('pagehide', keeper.save);
    return () => {
      window.removeEventListener('pagehide', keeper.save);
      keeper.save();
    };
  }, [keeper]);

  const onEditorChange = useCallback(
    (html: string) => {
      setEditorValue(html);
      keeper.note();
    },
    [keeper],
  );

  return { editorValue, onEditorChange, load: keeper.load, save: keeper.save, userKnown: keeper.userKnown };
}

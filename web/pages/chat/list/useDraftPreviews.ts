// The previews of the user's drafts, by peer, kept up to date from every window.
import { useEffect, useState } from 'react';
import type { Id } from '../../../core/records';
import { detach, get_user_info } from '../../../host';
import { draftPreviews, onDraftChange, readDraft } from '../drafts';

/** The preview of each draft of the signed-in user, by peer id. */
export function useDraftPreviews(): Record<Id, string> {
  const [drafts, setDrafts] = useState<Record<Id, string>>({});
  useEffect(() => {
    let ownId = '';
    let alive = true;
    detach(() =>
      get_user_info().then((info) => {
        ownId = String(info?.user_id ?? '');
        if (alive && ownId) setDrafts(draftPreviews(ownId));
      }),
    );
    // A change reads only the draft that changed: the others, pictures and all, stay as read.
    const stop = onDraftChange((user, peerId) => {
      if (!alive || !ownId || user !== ownId) return;
      const preview = readDraft(ownId, peerId)?.preview;
      setDrafts((previews) => {
        const next = { ...previews };
        if (preview) next[peerId] = preview;
        else delete next[peerId];
        return next;
      });
    });
    return () => {
      alive = false;
      stop();
    };
  }, []);
  return drafts;
}

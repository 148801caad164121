// The friend search above the chat list: the text typed and the friends the server found for it.
import { useRef, useState } from 'react';
import { FriendApi } from '../../../core/api';
import { idText, isRecord, type FriendItem } from '../../../core/records';
import { detach } from '../../../host';

export interface FriendSearch {
  text: string;
  /** The friends found for the text as it stands. */
  hits: FriendItem[];
  /** The text changed: the friends are asked for (none for an empty text). */
  search(value: string): void;
  /** Empties the text. */
  clear(): void;
}

export function useFriendSearch(): FriendSearch {
  const [text, setText] = useState('');
  const latestText = useRef('');
  const [hits, setHits] = useState<FriendItem[]>([]);

  const search = (value: string) => {
    setText(value);
    latestText.current = value;
    if (value === '') return;
    detach(() =>
      FriendApi.search({ friendInfo: value }).then((reply) => {
        // Only the reply for the text as it now stands counts.
        if (value !== latestText.current || reply?.code !== 0 || !Array.isArray(reply.data)) return;
        setHits(reply.data.filter((f): f is FriendItem => isRecord(f) && idText(f.friendId) !== ''));
      }),
    );
  };

  const clear = () => {
    setText('');
    latestText.current = '';
  };

  return { text, hits, search, clear };
}

// A voice message turned into text on the user's demand: the bubble says it is loading until the
// server's transcript comes, or the user learns why none came.
import { useRef, useState, type MutableRefObject } from 'react';
import { useToast } from '../../components';
import { MessageApi } from '../../core/api';
import { failureText } from '../../core/http';
import type { Message } from '../../core/records';
import { asMessage, withReplaced } from './conversation';
import type { HeldMessages } from './useHistoryPaging';

export interface VoiceToText {
  /** Asks for the message's text, once at a time per message. */
  convert(message: Message): Promise<void>;
  /** Forgets the requests under way: their conversation is gone. */
  reset(): void;
}

/** Turns voice messages of `held` into text; a reply for an earlier `generation` of the pane is
 * dropped. */
export function useVoiceToText(held: HeldMessages, generation: MutableRefObject<number>): VoiceToText {
  const toast = useToast();
  const converting = useRef(new Set<string>());
  const [voice] = useState<VoiceToText>(() => ({
    async convert(message) {
      const { messagesRef, setMessages, keepPosition } = held;
      const id = message.id;
      if (converting.current.has(id)) return;
      converting.current.add(id);
      const mine = generation.current;
      const update = (next: Message) => {
        const list = messagesRef.current;
        // Keeps the view unless the last message grows.
        keepPosition.current = list.length === 0 || list[list.length - 1].id !== id;
        setMessages((l) => withReplaced(l, next));
      };
      const current = messagesRef.current.find((m) => m.id === id) ?? message;
      update({ ...current, loading: true });
      let failure: string | null = null;
      try {
        const reply = await MessageApi.voiceToText({ msgId: id });
        const converted = reply?.code === 0 ? asMessage(reply.data) : null;
        if (mine !== generation.current) return;
        if (converted && converted.id === id) {
          const now = messagesRef.current.find((m) => m.id === id) ?? current;
          update({ ...now, ...converted, loading: false });
        } else {
          failure = reply?.msg || '';
        }
      } catch (e) {
        failure = failureText(e);
      } finally {
        converting.current.delete(id);
      }
      if (failure === null || mine !== generation.current) return;
      // The loading text goes, and the user learns why nothing came.
      const now = messagesRef.current.find((m) => m.id === id);
      if (now?.loading) update({ ...now, loading: false });
      toast('语音转文字失败' + (failure ? '：' + failure : ''), true);
    },
    reset() {
      converting.current.clear();
    },
  }));
  return voice;
}

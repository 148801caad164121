// Every chat building block on one page, fed from fixture messages, for the end-to-end tests and
// for a look; no window of the program opens it. Its media addresses come from whatever server
// `serverIp` names (the tests run a small one).
import { useEffect, useRef, useState, type ReactNode } from 'react';
import './showcase.css';
import { IconMinorButton } from '../../../../components/buttons';
import type { OverlayPoint } from '../../../../components/popups';
import { MessageApi } from '../../../../core/api';
import type { Message } from '../../../../core/records';
import { setFileProgress, useAppDispatch } from '../../../../core/store';
import {
  ChatMsg,
  EmojiPanel,
  FILE_PROGRESS_FAILED,
  emojiPanelPosition,
  MsgPreview,
  FriendSearchCard,
  RichEditor,
  VoiceMsg,
  VoiceRecorder,
  type EditorContent,
  type RichEditorHandle,
} from '../index';

export const SHOWCASE_USER = '1';
const EVIL = '<img src=x onerror="window.__pwned=(window.__pwned||0)+1">';

const m = (id: string, fromId: string, type: string, content: unknown, extra: Partial<Message> = {}): Message => ({
  id,
  fromId,
  msgContent: { type, content: typeof content === 'string' ? content : JSON.stringify(content) },
  isShowTime: false,
  updateTime: '',
  ...extra,
});

/** One message of each kind, from both sides. */
export const FIXTURES: Message[] = [
  m('t1', '2', 'text', '你好 😀 hello 🌫️ 🐶'),
  m('t2', '1', 'text', 'Own text\nwith a line break 😂 and a long line that wraps inside the bubble, 🐶 in the middle of it'),
  m('t3', '2', 'text', EVIL),
  m('f1', '2', 'file', { name: 'report-2024.pdf', size: 1572864, url: 'http://files.invalid/media/k/report-2024.pdf' }),
  m('f2', '1', 'file', { name: 'a-very-long-file-name-that-is-cut-with-an-ellipsis.zip', size: 1023, url: 'http://files.invalid/x.zip' }),
  m('i1', '2', 'img', { name: 'pic.png', size: 100 }),
  m('i2', '1', 'img', { name: 'broken.png', size: 100 }),
  m('v1', '2', 'voice', { name: 'voice.wav', size: 10, time: 3, text: '转写的文字 ' + EVIL }),
  m('v2', '1', 'voice', { name: 'voice.wav', size: 10, time: 12 }, { loading: true }),
  m('c1', '1', 'call', { time: 3725, type: 'audio' }),
  m('c2', '2', 'call', { time: 0, type: 'video' }),
  m('r1', '1', 'retraction', '', { type: 'text' }),
  m('r2', '2', 'retraction', ''),
];

interface ShowcaseState {
  editor: RichEditorHandle | null;
  sent: EditorContent[];
  html: string;
  recorded: { type: string; size: number; seconds: number; uploaded: boolean } | null;
}
declare global {
  interface Window {
    __chatShowcase?: ShowcaseState;
  }
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="chat-showcase-section" data-title={title}>
      <div className="chat-showcase-title">{title}</div>
      {children}
    </section>
  );
}

export function ChatShowcase() {
  const editor = useRef<RichEditorHandle>(null);
  const [value, setValue] = useState('');
  const [panel, setPanel] = useState<{ visible: boolean; position: OverlayPoint }>({ visible: false, position: { x: 0, y: 0 } });
  const [recorded, setRecorded] = useState<Message | null>(null);
  const state = (window.__chatShowcase ??= { editor: null, sent: [], html: '', recorded: null });
  const dispatch = useAppDispatch();
  // The ring in its states: a transfer under way and a failed one.
  useEffect(() => {
    dispatch(setFileProgress('f1', 40.96));
    dispatch(setFileProgress('f2', FILE_PROGRESS_FAILED));
  }, [dispatch]);

  return (
    <div className="chat-showcase">
      <Section title="bubbles">
        <div className="chat-showcase-bubbles">
          {FIXTURES.map((msg) => (
            <div key={msg.id} className="chat-showcase-row" data-id={msg.id}>
              <ChatMsg msg={msg} userId={SHOWCASE_USER} onReedit={() => {}} />
            </div>
          ))}
        </div>
      </Section>
      <Section title="previews">
        {FIXTURES.map((msg) => (
          <div key={msg.id} className="chat-showcase-preview" data-id={msg.id}>
            <MsgPreview msgContent={msg.msgContent} />
          </div>
        ))}
        <FriendSearchCard info={{ friendId: '5', name: 'Wang', remark: '老王', portrait: '/logo.png', account: 'wang01' }} />
      </Section>
      <Section title="editor">
        <div className="chat-showcase-editor">
          <RichEditor
            ref={(h) => {
              (editor as { current: RichEditorHandle | null }).current = h;
              state.editor = h;
            }}
            value={value}
            onChange={(html) => {
              state.html = html;
              setValue(html);
            }}
            onKeyDown={(e) => {
              // The send key of this page: Enter alone.
              if (e.key !== 'Enter' || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return;
              e.preventDefault();
              const content = editor.current?.getContent();
              if (!content || content.isNull) return;
              state.sent.push(content);
              setValue('');
            }}
          />
        </div>
        <div className="chat-showcase-emoji">
          <IconMinorButton
            icon={<i className="iconfont icon-biaoqing" style={{ fontSize: 24 }} />}
            title="表情"
            onClick={(_e, button) => {
              const rect = button.current!.getBoundingClientRect();
              setPanel({ visible: true, position: emojiPanelPosition(rect) });
            }}
          />
        </div>
        <EmojiPanel
          visible={panel.visible}
          position={panel.position}
          onSelect={(emoji) => editor.current?.insertEmojiOrText(emoji)}
          onClose={() => setPanel((p) => ({ ...p, visible: false }))}
        />
      </Section>
      <Section title="recorder">
        <VoiceRecorder
          onComplete={(blob, seconds) => {
            state.recorded = { type: blob.type, size: blob.size, seconds, uploaded: false };
            const file = new File([blob], 'voice.wav', { type: 'audio/wav' });
            void MessageApi.sendMedia(file, { msgId: 'recorded' })
              .then(() => {
                state.recorded!.uploaded = true;
                setRecorded(m('recorded', SHOWCASE_USER, 'voice', { name: 'voice.wav', size: blob.size, time: seconds }));
              })
              .catch(() => {});
          }}
        />
        {recorded && (
          <div className="chat-showcase-recorded">
            <VoiceMsg value={recorded} right />
          </div>
        )}
      </Section>
    </div>
  );
}

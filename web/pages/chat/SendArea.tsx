// The send area of a conversation pane: toolbar (emoji, file, screenshot, calls), the editor, the
// voice recorder and the send button; files picked or dropped, pictures and recordings uploaded
// under the message that announces them.
import { useEffect, useRef, useState, type MutableRefObject, type RefObject } from 'react';
import { CustomButton, Icon, IconMinorButton, Tooltip, useToast, type OverlayPoint, hostListeners } from '../../components';
import { MessageApi } from '../../core/api';
import { MAX_UPLOAD_BYTES, TOO_LARGE_TEXT, errorText, failureText } from '../../core/http';
import type { Message, MsgContent } from '../../core/records';
import { getStorage, updateUserStorage, type UserLocalSets, type UserSets } from '../../core/storage';
import { setFileProgress, useAppDispatch } from '../../core/store';
import { isImageFile } from '../../core/time';
import { openScreenshot, openVideoChat } from '../../core/windows';
import { detach, host_dialog_open, host_fs_stat } from '../../host';
import { EmojiPanel, FILE_PROGRESS_FAILED, RichEditor, VoiceRecorder, emojiPanelPosition, type EditorPart, type RichEditorHandle } from './components';
import { ProgressGate, fileFromDataUrl, fileNameOfPath, isSendKey, pictureAsDataUrl } from './conversation';
import { draftOf, joinDrafts, opsOfParts, readDraft, writeDraft, type DraftOp } from './drafts';

export const DEFAULT_SEND_HEIGHT = 250;
export const MIN_SEND_HEIGHT = 150;
export const MAX_SEND_HEIGHT = 450;

const clampHeight = (h: number) => Math.min(MAX_SEND_HEIGHT, Math.max(MIN_SEND_HEIGHT, h));

/** Told when several files were picked or dropped: only the first is sent, named after this. */
export const ONLY_FIRST_SENT = '一次只发送一个文件，已发送第一个：';

/** A reply's new message, or null when the server refused or answered nothing usable. */
function sentMessage(reply: { code: number; data: Message } | undefined | null): Message | null {
  const data = reply?.code === 0 ? reply.data : null;
  if (!data || typeof data !== 'object' || data.id === undefined || data.id === null) return null;
  return { ...data, id: String(data.id), fromId: String(data.fromId ?? '') };
}

class SendError extends Error {}

/** Announces a message; throws with the server's text when it is refused. */
async function announce(toUserId: string, msgContent: MsgContent, isShowTime?: boolean): Promise<Message> {
  let reply;
  try {
    reply = await MessageApi.sendMsg(isShowTime ? { toUserId, msgContent, isShowTime } : { toUserId, msgContent });
  } catch (e) {
    throw new SendError(errorText(e));
  }
  const message = sentMessage(reply);
  if (!message) throw new SendError(reply?.msg || '发送失败');
  return message;
}

/** Throws unless an upload's reply is an envelope with code 0: a refusal, or an answer that is
 * none, leaves the announced message without its content. */
function checkUpload(reply: unknown): void {
  const envelope = reply && typeof reply === 'object' ? (reply as { code?: unknown; msg?: unknown }) : null;
  if (envelope?.code === 0) return;
  throw new SendError(typeof envelope?.msg === 'string' && envelope.msg ? envelope.msg : '上传失败');
}

/** Throws before a picture or recording is announced that could never be uploaded. */
function checkSize(file: File): void {
  if (file.size > MAX_UPLOAD_BYTES) throw new SendError(TOO_LARGE_TEXT);
}

/** Uploads a picture or recording held in memory under its message; throws when it fails. */
async function uploadMedia(file: File, msgId: string): Promise<void> {
  let reply;
  try {
    reply = await MessageApi.sendMedia(file, { msgId });
  } catch (e) {
    throw new SendError(errorText(e));
  }
  checkUpload(reply);
}

export interface SendAreaProps {
  /** The peer of the conversation shown now. */
  peer: MutableRefObject<string>;
  /** The label of the pane's window. */
  label: string;
  ownId: string;
  sets: { user: UserSets | null; local: UserLocalSets | null };
  editor: RefObject<RichEditorHandle>;
  editorValue: string;
  /** The editor's every change of content. */
  onEditorChange: (html: string) => void;
  height: number;
  setHeight: (h: number) => void;
  /** Adds a sent message to the conversation of `forPeer` (if still shown) and tells the windows. */
  append: (message: Message, forPeer: string) => void;
}

export function SendArea({ peer, label, ownId, sets, editor, editorValue, onEditorChange, height, setHeight, append }: SendAreaProps) {
  const toast = useToast();
  const dispatch = useAppDispatch();
  const gate = useRef(new ProgressGate());
  const [emojiAt, setEmojiAt] = useState<OverlayPoint | null>(null);
  // Sends of the editor run one at a time, so the parts of consecutive sends keep their order.
  const sending = useRef<Promise<void>>(Promise.resolve());
  const dragStop = useRef<(() => void) | null>(null);
  const ownIdRef = useRef(ownId);
  ownIdRef.current = ownId;

  const fail = (what: string, e: unknown) => toast(`${what}：${failureText(e)}`, true);

  // The stored height, once the settings are read.
  useEffect(() => {
    const stored = sets.local?.sendMsgDivHeight;
    setHeight(typeof stored === 'number' && stored ? clampHeight(stored) : DEFAULT_SEND_HEIGHT);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sets.local]);

  /** Announces a file from disk and uploads it with progress. */
  const sendPath = async (path: string) => {
    const forPeer = peer.current;
    let size: number;
    try {
      size = Number((await host_fs_stat(path)).size);
    } catch (e) {
      fail('无法读取文件', e);
      return;
    }
    const name = fileNameOfPath(path);
    const kind = isImageFile(name) ? 'img' : 'file';
    let message: Message;
    try {
      message = await announce(forPeer, { type: kind, content: JSON.stringify({ name, size }) });
    } catch (e) {
      fail('发送失败', e);
      return;
    }
    // Announced first, uploaded after: the peer's bubble waits for the upload.
    if (kind === 'file') append(message, forPeer);
    const report = gate.current.reporter(size, (p) => dispatch(setFileProgress(message.id, p)));
    try {
      checkUpload(await MessageApi.sendFile({ msgId: message.id, path }, report));
      if (kind === 'img') append(message, forPeer);
      else dispatch(setFileProgress(message.id, 100));
    } catch (e) {
      if (kind === 'img') appendFailed(message, forPeer);
      // Every bubble of the message shows the failure instead of a ring frozen where it stopped.
      else dispatch(setFileProgress(message.id, FILE_PROGRESS_FAILED));
      fail(kind === 'img' ? '图片发送失败' : '文件上传失败', e);
    }
  };

  /** A message whose picture or recording did not reach the server: shown, marked failed. */
  const appendFailed = (message: Message, forPeer: string) => {
    dispatch(setFileProgress(message.id, FILE_PROGRESS_FAILED));
    append(message, forPeer);
  };

  /** Sends one part of the editor; throws when it did not go out. */
  const sendPart = async (part: EditorPart, forPeer: string) => {
    if (part.type === 'text') {
      append(await announce(forPeer, { type: 'text', content: part.text }, true), forPeer);
      return;
    }
    const file = fileFromDataUrl(part.url, 'img.png');
    if (!file || file.size === 0) throw new SendError('图片无法发送');
    checkSize(file);
    const message = await announce(forPeer, { type: 'img', content: JSON.stringify({ name: 'img.png', size: file.size }) });
    try {
      await uploadMedia(file, message.id);
    } catch (e) {
      // The announced message stays, marked; the picture stays in the editor to be sent again.
      appendFailed(message, forPeer);
      throw e;
    }
    append(message, forPeer);
  };

  /** Puts back, ahead of what was typed since, what a send did not get out: into the editor when
   * it still shows that conversation, else into that conversation's draft. */
  const putBack = (forPeer: string, ops: DraftOp[]) => {
    const handle = editor.current;
    if (forPeer === peer.current && handle) handle.setDraft(joinDrafts(ops, handle.getDraft()));
    else writeDraft(ownIdRef.current, forPeer, draftOf(joinDrafts(ops, readDraft(ownIdRef.current, forPeer)?.ops ?? [])));
  };

  /** Sends what the editor holds now and empties it at once, so that what is typed next is the
   * next message; the sends go out one after another, in order. What did not go out comes back,
   * with a toast naming the error. */
  const send = () => {
    const handle = editor.current;
    if (!handle) return;
    const content = handle.getContent();
    if (content.isNull || content.data.length === 0) return;
    const parts = content.data;
    const forPeer = peer.current;
    const held = handle.getDraft();
    handle.setDraft([]);
    sending.current = sending.current.then(async () => {
      let sent = 0;
      try {
        for (const part of parts) {
          await sendPart(part, forPeer);
          sent++;
        }
      } catch (e) {
        fail('发送失败', e);
        // Nothing went out: the runs as typed, formats included; else only the parts left.
        putBack(forPeer, sent === 0 ? held : opsOfParts(parts.slice(sent)));
      }
    });
  };

  const onKeyDown = (e: KeyboardEvent) => {
    // The setting as stored now: a change on the settings page applies from the next key.
    const object = getStorage<Record<string, unknown>>('user' + ownIdRef.current);
    const userSets = object?.['user-sets'] as Partial<UserSets> | undefined;
    if (!isSendKey(e, userSets?.sendMsgShortcut)) return;
    e.preventDefault();
    send();
  };

  const sendVoice = async (recording: Blob, seconds: number) => {
    const forPeer = peer.current;
    const file = new File([recording], 'voice.wav', { type: 'audio/wav' });
    if (file.size === 0) {
      toast('录音为空，未发送', true);
      return;
    }
    let message: Message;
    try {
      checkSize(file);
      message = await announce(forPeer, { type: 'voice', content: JSON.stringify({ name: 'voice.wav', size: file.size, time: seconds }) });
    } catch (e) {
      fail('语音发送失败', e);
      return;
    }
    try {
      await uploadMedia(file, message.id);
      append(message, forPeer);
    } catch (e) {
      appendFailed(message, forPeer);
      fail('语音发送失败', e);
    }
  };

  const pickFile = async () => {
    let picked;
    try {
      picked = await host_dialog_open({ multiple: true });
    } catch (e) {
      fail('无法打开文件', e);
      return;
    }
    const files = Array.isArray(picked) ? picked : [picked];
    await sendFirst(files.map((f) => f?.path));
  };

  /** One file goes per send, the first of those picked or dropped; the user learns which. */
  const sendFirst = async (paths: unknown[]) => {
    const first = paths[0];
    if (typeof first !== 'string' || first === '') return;
    if (paths.length > 1) toast(`${ONLY_FIRST_SENT}${fileNameOfPath(first)}`);
    await sendPath(first);
  };

  const call = (isOnlyAudio: boolean) => {
    const forPeer = peer.current;
    // The call window sends the invitation: a refusal ends it there.
    detach(() => openVideoChat(forPeer, true, isOnlyAudio));
  };

  // Screen captures and dropped files, for the life of the pane.
  useEffect(() => {
    const { listen, dispose } = hostListeners();
    listen('screenshot', () => detach(() => openScreenshot(label)));
    listen(
      'screenshot_result',
      (payload) => {
        if (typeof payload !== 'string') return;
        if (payload === '') return toast('截图失败', true);
        pictureAsDataUrl(payload).then(
          (picture) => editor.current?.insertImage(picture),
          (e) => fail('截图失败', e),
        );
      },
      label,
    );
    listen(
      'host://drag-drop',
      (payload) => {
        const paths = payload && Array.isArray(payload.paths) ? payload.paths : [];
        if (peer.current) void sendFirst(paths);
      },
      label,
    );
    const progress = gate.current;
    return () => {
      dispose();
      dragStop.current?.();
      progress.dispose();
    };
    // Registered once; they read the current peer through its ref.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const startResize = (e: React.MouseEvent) => {
    e.preventDefault();
    const startY = e.clientY;
    const startHeight = height;
    let next = startHeight;
    const move = (m: MouseEvent) => {
      next = clampHeight(startHeight - (m.clientY - startY));
      setHeight(next);
    };
    const stop = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', stop);
      // Once per drag, into what is stored now: other windows may have stored their own since.
      if (next !== startHeight)
        detach(() => updateUserStorage<UserLocalSets>('user-local-sets', (stored) => ({
          ...(stored && typeof stored === 'object' && !Array.isArray(stored) ? stored : {}),
          sendMsgDivHeight: next,
        })));
      dragStop.current = null;
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', stop);
    dragStop.current = stop;
  };

  const screenshotKey = sets.user?.screenshot ?? '';
  return (
    <div className="chat-content-send-frame" style={{ height }}>
      <div className="resize-handle" onMouseDown={startResize} />
      <div className="chat-content-send-frame-operation">
        <div className="operation-left">
          <IconMinorButton
            icon={<Icon name="biaoqing" size={24} />}
            title="表情"
            onClick={(_e, button) => {
              const r = button.current?.getBoundingClientRect();
              if (r) setEmojiAt(emojiPanelPosition(r));
            }}
          />
          <IconMinorButton icon={<Icon name="wenjian" size={26} />} title="文件" onClick={() => void pickFile()} />
          <IconMinorButton
            icon={<Icon name="jietu" size={18} />}
            title={'截图 ' + screenshotKey}
            onClick={() => detach(() => openScreenshot(label))}
          />
        </div>
        <div className="operation-right">
          <IconMinorButton icon={<Icon name="dianhua" size={24} />} title="电话" onClick={() => call(true)} />
          <IconMinorButton icon={<Icon name="shipin" size={26} />} title="视频" onClick={() => call(false)} />
        </div>
      </div>
      <div className="chat-content-send-frame-msg">
        <RichEditor ref={editor} value={editorValue} onChange={onEditorChange} onKeyDown={onKeyDown} />
      </div>
      <div className="chat-content-send-frame-operation-bottom">
        <Tooltip placement="top" title="语音消息">
          <VoiceRecorder onComplete={(recording, seconds) => void sendVoice(recording, seconds)} />
        </Tooltip>
        <Tooltip placement="top" title={sets.user?.sendMsgShortcut ?? ''}>
          <CustomButton width={40} style={{ marginRight: 0 }} onClick={send}>
            发送
          </CustomButton>
        </Tooltip>
      </div>
      <EmojiPanel
        visible={emojiAt !== null}
        position={emojiAt ?? { x: 0, y: 0 }}
        onSelect={(emoji) => editor.current?.insertEmojiOrText(emoji)}
        onClose={() => setEmojiAt(null)}
      />
    </div>
  );
}

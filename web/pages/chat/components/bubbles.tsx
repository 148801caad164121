// The bubbles of a conversation, one per message kind. Every text that comes from the server or a
// peer (message text, file names, transcripts) is rendered as text, never as markup.
import { memo } from 'react';
import { Icon } from '../../../components/buttons';
import { useToast } from '../../../components/overlays';
import { MessageApi } from '../../../core/api';
import { failureText } from '../../../core/http';
import { TOO_LARGE_PICTURE_TEXT } from '../../../core/media';
import type { Message } from '../../../core/records';
import { setFileProgress, useAppDispatch, useAppSelector, useHomeData } from '../../../core/store';
import { formatDuration, getFileNameFromUrl, safeSaveName, saveExtension, stripBidi } from '../../../core/time';
import { openImageViewer } from '../../../core/windows';
import { host_dialog_save } from '../../../host/services';
import { CircularProgress } from './CircularProgress';
import { CustomAudio } from './CustomAudio';
import { formatFileSize, numberField, parseContent, textField } from './format';
import { useMediaAddress } from './useMediaAddress';

const rowClass = (name: string, right: boolean) => `${name}${right ? ' right' : ''}`;

// A character outside the Basic Multilingual Plane (most emoji).
const ASTRAL = /[\uD800-\uDBFF][\uDC00-\uDFFF]/;
// Whole user-perceived characters, so that an emoji sequence (a ZWJ family, a flag, a skin tone)
// stays in one span: split across spans of other sizes it is drawn in pieces.
const GRAPHEMES = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

/** The text cut into runs: each character holding one outside the BMP alone, the rest in runs
 * between them. */
export function splitEmoji(text: string): { text: string; emoji: boolean }[] {
  if (!ASTRAL.test(text)) return text ? [{ text, emoji: false }] : [];
  const parts: { text: string; emoji: boolean }[] = [];
  for (const { segment } of GRAPHEMES.segment(text)) {
    const emoji = ASTRAL.test(segment);
    const last = parts[parts.length - 1];
    if (!emoji && last && !last.emoji) last.text += segment;
    else parts.push({ text: segment, emoji });
  }
  return parts;
}

export interface TextMsgProps {
  value: string;
  right?: boolean;
}

export const TextMsg = memo(function TextMsg({ value, right = false }: TextMsgProps) {
  const text = typeof value === 'string' ? value : '';
  return (
    <div className={rowClass('chat-content-msg', right)}>
      <div className="content">
        {splitEmoji(text).map((p, i) => (
          <span key={i} className={p.emoji ? 'emoji' : 'txt'}>
            {p.text}
          </span>
        ))}
      </div>
    </div>
  );
});

export interface MsgBubbleProps {
  value: Message;
  right?: boolean;
}

/** Progress reports into the store at most once a second, plus the final 100. */
export const PROGRESS_HOLD_MS = 1000;

/** The store's progress of a transfer that failed (an upload or a download): the bubble's ring
 * then reads "失败" rather than a percentage. A new transfer overwrites it. */
export const FILE_PROGRESS_FAILED = -1;

export const FileMsg = memo(function FileMsg({ value, right = false }: MsgBubbleProps) {
  const dispatch = useAppDispatch();
  const toast = useToast();
  const stored = useHomeData().fileProgress[value.id] ?? 0;
  const failed = stored === FILE_PROGRESS_FAILED;
  const content = parseContent(value.msgContent?.content);
  const name = textField(content, 'name');
  const size = numberField(content, 'size');

  const save = async () => {
    // The address names the file; the name the peer gave stands in when it does not.
    const defaultPath = safeSaveName(getFileNameFromUrl(textField(content, 'url')).fileName) || safeSaveName(name, 'file');
    const extension = saveExtension(defaultPath);
    const path = await host_dialog_save({
      title: '托维',
      defaultPath,
      filters: extension ? [{ name: '文件', extensions: [extension] }] : [],
    });
    if (!path) return;
    let received = 0;
    let lastUpdate = -Infinity;
    const store = (p: number) => dispatch(setFileProgress(value.id, Math.min(Math.max(p, 0), 100)));
    try {
      await MessageApi.getFile({ msgId: value.id, path, size }, (report) => {
        received += Number(report?.progress) || 0;
        const now = Date.now();
        if (now - lastUpdate >= PROGRESS_HOLD_MS) {
          lastUpdate = now;
          store(size > 0 ? (received / size) * 100 : 0);
        }
        if (size > 0 && received >= size) store(100);
      });
      store(100);
    } catch (e) {
      // Whatever the reports said, the file is not there; the user is told why.
      dispatch(setFileProgress(value.id, FILE_PROGRESS_FAILED));
      toast(`文件保存失败：${failureText(e)}`, true);
    }
  };

  return (
    <div className={rowClass('chat-content-file', right)}>
      <div className="content" role="button" tabIndex={0} onClick={() => void save().catch(() => {})}>
        <div className="file-info">
          <div className="file-name">{stripBidi(name)}</div>
          <div className="file-size">{formatFileSize(size)}</div>
        </div>
        <div className="file-icon">
          <CircularProgress progress={failed ? 0 : stored} size={60} strokeWidth={5} failed={failed}>
            <img src={right ? '/file-upload.png' : '/file-download.png'} alt="" height={50} draggable={false} />
          </CircularProgress>
        </div>
      </div>
    </div>
  );
});

/** Whether this window's upload of the message's picture or recording failed: the server has
 * the message but not what it announces. */
const useUploadFailed = (msgId: string) => useAppSelector((s) => s.homeData.fileProgress[msgId] === FILE_PROGRESS_FAILED);

/** What a picture or voice bubble shows in place of what could not be sent. */
function MediaFailed({ size }: { size: number }) {
  return (
    <div className="media-failed" title="发送失败">
      <CircularProgress progress={0} size={size} strokeWidth={size > 40 ? 5 : 3} failed />
    </div>
  );
}

/** What a picture or voice bubble shows once every try to load it failed: a new round on a click. */
function MediaGaveUp({ onReload, picture = false }: { onReload: () => void; picture?: boolean }) {
  return (
    <div className={picture ? 'media-gave-up picture-note' : 'media-gave-up'}>
      <span>加载失败</span>
      <span className="media-reload" role="button" tabIndex={0} onClick={onReload} onKeyDown={(e) => e.key === 'Enter' && onReload()}>
        重新加载
      </span>
    </div>
  );
}

export const ImgMsg = memo(function ImgMsg({ value, right = false }: MsgBubbleProps) {
  const failed = useUploadFailed(value.id);
  const media = useMediaAddress(value.id, value, { measure: true });
  const name = textField(parseContent(value.msgContent?.content), 'name');
  const loaded = media.phase === 'loaded';
  const view = () => void openImageViewer(name, media.source).catch(() => {});
  if (failed) {
    return (
      <div className={rowClass('chat-content-img', right)}>
        <MediaFailed size={60} />
      </div>
    );
  }
  if (media.phase === 'too-large' || media.phase === 'gave-up') {
    return (
      <div className={rowClass('chat-content-img', right)}>
        {media.phase === 'gave-up' ? (
          <MediaGaveUp onReload={media.reload} picture />
        ) : (
          // Still opens in the viewer, which says the same and saves it as a file.
          <div className="media-too-large picture-note" role="button" tabIndex={0} onClick={view}>
            {TOO_LARGE_PICTURE_TEXT}
          </div>
        )}
      </div>
    );
  }
  return (
    <div className={rowClass('chat-content-img', right)}>
      {!loaded && (
        <div className="loading-spinner">
          <div className="spinner" />
        </div>
      )}
      {media.address !== '' && (
        <img
          key={media.generation}
          className="content"
          src={media.address}
          alt="加载失败"
          draggable={false}
          style={loaded ? undefined : { display: 'none' }}
          onLoad={media.loaded}
          onError={media.failed}
          role="button"
          tabIndex={0}
          aria-label="查看图片"
          onClick={view}
        />
      )}
    </div>
  );
});

export interface RetractionMsgProps extends MsgBubbleProps {
  onReedit?: (msg: Message) => void;
}

export const RetractionMsg = memo(function RetractionMsg({ value, right = false, onReedit }: RetractionMsgProps) {
  return (
    <div className="chat-content-retraction">
      <span>{(right ? '你' : '对方') + '撤回了一条消息'}</span>
      {right && value.type === 'text' && (
        <span className="reedit" role="button" tabIndex={0} onClick={() => onReedit?.(value)}>
          重新编辑
        </span>
      )}
    </div>
  );
});

export const VoiceMsg = memo(function VoiceMsg({ value, right = false }: MsgBubbleProps) {
  const failed = useUploadFailed(value.id);
  const media = useMediaAddress(value.id, value);
  const content = parseContent(value.msgContent?.content);
  const time = numberField(content, 'time');
  const text = textField(content, 'text');
  return (
    <div className={rowClass('chat-content-voice', right)}>
      {failed && <MediaFailed size={32} />}
      {!failed && media.phase === 'gave-up' && <MediaGaveUp onReload={media.reload} />}
      {!failed && media.phase !== 'gave-up' && media.address !== '' && (
        <CustomAudio
          key={media.generation}
          audioUrl={media.address}
          time={time}
          type={right ? '' : 'minor'}
          onLoadedMetadata={media.loaded}
          onError={media.failed}
        />
      )}
      {text !== '' && <div className="voice-text">{text}</div>}
      {value.loading && text === '' && (
        <div className="voice-loading">
          加载中<span className="dots" />
        </div>
      )}
    </div>
  );
});

export const CallMsg = memo(function CallMsg({ value, right = false }: MsgBubbleProps) {
  const content = parseContent(value.msgContent?.content);
  const time = numberField(content, 'time');
  return (
    <div className={rowClass('chat-content-call', right)}>
      <div className="content">
        <Icon name={content.type === 'audio' ? 'dianhua' : 'shipin'} size={20} />
        <span>{time > 0 ? '通话时长 ' + formatDuration(time) : '通话未接通'}</span>
      </div>
    </div>
  );
});

export interface ChatMsgProps {
  msg: Message;
  /** The signed-in user's id. */
  userId: string;
  onReedit?: (msg: Message) => void;
}

/** The bubble for the kind of `msg`; the user's own messages on the right. */
export function ChatMsg({ msg, userId, onReedit }: ChatMsgProps) {
  const right = String(msg.fromId) === String(userId);
  switch (msg.msgContent?.type) {
    case 'text':
      return <TextMsg value={msg.msgContent.content} right={right} />;
    case 'file':
      return <FileMsg value={msg} right={right} />;
    case 'img':
      return <ImgMsg value={msg} right={right} />;
    case 'retraction':
      return <RetractionMsg value={msg} right={right} onReedit={onReedit} />;
    case 'voice':
      return <VoiceMsg value={msg} right={right} />;
    case 'call':
      return <CallMsg value={msg} right={right} />;
    default:
      return null;
  }
}

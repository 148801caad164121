// The chat's building blocks: the message editor (its library loads with the first editor shown),
// the emoji panel, the bubbles, the voice recorder, the message preview and the friend search card.
import './chat-components.css';

export * from './editorTypes';
export { RichEditor, focusIsFree } from './LazyRichEditor';
export * from './EmojiPanel';
export { emojis } from './emojis';
export * from './bubbles';
export * from './CustomAudio';
export * from './CircularProgress';
export * from './VoiceRecorder';
export * from './MsgPreview';
export { formatFileSize, previewText } from './format';

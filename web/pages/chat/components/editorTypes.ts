// The message editor's interface, apart from its implementation: importing these types does not
// load the editing library.

/** The value of an inline picture of the editor. */
export interface ImageEmbedValue {
  url: string;
  alt: string;
  width: string;
  height: string;
}

export type EditorPart = { type: 'text'; text: string } | { type: 'img'; url: string; alt: string };

export interface EditorContent {
  /** No part was found. */
  isNull: boolean;
  data: EditorPart[];
}

/** One run of the editor's content as a draft keeps it: text (with its character formats) or an
 * inline picture carried as a data address. */
export type DraftOp =
  | { insert: string; attributes?: Record<string, true> }
  | { insert: { customImage: { url: string; alt: string } } };

export interface RichEditorHandle {
  focus(): void;
  /** The content as runs, to be kept as a draft. */
  getDraft(): DraftOp[];
  /** Replaces the content with a draft's runs (none empties it), the cursor at its end. */
  setDraft(ops: DraftOp[]): void;
  /** Inserts the text at the last cursor and puts the cursor after it. */
  insertEmojiOrText(text: string): void;
  /** Inserts a picture (a data: address of a png, jpeg, gif or webp) at the last cursor. */
  insertImage(url: string): void;
  /** The parts to send, in document order. */
  getContent(): EditorContent;
}

export interface RichEditorProps {
  /** "" empties the editor; otherwise the HTML the editor last reported through onChange. Any
   * other HTML is not loaded: markup never enters the editor through its value. */
  value: string;
  onChange?: (html: string) => void;
  /** Every key-down inside the editor, before the editor acts on it; a key whose default the
   * callback prevents is left alone by the editor. */
  onKeyDown?: (event: KeyboardEvent) => void;
}

// Saving the viewed picture to a file the user chooses.
import { host_dialog_save, host_fs_write_file, type SaveDialogOptions } from '../../host';
import { safeSaveName, saveExtension } from '../../core/time';
import type { ImageViewerParams } from '../../core/windows';

/** The name proposed when the hand-over names no file. */
export const DEFAULT_FILE_NAME = 'img.png';

/** The picture and its name from a hand-over as stored (any shape): a missing or empty name
 * becomes "img.png", a missing address "". */
export function readParams(stored: unknown): ImageViewerParams {
  const o = stored && typeof stored === 'object' ? (stored as Record<string, unknown>) : {};
  const fileName = typeof o.fileName === 'string' && o.fileName !== '' ? o.fileName : DEFAULT_FILE_NAME;
  const url = typeof o.url === 'string' ? o.url : '';
  return { fileName, url };
}

/** What the save dialog is given for a picture: a plain name (never a folder: the dialog opens
 * in the folder the program chooses) and a filter for its extension. */
export function saveDialogOptions(fileName: string): SaveDialogOptions {
  const name = safeSaveName(fileName, DEFAULT_FILE_NAME);
  const ext = saveExtension(name);
  // A name without an extension gets no filter: the dialog then lists every file.
  return { title: '托维', defaultPath: name, ...(ext ? { filters: [{ name: '图片', extensions: [ext] }] } : {}) };
}

export type SaveOutcome = 'saved' | 'cancelled' | 'fetch-failed' | 'write-failed';

/** Asks where to save, then fetches the picture with the web view's own fetch (a server address
 * or a data URL) and writes its bytes there. Cancelling fetches and writes nothing. */
export async function savePicture({ fileName, url }: ImageViewerParams): Promise<SaveOutcome> {
  const path = await host_dialog_save(saveDialogOptions(fileName));
  if (!path) return 'cancelled';
  let bytes: Uint8Array;
  try {
    // From the network: the copy the picture element cached was fetched without CORS, and a
    // server that does not vary its answer on Origin would have it reused and refused here.
    const response = await fetch(url, { cache: 'reload' });
    // An error page is not the picture.
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    bytes = new Uint8Array(await response.arrayBuffer());
  } catch (e) {
    console.error('Error fetching blob content:', e);
    return 'fetch-failed';
  }
  try {
    await host_fs_write_file(path, bytes);
  } catch (e) {
    console.error('Error writing the picture:', e);
    return 'write-failed';
  }
  return 'saved';
}

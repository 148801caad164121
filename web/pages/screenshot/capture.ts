// The picture of the screen the window shows and cuts from: taken before the window shows (so it
// is never in it, with or without a compositing manager), cut when a selection is confirmed. The
// host puts the cut on the clipboard and serves it as PNG; the window that asked gets its address.
import {
  host_screen_cut,
  host_screen_freeze,
  host_screen_release,
  host_window_get_current,
  type ScreenPicture,
} from '../../host';
import { getUserStorage } from '../../core/storage';
import type { ScreenshotParams } from '../../core/windows';
import { physicalArea, type Rect } from './geometry';
import { emitEventTo } from '../../core/events';

export const SCREENSHOT_RESULT = 'screenshot_result';

/** The window that asked, from the hand-over ("" for the clipboard only). */
async function askingWindow(): Promise<string> {
  const params = await getUserStorage<ScreenshotParams>('screenshot').catch(() => undefined);
  return typeof params?.toUserWindowLabel === 'string' ? params.toUserWindowLabel : '';
}

/** Tells the asking window: the picture's address, or "" when there is none. */
async function tell(label: string, address: string): Promise<void> {
  if (!label) return;
  await emitEventTo(label, SCREENSHOT_RESULT, address).catch((e) => console.error('screenshot_result not delivered:', e));
}

/** Takes the picture of the screen and resolves once it is loaded, ready to be the backdrop;
 * null when it could not be taken (the asking window is told). */
export async function takePicture(): Promise<ScreenPicture | null> {
  try {
    const picture = await host_screen_freeze();
    // Loaded, so the first frame of the window shows it (a hidden page decodes nothing yet).
    await new Promise<void>((resolve, reject) => {
      const img = new Image();
      img.onload = () => resolve();
      img.onerror = () => reject(new Error('the picture of the screen did not load'));
      img.src = picture.url;
    });
    return picture;
  } catch (e) {
    console.error('screen capture failed:', e);
    await tell(await askingWindow(), '');
    return null;
  }
}

/** Cuts area (logical pixels of this window) from the picture and hands it on; then the picture
 * is let go. */
export async function captureArea(area: Rect): Promise<void> {
  const label = await askingWindow();
  try {
    const factor = await host_window_get_current().scaleFactor();
    const piece = await host_screen_cut(physicalArea(area, factor));
    await tell(label, piece.url);
  } catch (e) {
    console.error('screen capture failed:', e);
    await tell(label, '');
  } finally {
    await releasePicture();
  }
}

export const releasePicture = () => host_screen_release().catch(() => {});

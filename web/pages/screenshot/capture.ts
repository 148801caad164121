// What happens once a selection is confirmed: the window is out of sight, the area is captured,
// the picture goes to the clipboard and to the window that asked for it.
import {
  detach,
  fromBase64,
  host_clipboard_write_image,
  host_event_emit_to,
  host_image_from_bytes,
  host_window_get_current,
  screenshot,
} from '../../host';
import { getUserStorage } from '../../core/storage';
import type { ScreenshotParams } from '../../core/windows';
import { physicalArea, type Rect } from './geometry';

export const SCREENSHOT_RESULT = 'screenshot_result';

/** Captures area (logical pixels of this window). Call it once the window is hidden: the host
 * answers a hide only when the window is off the screen. */
export async function captureArea(area: Rect): Promise<void> {
  const self = host_window_get_current();
  const factor = await self.scaleFactor();
  const params = await getUserStorage<ScreenshotParams>('screenshot');
  const label = typeof params?.toUserWindowLabel === 'string' ? params.toUserWindowLabel : '';
  const send = (text: string) => (label ? host_event_emit_to(label, SCREENSHOT_RESULT, text) : Promise.resolve());
  let picture: string;
  try {
    picture = await screenshot(physicalArea(area, factor));
    const png = fromBase64(picture);
    // Not waited for: a clipboard that refuses the picture does not keep it from the window.
    detach(() => host_image_from_bytes(png).then((image) => host_clipboard_write_image(image)));
  } catch (e) {
    console.error('screen capture failed:', e);
    await send('').catch(() => {});
    return;
  }
  await send(picture).catch((e) => {
    console.error('screenshot_result not delivered:', e);
    return send('').catch(() => {});
  });
}

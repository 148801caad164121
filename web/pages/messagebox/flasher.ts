// The tray icon's flashing and the new-message tone. Every start and stop takes a new
// generation: a start that finds a newer one when its awaits return gives up, so at most one
// flash timer and one tone timer ever run.
import {
  audio,
  default_window_icon,
  detach,
  host_tray_get_by_id,
  host_tray_is_shown,
  host_tray_set_icon,
  type ResourceId,
  type TrayIcon,
} from '../../host';

export const FLASH_INTERVAL_MS = 400;
export const TONE_DELAY_MS = 500;
export const TONE_FILE = 'remind-short.wav';

export class TrayFlasher {
  /** Rows the window was last sized for; 0 while no flashing runs. */
  count = 0;
  #generation = 0;
  #flash: ReturnType<typeof setInterval> | undefined;
  #tone: ReturnType<typeof setTimeout> | undefined;
  /** The default picture, asked once and reused (undefined until known). */
  #icon: ResourceId | null | undefined;
  #iconAsked: Promise<ResourceId | null> | undefined;
  #tray: TrayIcon | undefined;

  #cancelTimers(): void {
    if (this.#flash !== undefined) clearInterval(this.#flash);
    if (this.#tone !== undefined) clearTimeout(this.#tone);
    this.#flash = undefined;
    this.#tone = undefined;
  }

  #defaultIcon(): Promise<ResourceId | null> {
    if (this.#icon !== undefined) return Promise.resolve(this.#icon);
    this.#iconAsked ??= default_window_icon().then(
      (id) => (this.#icon = id ?? null),
      (e) => {
        this.#iconAsked = undefined; // asked again next time
        throw e;
      },
    );
    return this.#iconAsked;
  }

  async #findTray(): Promise<TrayIcon | null> {
    if (this.#tray) return this.#tray;
    const tray = await host_tray_get_by_id('tray');
    if (tray) this.#tray = tray;
    return tray;
  }

  /** Whether a tray shows the program's icon now (asked each time: trays come and go). */
  async hasTray(): Promise<boolean> {
    const tray = await this.#findTray();
    return !!tray && (await host_tray_is_shown(tray)) === true;
  }

  /** (Re)starts the flashing for n rows; with tone, the tone plays once, 500 ms from now. */
  async start(n: number, tone: boolean): Promise<void> {
    const mine = ++this.#generation;
    this.#cancelTimers();
    const icon = await this.#defaultIcon();
    const tray = await this.#findTray();
    if (mine !== this.#generation || !tray) return;
    this.count = n;
    if (tone) {
      this.#tone = setTimeout(() => {
        this.#tone = undefined;
        detach(() => audio(TONE_FILE));
      }, TONE_DELAY_MS);
    }
    let blank = false;
    this.#flash = setInterval(() => {
      blank = !blank;
      detach(() => host_tray_set_icon(tray, blank ? null : icon));
    }, FLASH_INTERVAL_MS);
  }

  /** Ends the flashing (timers first) and puts the default picture back. */
  async stop(): Promise<void> {
    ++this.#generation;
    this.#cancelTimers();
    this.count = 0;
    const icon = await this.#defaultIcon();
    const tray = await this.#findTray();
    if (tray) await host_tray_set_icon(tray, icon);
  }

  /** For a page that is going away: nothing here may wait, so only what is already known is
   * used; the request leaves before the page does. */
  disposeNow(): void {
    ++this.#generation;
    this.#cancelTimers();
    const wasFlashing = this.count > 0;
    this.count = 0;
    if (wasFlashing && this.#tray && this.#icon !== undefined) detach(() => host_tray_set_icon(this.#tray!, this.#icon!));
  }
}

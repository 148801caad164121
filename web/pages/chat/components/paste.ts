// Pasted markup is read in a document of its own, which runs no script and loads nothing, and is
// cleaned there before the editor's clipboard conversion sees it.

/** The only picture addresses a paste may bring: pictures carried inline, of common types. */
export const SAFE_IMAGE_URL = /^data:image\/(?:png|jpeg|gif|webp);base64,[A-Za-z0-9+/=\s]*$/i;

// Elements that carry code, load something or show a control; their text is not wanted either.
const DROPPED =
  'script,style,link,meta,base,title,head,iframe,frame,frameset,object,embed,applet,svg,math,template,noscript,' +
  'audio,video,source,track,picture,canvas,form,input,button,textarea,select,option,portal';

// A style that names no address (no url(), image-set(), no escapes that could spell one).
const SAFE_STYLE = (value: string) => !/[(\\]|expression|@import/i.test(value);

/** Cleans a parsed fragment in place: only `style` (without addresses) and a picture's `alt` and
 * safe `src` are kept; pictures without a safe address are taken out. */
export function sanitizePasted(root: Element): void {
  root.querySelectorAll(DROPPED).forEach((n) => n.remove());
  for (const el of Array.from(root.querySelectorAll('*'))) {
    const img = el.tagName === 'IMG';
    for (const { name, value } of Array.from(el.attributes)) {
      const keep =
        (name === 'style' && SAFE_STYLE(value)) || (img && (name === 'alt' || (name === 'src' && SAFE_IMAGE_URL.test(value))));
      if (!keep) el.removeAttribute(name);
    }
    if (img && !el.hasAttribute('src')) el.remove();
  }
}

/** Pasted HTML as inert, cleaned nodes of `target`'s document, ready to be put in the page. */
export function readPastedHtml(html: string, target: Document): Node[] {
  const doc = new DOMParser().parseFromString(html, 'text/html');
  sanitizePasted(doc.body);
  return Array.from(doc.body.childNodes).map((n) => target.importNode(n, true));
}

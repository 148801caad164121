// The rules of a style sheet that a page's first frame needs: those whose selectors match an
// element of the frame's markup, with every at-rule that is not a media query (fonts, keyframes)
// and the matching part of each media query. The rules keep their text and their order.

/** A top-level piece of a style sheet: its prelude (selectors, or an at-rule) and the block. */
interface Piece {
  prelude: string;
  block: string;
  text: string;
}

/** Where the block that opens at css[open] ('{') ends ('}'), skipping strings and comments. */
function blockEnd(css: string, open: number): number {
  let depth = 0;
  for (let i = open; i < css.length; i++) {
    const c = css[i];
    if (c === '"' || c === "'") {
      for (i++; i < css.length && css[i] !== c; i++) if (css[i] === '\\') i++;
    } else if (c === '/' && css[i + 1] === '*') {
      i = css.indexOf('*/', i + 2);
      if (i < 0) break;
      i++;
    } else if (c === '{') depth++;
    else if (c === '}' && --depth === 0) return i;
  }
  throw new Error('a block of the style sheet is not closed');
}

/** The top-level pieces of a style sheet, comments dropped. */
function pieces(css: string): Piece[] {
  const out: Piece[] = [];
  let i = 0;
  while (i < css.length) {
    const rest = css.slice(i);
    const lead = /^(\s|\/\*[\s\S]*?\*\/)+/.exec(rest);
    if (lead) {
      i += lead[0].length;
      continue;
    }
    // A statement at-rule (@import, @charset) ends at ';' before any block.
    const statement = /^@[\w-]+[^{;]*;/.exec(rest);
    if (statement) {
      out.push({ prelude: statement[0], block: '', text: statement[0] });
      i += statement[0].length;
      continue;
    }
    const open = css.indexOf('{', i);
    if (open < 0) break;
    const end = blockEnd(css, open);
    out.push({ prelude: css.slice(i, open).trim(), block: css.slice(open + 1, end), text: css.slice(i, end + 1).trim() });
    i = end + 1;
  }
  return out;
}

/** The selectors of a list, split at the commas outside parentheses and strings. */
function selectors(list: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < list.length; i++) {
    const c = list[i];
    if (c === '"' || c === "'") {
      for (i++; i < list.length && list[i] !== c; i++) if (list[i] === '\\') i++;
    } else if (c === '(' || c === '[') depth++;
    else if (c === ')' || c === ']') depth--;
    else if (c === ',' && depth === 0) {
      out.push(list.slice(start, i));
      start = i + 1;
    }
  }
  out.push(list.slice(start));
  return out.map((s) => s.trim()).filter(Boolean);
}

/** Whether a selector may match an element of the frame. States and parts that the markup alone
 * cannot show (:hover, ::placeholder, :not(...)) are left out, which widens the selector: a rule
 * too many costs a few bytes, a rule too few a wrong first frame. */
function mayMatch(root: ParentNode, selector: string): boolean {
  const widened = selector.replace(/::?[\w-]+(\((?:[^()]|\([^()]*\))*\))?/g, '').trim();
  if (widened === '' || /[>+~]$/.test(widened)) return true;
  try {
    return root.querySelector(widened) !== null;
  } catch {
    return true;
  }
}

/** The rules of css that the markup under root needs. */
export function criticalCss(css: string, root: ParentNode): string {
  return pieces(css)
    .flatMap((p) => {
      if (/^@media\b/i.test(p.prelude)) {
        const inner = criticalCss(p.block, root);
        return inner ? [`${p.prelude}{${inner}}`] : [];
      }
      if (p.prelude.startsWith('@')) return [p.text];
      return selectors(p.prelude).some((s) => mayMatch(root, s)) ? [p.text] : [];
    })
    .join('');
}

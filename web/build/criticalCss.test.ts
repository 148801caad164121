import { describe, expect, test } from 'vitest';
import { criticalCss } from './criticalCss';

const frame = (markup: string) => {
  const doc = document.implementation.createHTMLDocument('frame');
  doc.body.innerHTML = markup;
  return doc;
};

const MARKUP = '<div class="box login"><input placeholder="x"><span class="icon-a"></span><p>text</p></div>';

describe('criticalCss', () => {
  test.each([
    ['a rule whose selector matches stays', '.login{color:red}', '.login{color:red}'],
    ['a rule of another page goes', '.home{color:red}.login{margin:0}', '.login{margin:0}'],
    ['one matching selector of a list keeps the whole rule', '.home,.box>input{width:1px}', '.home,.box>input{width:1px}'],
    ['states and parts the markup cannot show count as shown', '.box:hover{a:b}input::placeholder{c:d}.icon-a:before{content:"}{"}', '.box:hover{a:b}input::placeholder{c:d}.icon-a:before{content:"}{"}'],
    ['a negation keeps the rule where the rest matches', '.box:not(.home) p{a:b}.talk:not(.box){c:d}', '.box:not(.home) p{a:b}'],
    ['html, body and the root element', 'html,body,#root{margin:0}', 'html,body,#root{margin:0}'],
    ['fonts and keyframes stay', '@font-face{font-family:f;src:url(/a.woff2)format("woff2")}@keyframes k{0%{opacity:0}to{opacity:1}}', '@font-face{font-family:f;src:url(/a.woff2)format("woff2")}@keyframes k{0%{opacity:0}to{opacity:1}}'],
    ['a media query keeps its matching rules only', '@media (max-width:600px){.home{a:b}.login{c:d}}@media print{.talk{e:f}}', '@media (max-width:600px){.login{c:d}}'],
    ['comments go, braces in strings do not end a block', '/* } */.login{content:"{"}/* x */.home{a:b}', '.login{content:"{"}'],
    ['a selector the matcher cannot read stays', '.talk >>> p{a:b}', '.talk >>> p{a:b}'],
  ])('%s', (_, css, expected) => {
    expect(criticalCss(css, frame(MARKUP))).toBe(expected);
  });

  test('an unclosed block is an error, not a silently cut sheet', () => {
    expect(() => criticalCss('.login{color:red', frame(MARKUP))).toThrow(/not closed/);
  });
});

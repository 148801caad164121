import { expect, test } from 'vitest';
import { idText } from '../../core/records';

test.each([
  ['a text', '42', '42'],
  ['an empty text', '', ''],
  ['a number', 42, '42'],
  ['zero', 0, '0'],
  ['a negative number', -3, '-3'],
  ['NaN', NaN, ''],
  ['infinity', Infinity, ''],
  ['null', null, ''],
  ['absent', undefined, ''],
  ['a flag', true, ''],
  ['an object', { id: 1 }, ''],
  ['a list', ['1'], ''],
])('an id read as a text: %s', (_case, value, expected) => {
  expect(idText(value)).toBe(expected);
});

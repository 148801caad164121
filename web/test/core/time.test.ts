import { afterAll, afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import {
  formatDate,
  formatDatePadded,
  formatDuration,
  formatMonthDay,
  formatTime,
  getAge,
  fileNameOfAddress,
  getFileNameFromUrl,
  isImageFile,
  oneLine,
  safeSaveName,
  saveExtension,
  stripBidi,
} from '../../core/time';

// Node applies a change of TZ at once, so each zone's block runs in that zone.
const env = (globalThis as unknown as { process: { env: Record<string, string | undefined> } }).process.env;
const ZONES = ['Asia/Shanghai', 'America/Los_Angeles'];

/** The clock reads local time y-m-d h:min in the current zone. */
function pin(y: number, m: number, d: number, h = 0, min = 0) {
  vi.setSystemTime(new Date(y, m - 1, d, h, min));
}

describe.each(ZONES)('in %s', (zone) => {
  const saved = env.TZ;
  beforeAll(() => {
    env.TZ = zone;
    vi.useFakeTimers({ toFake: ['Date'] });
  });
  afterAll(() => {
    vi.useRealTimers();
    if (saved === undefined) delete env.TZ;
    else env.TZ = saved;
  });
  afterEach(() => vi.setSystemTime(new Date()));

  test('the zone is in effect', () => {
    expect(new Date(0).getTimezoneOffset()).toBe(zone === 'Asia/Shanghai' ? -480 : 480);
  });

  // [case, now (local), value, expected]
  test.each([
    ['3 hours ago, same day', [2024, 3, 5, 12, 0], '2024-03-05T09:05:00', '9:05'],
    ['a local time with a blank', [2024, 3, 5, 12, 0], '2024-03-05 09:05:00', '9:05'],
    ['23:10 yesterday seen at 00:30', [2024, 3, 5, 0, 30], '2024-03-04T23:10:00', '昨天 23:10'],
    ['yesterday, more than a day ago', [2024, 3, 5, 23, 0], '2024-03-04T01:00:00', '昨天 1:00'],
    ['yesterday across a month boundary', [2024, 3, 1, 0, 30], '2024-02-29T22:00:00', '昨天 22:00'],
    ['yesterday across a year boundary', [2024, 1, 1, 8, 0], '2023-12-31T09:15:00', '昨天 9:15'],
    ['yesterday across a clock change', [2024, 3, 11, 0, 30], '2024-03-10T01:00:00', '昨天 1:00'],
    ['30 hours before 04:00 on the 1st', [2024, 3, 1, 4, 0], '2024-02-28T22:00:00', '星期三 22:00'],
    ['six days ago', [2024, 3, 12, 8, 7], '2024-03-06T10:00:00', '星期三 10:00'],
    ['exactly seven days ago', [2024, 3, 9, 8, 7], '2024-03-02T08:07:00', '2024-03-02 8:07'],
    ['last year', [2024, 3, 12, 8, 7], '2023-11-02T17:30:00', '2023-11-02 17:30'],
    ['in the future', [2024, 3, 5, 12, 0], '2024-03-05T18:45:00', '18:45'],
    ['tomorrow', [2024, 3, 5, 12, 0], '2024-03-06T09:00:00', '9:00'],
    ['unreadable', [2024, 3, 5, 12, 0], 'not a date', ''],
  ] as [string, number[], string, string][])('formatTime: %s', (_n, now, value, expected) => {
    pin(...(now as [number, number, number, number, number]));
    expect(formatTime(value)).toBe(expected);
  });

  test('formatTime of milliseconds and of a zoned text', () => {
    pin(2024, 3, 5, 12, 0);
    expect(formatTime(new Date(2024, 2, 5, 7, 3).getTime())).toBe('7:03');
    const utc = '2024-03-05T03:00:00Z';
    expect(formatTime(utc)).toBe(zone === 'Asia/Shanghai' ? '11:00' : '昨天 19:00');
  });

  test.each([
    ['2024-03-05', '2024-3-5', '2024-03-05', '3月5日'],
    ['1990-05-01', '1990-5-1', '1990-05-01', '5月1日'],
    ['1990-12-31', '1990-12-31', '1990-12-31', '12月31日'],
    ['2024-03-05T23:30:00', '2024-3-5', '2024-03-05', '3月5日'],
  ])('a date of %s stays on its calendar day', (value, plain, padded, monthDay) => {
    expect(formatDate(value)).toBe(plain);
    expect(formatDatePadded(value)).toBe(padded);
    expect(formatMonthDay(value)).toBe(monthDay);
  });

  test.each([
    ['birthday tomorrow, twenty years ago', '2004-03-06', 19],
    ['birthday today', '2004-03-05', 20],
    ['birthday yesterday', '2004-03-04', 20],
    ['born later in the year', '2004-12-01', 19],
    ['born on 29 February, seen on 5 March', '2000-02-29', 24],
  ])('getAge: %s', (_n, birthday, age) => {
    pin(2024, 3, 5, 0, 10);
    expect(getAge(birthday)).toBe(age);
  });
});

test.each([
  [0, '00:00:00'],
  [59, '00:00:59'],
  [3_725, '01:02:05'],
  [86_399, '23:59:59'],
  [360_000, '100:00:00'],
  // From a peer or a server: any number.
  [1e30, '999:59:59'],
  [Infinity, '999:59:59'],
  [3_725.9, '01:02:05'],
  [-5, '00:00:00'],
  [NaN, '00:00:00'],
])('formatDuration(%d) = %s', (s, text) => {
  expect(formatDuration(s)).toBe(text);
});

test.each([
  ['http://h/files/report.final.pdf', 'report.final.pdf', 'pdf'],
  ['http://h/a.png?x=1', null, null],
  ['http://h/a.png#top', null, null],
  ['http://h/dir/', null, null],
  ['report.pdf', null, null],
  ['http://h/README', 'README', 'README'],
  ['http://h:9200/v1/api/media/7/照片.JPG', '照片.JPG', 'JPG'],
])('getFileNameFromUrl(%s)', (address, fileName, fileType) => {
  expect(getFileNameFromUrl(address)).toEqual({ fileName, fileType });
});

test.each([
  ['http://h/p/7.png?v=3', '7.png'],
  ['http://h/p/7.png#top', '7.png'],
  ['http://h/p/a.png?next=/b/c.gif', 'a.png'],
  ['http://h/p/7.png', '7.png'],
  ['http://h/p/?v=3', ''],
  ['7.png', ''],
])('fileNameOfAddress(%s)', (address, fileName) => {
  expect(fileNameOfAddress(address)).toBe(fileName);
});

test.each([
  ['photo.JPG', true],
  ['a.jpeg', true],
  ['x.webp', true],
  ['logo.svg', true],
  ['scan.tiff', true],
  ['scan.tif', false],
  ['archive.png.zip', false],
  ['png', true],
  ['notes.txt', false],
])('isImageFile(%s) = %s', (name, yes) => {
  expect(isImageFile(name)).toBe(yes);
});

describe('the name proposed in a save dialog', () => {
  test.each([
    ['report.pdf', 'report.pdf'],
    ["we%22ird%20'quote'.txt", 'we"ird \'quote\'.txt'],
    ['line1%0Aline2.txt', 'line1line2.txt'],
    ['%E4%BD%A0%E5%A5%BD.png', '你好.png'],
    ['100%.txt', '100%.txt'],
    // Not UTF-8 as a whole: the ASCII escapes are still read, so no folder slips through.
    ['%FF%2F..%2Fx.sh', 'x.sh'],
    ['a%252F..%252Fb.txt', 'b.txt'],
    ['~/.config/autostart/x.desktop', 'x.desktop'],
    ['../../x.sh', 'x.sh'],
    ['.ssh/authorized_keys', 'authorized_keys'],
    ['/etc/passwd', 'passwd'],
    ['..\\..\\Windows\\evil.exe', 'evil.exe'],
    ['a%2F..%2F.bashrc', 'bashrc'],
    ['.bashrc', 'bashrc'],
    ['~root', 'root'],
    ['name\u0000\n.exe', 'name.exe'],
    ['invoice\u202Egnp.exe', 'invoicegnp.exe'],
    ['\u2067x\u2069.txt\u200F', 'x.txt'],
    ['  spaced name.txt ', 'spaced name.txt'],
    ['dir/', 'img.png'],
    ['...', 'img.png'],
    ['~', 'img.png'],
    ['', 'img.png'],
    [null, 'img.png'],
  ])('%j → %j', (name, proposed) => {
    expect(safeSaveName(name, 'img.png')).toBe(proposed);
  });

  test.each([
    ['a.b.jpeg', 'jpeg'],
    ['bashrc', null],
    ['README', null],
    ['trailing.', null],
  ])('the extension of %s is %s', (name, ext) => {
    expect(saveExtension(name)).toBe(ext);
  });
});


describe('names as they are shown', () => {
  test.each([
    ['invoice\u202Efdp.sh', 'invoicefdp.sh'],
    ['\u200E\u200Fa\u202A\u202B\u202C\u202Db\u2066\u2067\u2068\u2069c\u061C', 'abc'],
    ['مرحبا report.pdf', 'مرحبا report.pdf'],
    ['你好.png', '你好.png'],
  ])('stripBidi %j → %j', (name, shown) => {
    expect(stripBidi(name)).toBe(shown);
  });

  test.each([
    ['Bob\nthe\r\nBuilder', 'Bob the Builder'],
    ['  a \n\n b  ', 'a b'],
    ['x\u2028y\u2029z\u0085w', 'x y z w'],
    ['plain name', 'plain name'],
  ])('oneLine %j → %j', (name, line) => {
    expect(oneLine(name)).toBe(line);
  });
});

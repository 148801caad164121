// Talks in the real program, three users through the development server on one display: A
// publishes a talk with pictures for B only; B sees it, C neither sees it nor may read it; likes
// and comments reach the author; deletion removes it for everyone; the list pages by ten and comes
// back from the details where it was left without asking the server; "我的说说" and a friend's
// talks list one author.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, repo, signIn as signInAs, sleep, startDevServer, startDisplay, staysFor, waitFor } from './harness.mjs';

// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const PICTURES = ['晴天 1.png', 'sea.png', 'hill.png'];

let server;
let screen;
let files;
const users = {}; // a, b, c: {id, token, account, app, home}

async function api(who, path, body) {
  const r = await fetch(server.httpUrl + path, {
    method: 'POST',
    headers: { 'x-token': who.token, 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return r.json();
}

async function signIn(who) {
  who.app = await launch({ display: screen });
  who.home = await signInAs(who.app, server, who.account, 'secret123');
}

/** Clicks the first element under selector whose text includes text. */
async function clickText(page, selector, text) {
  await page.waitForFunction((s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent.includes(t)), {}, selector, text);
  await page.evaluate((s, t) => [...document.querySelectorAll(s)].find((e) => e.textContent.includes(t)).click(), selector, text);
}

const cardTexts = (page) => page.evaluate(() => [...document.querySelectorAll('.talks .talk .talk-content-text')].map((e) => e.textContent));
const cardOf = (text) => `[...document.querySelectorAll('.talks .talk')].find((c) => c.querySelector('.talk-content-text').textContent === ${JSON.stringify(text)})`;
const toasts = (page) => page.evaluate(() => [...document.querySelectorAll('.toast')].map((t) => t.textContent));

/** Leaves the talk pane and comes back through the navigation bar: a fresh list from page one. */
async function openTalkList(page) {
  await page.click('[data-nav="chat"]');
  await page.waitForFunction(() => !document.querySelector('.talk-container'));
  await page.click('[data-nav="talk"]');
  await page.waitForSelector('.all-talk-container .talks');
  await page.waitForFunction(() => location.pathname === '/home/talk/all');
}

/** Keeps a picture of the page in artifacts/ for a look at the layout. */
async function shot(page, name) {
  mkdirSync(join(repo, 'artifacts'), { recursive: true });
  await page.screenshot({ path: join(repo, `artifacts/talk-${name}.png`) });
}

async function listRequests() {
  const log = await server.control('requests?path=/v1/api/talk/list');
  return log.map((r) => JSON.parse(r.body));
}

before(async () => {
  server = await startDevServer();
  const made = await server.control('users', {
    users: [
      { account: 'ann', password: 'secret123', name: '安' },
      { account: 'ben', password: 'secret123', name: '本' },
      { account: 'cai', password: 'secret123', name: '蔡' },
    ],
  });
  [users.a, users.b, users.c] = made;
  await server.control('friends', { pairs: [[users.a.id, users.b.id], [users.a.id, users.c.id], [users.b.id, users.c.id]] });
  files = mkdtempSync(join(tmpdir(), 'tovek-talk-'));
  for (const name of PICTURES) writeFileSync(join(files, name), PNG);
  screen = await startDisplay();
  await Promise.all([signIn(users.a), signIn(users.b), signIn(users.c)]);
});

after(async () => {
  await Promise.all(Object.values(users).map((u) => u.app?.kill()));
  await screen?.stop();
  await server?.close();
  if (files) rmSync(files, { recursive: true, force: true });
});

describe('talks', { concurrency: false }, () => {
  const TEXT = '只给本看的三张照片';
  let talkId;

  test('a talk with three pictures for B only: B sees it with its pictures, C neither sees nor reads it', async () => {
    const { a, b, c } = users;
    await openTalkList(a.home);
    await clickText(a.home, '.talk-create-button .custom-button', '说一说');
    await a.home.waitForSelector('.create-talk-container');
    await a.home.type('.create-talk-text', TEXT);
    const input = await a.home.$('.create-talk-media-add input[type=file]');
    await input.uploadFile(...PICTURES.map((n) => join(files, n)));
    await a.home.waitForFunction(() => document.querySelectorAll('.create-talk-media-item').length === 3);

    await a.home.click('.create-talk-visibility-trigger');
    await a.home.waitForSelector(`.user-item[data-friend-id="${b.id}"]`);
    await a.home.click(`.user-item[data-friend-id="${b.id}"]`);
    await shot(a.home, 'create');
    await a.home.click('.select-user .operate-item');
    assert.equal(await a.home.$eval('.create-talk-visibility-trigger', (e) => e.textContent), '部分');
    await clickText(a.home, '.create-talk-publish .custom-button', '发表');
    await waitFor(async () => (await toasts(a.home)).includes('发表成功~'), { message: 'published' });
    assert.equal(await a.home.$eval('.create-talk-text', (e) => e.value), '');
    assert.equal(await a.home.$$eval('.create-talk-media-item', (l) => l.length), 0);

    const [mine] = (await api(a, '/v1/api/talk/list', { index: 0, num: 10 })).data;
    talkId = mine.talkId;
    assert.equal(mine.content.text, TEXT);
    assert.deepEqual([...mine.content.img].sort(), [...PICTURES].sort(), 'every picture arrived under its own name');

    await openTalkList(b.home);
    await b.home.waitForFunction((t) => [...document.querySelectorAll('.talk-content-text')].some((e) => e.textContent === t), {}, TEXT);
    await b.home.waitForFunction(
      (t) => {
        const card = [...document.querySelectorAll('.talks .talk')].find((x) => x.querySelector('.talk-content-text').textContent === t);
        const imgs = [...card.querySelectorAll('.talk-content-img img.img')];
        return imgs.length === 3 && imgs.every((i) => i.complete && i.naturalWidth === 1);
      },
      { timeout: 20000 },
      TEXT,
    );

    await shot(b.home, 'list');
    // A large preview reaches the viewer as an object URL of the home window: other windows of
    // the program load it.
    const objectUrl = await a.home.evaluate((b64) => {
      const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      return URL.createObjectURL(new Blob([bytes], { type: 'image/png' }));
    }, PNG.toString('base64'));
    const other = await a.app.waitForWindow('command');
    const width = await other.evaluate(
      (u) => new Promise((res) => Object.assign(new Image(), { onload: (e) => res(e.target.naturalWidth), onerror: () => res(-1), src: u })),
      objectUrl,
    );
    assert.equal(width, 1);

    await openTalkList(c.home);
    await c.home.waitForFunction(() => document.body.textContent.includes('暂时无人发表说说~'));
    assert.deepEqual(await cardTexts(c.home), []);
    const refused = await api(c, '/v1/api/talk/details', { talkId });
    assert.notEqual(refused.code, 0);
    assert.equal(refused.data, null);
  });

  test('B likes and comments; A sees both; the card counts follow; A deletes and it is gone for B', async () => {
    const { a, b } = users;
    await b.home.evaluate(`${cardOf(TEXT)}.querySelector('.talk-title-info-name').click()`);
    await b.home.waitForSelector('.talk-like');
    await b.home.waitForFunction(() => document.querySelector('.talk-like').textContent === '点赞（0）');
    // Two quick clicks: the second falls while the first is under way.
    await b.home.evaluate(() => {
      const like = document.querySelector('.talk-like');
      like.click();
      like.click();
    });
    await b.home.waitForFunction(() => document.querySelector('.talk-like').textContent === '已点赞（1）');
    await b.home.click('.talk-comment');
    await b.home.waitForSelector('.comment-box textarea');
    await b.home.type('.comment-box textarea', '<b>真好看</b>');
    await clickText(b.home, '.comment-box .custom-button', '发送');
    await b.home.waitForFunction(() => document.querySelector('.talk-comment').textContent === '评论（1）');
    await b.home.waitForFunction(() => document.querySelector('.comment-content-item-text')?.textContent === '<b>真好看</b>');
    assert.ok((await toasts(b.home)).includes('评论成功~'));
    const likes = (await api(a, '/v1/api/talk-like/list', { talkId })).data;
    assert.equal(likes.length, 1, 'one like from two clicks');

    await b.home.click('.talk-back [role=button]');
    await b.home.waitForFunction(() => location.pathname === '/home/talk/all');
    const counts = await b.home.evaluate(`[...${cardOf(TEXT)}.querySelectorAll('.talk-bottom-operation-item')].map((e) => e.textContent)`);
    assert.deepEqual(counts, ['点赞数（1）', '评论数（1）']);

    await openTalkList(a.home);
    await a.home.evaluate(`${cardOf(TEXT)}.querySelector('.talk-title-info-name').click()`);
    await a.home.waitForFunction(() => document.querySelectorAll('.like-content-item').length === 1);
    await a.home.waitForFunction(() => document.querySelector('.comment-content-item-text')?.textContent === '<b>真好看</b>');
    assert.equal(await a.home.$eval('.like-content-item', (e) => e.textContent), '本');
    assert.equal(await a.home.$eval('.comment-content-item-name', (e) => e.textContent), '本');
    assert.equal(await a.home.$$eval('.comment-content b', (l) => l.length), 0);

    await shot(a.home, 'detail');
    await a.home.click('.talk-delete');
    await clickText(a.home, '.confirm-modal .custom-button', '确定');
    await a.home.waitForFunction(() => location.pathname === '/home/talk/all');
    await waitFor(async () => (await toasts(a.home)).includes('删除成功~'), { message: 'deleted' });
    assert.ok(!(await cardTexts(a.home)).includes(TEXT));

    await openTalkList(b.home);
    await b.home.waitForFunction(() => document.body.textContent.includes('暂时无人发表说说~'));
    assert.deepEqual(await cardTexts(b.home), []);
  });

  test('pages of ten until an empty page; back from the details at the same place without a request', async () => {
    const { a, b } = users;
    for (let i = 1; i <= 25; i++) assert.equal((await api(a, '/v1/api/talk/create', { text: `第${i}条`, permission: [] })).code, 0);
    await server.control('clear-requests', {});
    await openTalkList(b.home);
    // Only the talks in view are drawn: the list says how many it holds.
    const held = () => Number(document.querySelector('.talks .talk-rows')?.dataset.count ?? 0);
    await b.home.waitForFunction(`(${held})() === 10`);
    for (const shown of [20, 25]) {
      await b.home.evaluate(() => {
        const el = document.querySelector('.talks');
        el.scrollTop = el.scrollHeight;
      });
      await b.home.waitForFunction(`(${held})() === ${shown}`);
    }
    await b.home.evaluate(() => {
      const el = document.querySelector('.talks');
      el.scrollTop = el.scrollHeight;
    });
    await waitFor(async () => (await listRequests()).length === 4, { message: 'the empty page' });
    // At the end, more scrolling asks for nothing.
    await b.home.evaluate(() => {
      const el = document.querySelector('.talks');
      el.scrollTop = 0;
      el.scrollTop = el.scrollHeight;
    });
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual((await listRequests()).map((r) => r.index), [0, 10, 20, 25]);
    assert.ok((await listRequests()).every((r) => r.num === 10 && !('targetId' in r)));

    // Open a card from the middle of the list, then come back.
    const top = await b.home.evaluate(() => {
      const el = document.querySelector('.talks');
      el.scrollTop = Math.round(el.scrollHeight / 2);
      return el.scrollTop;
    });
    await new Promise((r) => setTimeout(r, 200));
    await server.control('clear-requests', {});
    const opened = await b.home.evaluate(() => {
      const el = document.querySelector('.talks');
      const box = el.getBoundingClientRect();
      const card = [...el.querySelectorAll('.talk')].find((c) => c.getBoundingClientRect().top >= box.top);
      card.querySelector('.talk-title-info-name').click();
      return card.querySelector('.talk-content-text').textContent;
    });
    await b.home.waitForSelector('.talk-back');
    assert.equal(await b.home.$eval('.talk-content-text', (e) => e.textContent), opened);
    await b.home.click('.talk-back [role=button]');
    await b.home.waitForFunction((t) => document.querySelector('.talks').scrollTop === t, {}, top);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await listRequests(), []);
  });

  test('a picture that failed: the text is locked until the retry, which publishes what the editor shows', async () => {
    const { a } = users;
    await openTalkList(a.home);
    await clickText(a.home, '.talk-create-button .custom-button', '说一说');
    await a.home.waitForSelector('.create-talk-container');
    const win = (await a.app.xwindows()).find((w) => w.title === 'tovek' && w.mapped && w.width >= 900);
    await a.app.xdotool('windowactivate', '--sync', String(win.id));
    const box = await (await a.home.$('.create-talk-text')).boundingBox();
    await a.home.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await a.app.xdotool('type', '--delay', '20', 'first try');
    await a.home.waitForFunction(() => document.querySelector('.create-talk-text').value === 'first try');
    const input = await a.home.$('.create-talk-media-add input[type=file]');
    await input.uploadFile(join(files, PICTURES[1]), join(files, PICTURES[2]));
    await a.home.waitForFunction(() => document.querySelectorAll('.create-talk-media-item').length === 2);

    await server.control('fail', { path: '/v1/api/talk/upload/img', count: 1, code: 500, msg: '存储失败' });
    await clickText(a.home, '.create-talk-publish .custom-button', '发表');
    await waitFor(async () => (await toasts(a.home)).includes('1张图片上传失败，请再次点击"发表"重试'), { message: 'the failure' });
    // The typo fixed: the published text does not change.
    await a.home.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    await a.app.xdotool('key', 'End');
    await a.app.xdotool('type', '--delay', '20', ' fixed');
    await staysFor(300, async () => (await a.home.$eval('.create-talk-text', (e) => e.value)) === 'first try', { message: 'the published text' });
    assert.match(await a.home.$eval('.create-talk-retry', (e) => e.textContent), /说说已发表/);

    await clickText(a.home, '.create-talk-publish .custom-button', '发表');
    await waitFor(async () => (await toasts(a.home)).includes('发表成功~'), { message: 'published' });
    const [mine] = (await api(a, '/v1/api/talk/list', { index: 0, num: 10 })).data;
    assert.equal(mine.content.text, 'first try');
    assert.deepEqual([...mine.content.img].sort(), [PICTURES[1], PICTURES[2]].sort());
    assert.equal(await a.home.$eval('.create-talk-text', (e) => e.value), '');
  });

  test('"我的说说" lists only the own talks; a friend\'s talks list only that friend', async () => {
    const { b, c } = users;
    assert.equal((await api(b, '/v1/api/talk/create', { text: '本的说说', permission: [] })).code, 0);
    assert.equal((await api(c, '/v1/api/talk/create', { text: '蔡的说说', permission: [] })).code, 0);
    await openTalkList(b.home);
    await b.home.waitForFunction(() => document.querySelectorAll('.talks .talk').length === 10);
    assert.deepEqual((await cardTexts(b.home)).slice(0, 2), ['蔡的说说', '本的说说']);

    await server.control('clear-requests', {});
    await b.home.click('.home-nav-my');
    await clickText(b.home, '.user-info .custom-button', '我的说说');
    await b.home.waitForFunction(() => {
      const texts = [...document.querySelectorAll('.talks .talk .talk-content-text')].map((e) => e.textContent);
      return texts.length === 1 && texts[0] === '本的说说';
    });
    assert.deepEqual(await listRequests(), [{ index: 0, num: 10, targetId: b.id }]);

    // A friend's card hands its id over in the route state, as the friend page does.
    await server.control('clear-requests', {});
    await b.home.click('[data-nav="chat"]');
    await b.home.waitForFunction(() => !document.querySelector('.talk-container'));
    await b.home.evaluate((targetId) => {
      window.history.pushState({ key: 'friend', state: { targetId } }, '', '/home/talk/all');
      window.dispatchEvent(new PopStateEvent('popstate', { state: window.history.state }));
    }, c.id);
    await b.home.waitForFunction(() => {
      const texts = [...document.querySelectorAll('.talks .talk .talk-content-text')].map((e) => e.textContent);
      return texts.length === 1 && texts[0] === '蔡的说说';
    });
    assert.deepEqual(await listRequests(), [{ index: 0, num: 10, targetId: c.id }]);
  });
});

// The program under server faults: the user's actions that call the server, each met by a 500, a
// 200 whose body is no JSON, a reply that never comes, and a connection cut in the middle of the
// reply. For every pair: the program keeps running, nothing stays loading past the request
// timeout, what the user typed or picked is still there, and an error toast says what happened,
// where it hides no control and no title of the window, its pane or its dialog.
// Then, with the fault gone, the same action goes through.
//
// One program, signed in as alice, friend of bob (who exists only on the server). The test build
// reads a short request timeout from storage, so a stalled reply costs seconds, not the shipped
// 20 (which a unit test checks).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launch, repo, sleep, startDevServer, staysFor, waitFor } from './harness.mjs';
import { answerDialog, api, bubbles, openConversation, reachableCentre } from './chat-support.mjs';

const TIMEOUT_MS = 3000;
// A fault's outcome shows within the timeout plus this much.
const SLACK_MS = 7000;
const KINDS = ['status', 'not-json', 'stall', 'drop'];
const PNG = readFileSync(join(repo, 'web/public/id.png'));

let server;
let app;
let alice;
let bob;
let dave;
let login;
let home;
let tmp;
const pageErrors = [];
const tried = [];

before(async () => {
  tmp = mkdtempSync(join(tmpdir(), 'tovek-faults-'));
  server = await startDevServer();
  [alice, bob, , dave] = await server.control('users', {
    users: [
      { account: 'alice', password: 'alice123', name: '爱丽丝' },
      { account: 'bob', password: 'bob123', name: '鲍勃' },
      { account: 'carol', password: 'carol123', name: '卡罗尔' },
      { account: 'dave', password: 'dave123', name: '戴夫' },
    ],
  });
  await server.control('friends', { a: alice.id, b: bob.id });
  await fetch(`${server.httpUrl}/v1/api/group/create`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'x-token': alice.token },
    body: JSON.stringify({ groupName: '同事' }),
  });
  await server.control('messages', { from: bob.id, to: alice.id, count: 30, text: '旧消息' });
  app = await launch();
  login = await app.waitForWindow('login');
  await login.waitForSelector('.custom-username-input input');
  await login.evaluate(
    (http, ws, ms) => {
      localStorage.setItem('serverIp', JSON.stringify(http));
      localStorage.setItem('serverWs', JSON.stringify(ws));
      localStorage.setItem('tovek-test-request-timeout', String(ms));
    },
    server.httpUrl,
    server.wsUrl,
    TIMEOUT_MS,
  );
  await login.reload();
  await login.waitForSelector('.custom-username-input input');
  await watch(login);
});

after(async () => {
  await app?.kill();
  await server?.close();
  if (tmp) rmSync(tmp, { recursive: true, force: true });
  console.log(`faults injected: ${tried.length} (${[...new Set(tried.map((t) => t.action))].length} actions x ${KINDS.length} kinds)`);
});

/** Keeps every toast the page shows, and its uncaught errors and rejections. */
async function watch(page) {
  page.on('pageerror', (e) => pageErrors.push(String(e?.message ?? e)));
  page.on('console', (m) => {
    if (m.type() === 'error' && /Uncaught/.test(m.text())) pageErrors.push(m.text());
  });
  await page.evaluate(() => {
    if (window.__toastLog) return;
    const log = (window.__toastLog = []);
    // What the toast hides where it rests (its animation slides it in): the controls and the
    // titles of panes and dialogs that are visible there, by their text.
    const CONTROLS = 'button, input, select, textarea, a[href], [role="button"], .custom-button, .selected-box, .switch-label';
    const TITLES = '[class$="-title"], .chat-content-name, .user-search-modal-top > span';
    const covers = (toast) => {
      const style = getComputedStyle(toast);
      const left = parseFloat(style.left) - toast.offsetWidth / 2;
      const top = parseFloat(style.top);
      const box = { left, top, right: left + toast.offsetWidth, bottom: top + toast.offsetHeight };
      const seen = [];
      for (const el of document.querySelectorAll(`${CONTROLS}, ${TITLES}`)) {
        let r;
        if (el.matches(CONTROLS)) r = el.getBoundingClientRect();
        else {
          const range = document.createRange();
          range.selectNodeContents(el);
          r = range.getBoundingClientRect();
        }
        if (r.width === 0 || r.height === 0) continue;
        if (Math.min(r.right, box.right) <= Math.max(r.left, box.left) || Math.min(r.bottom, box.bottom) <= Math.max(r.top, box.top)) continue;
        // Hidden under a dialog or another pane: nothing to cover.
        const x = Math.min(Math.max((r.left + r.right) / 2, box.left + 1), box.right - 1);
        const y = Math.min(Math.max((r.top + r.bottom) / 2, box.top + 1), box.bottom - 1);
        const on = document.elementFromPoint(x, y);
        if (on && (el.contains(on) || on.contains(el))) seen.push(el.className || el.tagName.toLowerCase());
      }
      return seen;
    };
    new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes)
          if (n.nodeType === 1 && n.classList.contains('toast')) {
            const entry = { text: n.textContent, error: n.classList.contains('error') };
            log.push(entry);
            requestAnimationFrame(() => (entry.covers = covers(n)));
          }
    }).observe(document.body, { childList: true, subtree: true });
  });
}

const toastMark = (page) => page.evaluate(() => window.__toastLog.length);

// What a toast that gives the reason says for each kind of fault (a JSON call's text or a
// transfer's), so that a toast raised by some other failure does not pass for this one.
// Sign-in shows the client's own text; every other page says it in Chinese.
const REASON = {
  status: /服务器返回错误 500|^Request failed with status code 500$/,
  'not-json': /服务器返回的数据无法解析/,
  stall: /请求超时/,
  drop: /无法连接服务器|^网络错误: error reading response body|服务器返回的数据无法解析/,
};
let current = null; // the fault under way: {kind, since}

/** The first error toast after mark: it must come within the timeout and say something; one
 * that gives a reason gives this fault's, and a stall's comes only once the timeout is up. */
async function errorToast(page, mark, what, { reason = true } = {}) {
  const t = await waitFor(() => page.evaluate((m) => window.__toastLog.slice(m).find((x) => x.error && x.covers) ?? null, mark), {
    timeout: TIMEOUT_MS + SLACK_MS,
    message: `an error toast for ${what}`,
  });
  assert.ok(t.text.trim().length > 2, `${what}: an empty toast`);
  assert.deepEqual(t.covers, [], `${what}: "${t.text}" covers controls or titles`);
  assert.doesNotMatch(t.text, /undefined|\[object|<html/i, `${what}: ${t.text}`);
  if (reason) assert.match(t.text, REASON[current.kind], what);
  if (current.kind === 'stall') assert.ok(Date.now() - current.since >= TIMEOUT_MS - 300, `${what}: "${t.text}" before the timeout`);
  return t.text;
}

/** Runs one action under one fault: the fault set, the action done, its outcome checked, the
 * fault cleared. */
async function underFault(action, path, kind, body) {
  tried.push({ action, kind });
  await server.control('faults', { path, kind });
  current = { kind, since: Date.now() };
  try {
    await body();
  } finally {
    await server.control('faults', { clear: true });
  }
  assert.ok(app.running, `the program ended under ${kind} at ${action}`);
}

const editorText = () => home.evaluate(() => document.querySelector('.ql-editor').innerText.trim());
const editorImages = () => home.evaluate(() => document.querySelectorAll('.ql-editor img').length);

async function clearEditor() {
  await home.click('.ql-editor');
  await home.keyboard.down('Control');
  await home.keyboard.press('a');
  await home.keyboard.up('Control');
  await home.keyboard.press('Backspace');
}

async function serverMessages() {
  const r = await fetch(`${server.httpUrl}/v1/api/message/record/desc`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'x-token': bob.token },
    body: JSON.stringify({ targetId: alice.id, index: 0, num: 200 }),
  });
  return (await r.json()).data;
}

describe('sign-in', () => {
  for (const [what, path] of [
    ['the key fetch', '/v1/api/login/public-key'],
    ['the sign-in call', '/v1/api/login'],
  ]) {
    for (const kind of KINDS) {
      test(`${what} under ${kind}: a toast, the window and what was typed stay`, async () => {
        await underFault(`sign-in: ${what}`, path, kind, async () => {
          for (const sel of ['.custom-username-input input', '.custom-pwd-input input']) {
            await login.click(sel, { clickCount: 3 });
            await login.keyboard.press('Backspace');
          }
          await login.type('.custom-username-input input', 'alice');
          await login.type('.custom-pwd-input input', 'alice123');
          const mark = await toastMark(login);
          await login.keyboard.press('Enter');
          await errorToast(login, mark, `sign-in, ${what}, ${kind}`, { reason: path === '/v1/api/login' });
          assert.deepEqual(
            await login.evaluate(() => [...document.querySelectorAll('.custom-username-input input, .custom-pwd-input input')].map((i) => i.value)),
            ['alice', 'alice123'],
          );
        });
      });
    }
  }

  test('with the faults gone, the same form signs in', async () => {
    await login.focus('.custom-pwd-input input');
    await login.keyboard.press('Enter');
    home = await app.waitForWindow('home', { timeout: 30000 });
    await home.waitForSelector('.home-nav-option');
    await watch(home);
    await openConversation({ page: home }, { id: bob.id, name: '鲍勃' });
    await waitFor(async () => (await bubbles(home)).length > 0, { message: 'the first page of history' });
  });
});

describe('the conversation', () => {
  for (const kind of KINDS) {
    test(`history under ${kind}: the pane opens, a toast, and the history comes on the next visit`, async () => {
      await underFault('history', '/v1/api/message/record', kind, async () => {
        const mark = await toastMark(home);
        await openConversation({ page: home }, { id: bob.id, name: '鲍勃' });
        await errorToast(home, mark, `history, ${kind}`);
        assert.equal((await bubbles(home)).length, 0);
      });
      await openConversation({ page: home }, { id: bob.id, name: '鲍勃' });
      await waitFor(async () => (await bubbles(home)).length > 0, { message: 'the history after the fault' });
    });
  }

  for (const kind of KINDS) {
    test(`a text under ${kind}: a toast, the text stays in the editor, and goes out afterwards`, async () => {
      const text = `消息 ${kind}`;
      await clearEditor();
      await home.keyboard.type(text);
      await underFault('send a text', '/v1/api/message/send/to/user', kind, async () => {
        const mark = await toastMark(home);
        await home.keyboard.press('Enter');
        await errorToast(home, mark, `a text, ${kind}`);
        assert.equal(await editorText(), text);
      });
      await home.focus('.ql-editor');
      await home.keyboard.press('Enter');
      await waitFor(async () => (await serverMessages()).some((m) => m.msgContent.content === text), { message: 'the text on the server' });
      await waitFor(async () => (await editorText()) === '', { message: 'the editor emptied' });
    });
  }

  for (const kind of KINDS) {
    test(`a retraction under ${kind}: a toast, and the message stays as it was`, async () => {
      const own = await waitFor(async () => (await bubbles(home)).findLast((m) => m.right && m.kind === 'chat-content-msg'), { message: 'an own message' });
      await underFault('retract', '/v1/api/message/retraction', kind, async () => {
        const mark = await toastMark(home);
        await home.evaluate((i) => {
          const row = document.querySelector(`[data-msg-id="${i}"] .chat-content-row`);
          row.scrollIntoView({ block: 'center' });
          const r = row.getBoundingClientRect();
          row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: r.left + 20, clientY: r.top + 5 }));
        }, own.id);
        await home.waitForSelector('.right-click-content .option');
        await home.evaluate(() => {
          const o = [...document.querySelectorAll('.right-click-content .option')].find((x) => x.textContent === '撤回');
          o.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }));
        });
        const text = await errorToast(home, mark, `a retraction, ${kind}`);
        assert.match(text, /^撤回失败/);
        assert.equal(await home.evaluate((i) => !!document.querySelector(`[data-msg-id="${i}"] .chat-content-retraction`), own.id), false);
      });
    });
  }

  for (const kind of KINDS) {
    test(`a pasted picture whose upload meets ${kind}: a toast, the picture stays in the editor, and goes out afterwards`, async () => {
      await clearEditor();
      await home.evaluate((b64) => {
        const data = new DataTransfer();
        data.setData('text/html', `<img src="data:image/png;base64,${b64}">`);
        document.querySelector('.ql-editor').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      }, PNG.toString('base64'));
      await home.waitForSelector('.ql-editor img');
      await underFault('send a picture', '/v1/api/message/send/file', kind, async () => {
        const mark = await toastMark(home);
        await home.keyboard.press('Enter');
        await errorToast(home, mark, `a picture, ${kind}`);
        assert.equal(await editorImages(), 1);
      });
      const before = (await bubbles(home)).filter((m) => m.kind === 'chat-content-img').length;
      await home.focus('.ql-editor');
      await home.keyboard.press('Enter');
      await waitFor(async () => (await bubbles(home)).filter((m) => m.kind === 'chat-content-img').length > before, { message: 'the picture sent' });
      assert.equal(await editorImages(), 0);
    });
  }

  for (const kind of KINDS) {
    test(`a file from disk whose upload meets ${kind}: a toast and a failed ring, not a frozen one`, async () => {
      const path = join(tmp, `report-${kind}.txt`);
      writeFileSync(path, 'x'.repeat(64 * 1024));
      await underFault('send a file', '/v1/api/message/send/file', kind, async () => {
        const mark = await toastMark(home);
        await home.evaluate(() => document.querySelectorAll('.chat-content-send-frame-operation .button-icon-minor')[1].click());
        await answerDialog(app, '打开', path, { closed: true });
        const text = await errorToast(home, mark, `a file, ${kind}`);
        assert.match(text, /^文件上传失败/);
        const bubble = await waitFor(async () => (await bubbles(home)).findLast((m) => m.kind === 'chat-content-file'), { message: 'the file bubble' });
        await waitFor(
          () => home.evaluate((id) => document.querySelector(`[data-msg-id="${id}"] .circular-progress`)?.textContent.includes('失败') ?? false, bubble.id),
          { message: `the failed ring of ${bubble.id}` },
        );
      });
      // With the fault gone, the same file goes out in full.
      const uploads = async () =>
        (await server.control(`requests?path=${encodeURIComponent('/v1/api/message/send/file')}`)).filter((r) => JSON.stringify(r.body ?? '').includes(String(64 * 1024)));
      const before = (await uploads()).length;
      const mark = await toastMark(home);
      await home.evaluate(() => document.querySelectorAll('.chat-content-send-frame-operation .button-icon-minor')[1].click());
      await answerDialog(app, '打开', path, { closed: true });
      await waitFor(async () => (await uploads()).length > before, { message: 'the upload after the fault' });
      await staysFor(500, async () => (await home.evaluate((m) => window.__toastLog.slice(m).filter((x) => x.error), mark)).length === 0, { message: 'no error told' });
    });
  }
});

describe('friends and settings', () => {
  test('the friend page opens with bob', async () => {
    await home.click('[data-nav="friend"]');
    await mouseClick('.accordion-title .ellipsis', '我的好友');
    await mouseClick(`.friend-card[data-friend-id="${bob.id}"]`);
    await home.waitForSelector('.friend-content .info-name');
  });

  for (const kind of KINDS) {
    test(`a remark under ${kind}: a toast, and the card shows no remark the server does not hold`, async () => {
      const remark = `备注${kind}`;
      await underFault('friend remark', '/v1/api/friend/set/remark', kind, async () => {
        const mark = await toastMark(home);
        await mouseClick('.custom-editable-text span');
        await home.waitForSelector('.custom-editable-text input');
        await home.keyboard.type(remark);
        await mouseClick('.info-account');
        await errorToast(home, mark, `a remark, ${kind}`);
        await staysFor(300, async () => (await home.$eval('.custom-editable-text', (e) => e.textContent)) !== remark, { message: 'the remark put back' });
      });
    });
  }

  for (const kind of KINDS) {
    test(`a group change under ${kind}: a toast, and the picker shows the group the server holds`, async () => {
      const shown = () => home.$eval('.info-item-group .selected-value', (e) => e.textContent);
      const before = await shown();
      await underFault('friend group change', '/v1/api/friend/set/group', kind, async () => {
        const mark = await toastMark(home);
        await mouseClick('.info-item-group .selected-box');
        await mouseClick('.info-item-group .option', '同事');
        assert.match(await errorToast(home, mark, `a group change, ${kind}`), /^分组修改失败/);
        await waitFor(async () => (await shown()) === before, { message: 'the picker back' });
      });
    });
  }

  for (const kind of KINDS) {
    test(`a friend request under ${kind}: a toast, and the dialog keeps its text`, async () => {
      const words = `我是爱丽丝 ${kind}`;
      if (!(await home.$('.user-search-verify textarea'))) {
        if (!(await home.$('.user-search-modal'))) {
          await mouseClick('.friend-list-top-title-end .button-icon-minor');
          await mouseClick('.right-click-content .option', '添加好友');
          await home.waitForSelector('.user-search-modal input');
          await home.click('.user-search-modal input');
          await home.keyboard.type('carol');
        }
        await mouseClick('.user-search-modal-content-item .custom-button', '添加');
        await home.waitForSelector('.user-search-verify textarea');
      }
      await home.click('.user-search-verify textarea', { clickCount: 3 });
      await home.keyboard.press('Backspace');
      await home.keyboard.type(words);
      await underFault('friend request', '/v1/api/notify/friend/apply', kind, async () => {
        const mark = await toastMark(home);
        await mouseClick('.user-search-verify .custom-button', '发送');
        assert.match(await errorToast(home, mark, `a friend request, ${kind}`), /^好友申请发送失败/);
        assert.equal(await home.$eval('.user-search-verify textarea', (e) => e.value), words);
      });
    });
  }

  test('with the faults gone, the friend request goes out', async () => {
    await mouseClick('.user-search-verify .custom-button', '发送');
    await waitFor(async () => !(await home.$('.user-search-verify')), { message: 'the verification box to close' });
    await mouseClick('.user-search-modal-close .button-icon-container');
    await waitFor(async () => !(await home.$('.user-search-modal')), { message: 'the dialog to close' });
  });

  for (const kind of KINDS) {
    test(`agreeing to a friend request under ${kind}: a toast, and the request can be agreed to again`, async () => {
      const waiting = '.friend-notify-item[data-status="wait"] .custom-button';
      if (!(await home.$(waiting))) {
        await api(server, dave, '/v1/api/notify/friend/apply', { userId: alice.id, content: '我是戴夫' });
        await mouseClick('[data-nav="notify"]');
        await mouseClick('.notify-list-item', '好友通知');
        await home.waitForSelector(waiting);
      }
      await underFault('agree to a friend request', '/v1/api/friend/agree', kind, async () => {
        const mark = await toastMark(home);
        await mouseClick(waiting, '同意');
        assert.match(await errorToast(home, mark, `agreeing, ${kind}`), /^同意失败/);
        assert.ok(await home.$(waiting), 'the button gone');
      });
    });
  }

  for (const kind of KINDS) {
    test(`a setting under ${kind}: a toast, and the switch goes back`, async () => {
      if (!(await home.$('[data-option="消息提示音"]'))) {
        await home.click('[data-nav="set"]');
        await home.waitForSelector('.set-list-item');
        await home.evaluate(() => [...document.querySelectorAll('.set-list-item')].find((e) => e.textContent === '消息通知').click());
        await home.waitForSelector('[data-option="消息提示音"]');
      }
      const on = () => home.$eval('[data-option="消息提示音"] input[type=checkbox]', (i) => i.checked);
      const before = await on();
      await underFault('a setting', '/v1/api/user-set/update', kind, async () => {
        const mark = await toastMark(home);
        await home.click('[data-option="消息提示音"] .switch-label');
        await errorToast(home, mark, `a setting, ${kind}`);
        await waitFor(async () => (await on()) === before, { message: 'the switch back' });
      });
    });
  }
});

describe('a malformed list reply', () => {
  test('a friend list holding null, an object for a name and a text for a list: the window and the other panes go on', async () => {
    const good = { groupId: 'g-ok', name: '好友们', isCustom: false, friends: [{ friendId: bob.id, name: '鲍勃', remark: '', portrait: '', account: 'bob' }] };
    const body = {
      code: 0,
      msg: 'success',
      data: [null, { groupId: 'g-bad', name: { text: '组' }, isCustom: true, friends: [] }, { groupId: 'g-odd', name: '怪组', isCustom: true, friends: 'nobody' }, good],
    };
    await server.control('faults', { path: '/v1/api/friend/list', kind: 'reply', body });
    try {
      await mouseClick('[data-nav="friend"]');
      // A group is drawn closed: its title first, then bob's card once it is opened with the mouse.
      await home.waitForSelector('.accordion-title .ellipsis');
      assert.deepEqual(await home.$$eval('.accordion-title .ellipsis', (t) => t.map((e) => e.textContent)), ['好友们']);
      await mouseClick('.accordion-title .ellipsis', '好友们');
      await home.waitForSelector(`.friend-card[data-friend-id="${bob.id}"]`);
      assert.equal(await home.$('.failed-part'), null);
    } finally {
      await server.control('faults', { clear: true });
    }
    // Another pane, and a push acted on: bob's message shows in the chat list.
    await mouseClick('[data-nav="chat"]');
    await home.waitForSelector(`.chat-card[data-from-id="${bob.id}"]`);
    await api(server, bob, '/v1/api/message/send/to/user', { toUserId: alice.id, msgContent: { type: 'text', content: '坏列表之后' } });
    await waitFor(() => home.$eval(`.chat-card[data-from-id="${bob.id}"] .chat-card-preview`, (e) => e.textContent === '坏列表之后'), {
      message: "bob's message in the chat list",
    });
  });
});

describe('talks and the profile', () => {
  const TALK = '故障下写的说说';
  const clickText = (selector, text) =>
    home.evaluate((sel, t) => [...document.querySelectorAll(sel)].find((e) => e.textContent.includes(t)).click(), selector, text);

  test('the talk editor opens', async () => {
    await home.click('[data-nav="talk"]');
    await home.waitForSelector('.all-talk-container .talks');
    await home.waitForFunction(() => [...document.querySelectorAll('.talk-create-button .custom-button')].some((e) => e.textContent.includes('说一说')));
    await clickText('.talk-create-button .custom-button', '说一说');
    await home.waitForSelector('.create-talk-container');
    await home.type('.create-talk-text', TALK);
  });

  for (const kind of KINDS) {
    test(`publishing a talk under ${kind}: a toast, and the text stays`, async () => {
      await underFault('publish a talk', '/v1/api/talk/create', kind, async () => {
        const mark = await toastMark(home);
        await clickText('.create-talk-publish .custom-button', '发表');
        assert.match(await errorToast(home, mark, `a talk, ${kind}`), /^发表失败/);
        assert.equal(await home.$eval('.create-talk-text', (e) => e.value), TALK);
      });
    });
  }

  test('with the faults gone, the talk is published', async () => {
    const mark = await toastMark(home);
    await clickText('.create-talk-publish .custom-button', '发表');
    await waitFor(() => home.evaluate((m) => window.__toastLog.slice(m).some((t) => t.text === '发表成功~'), mark), { message: 'published' });
  });

  for (const kind of KINDS) {
    test(`a profile change under ${kind}: a toast, and the editor keeps what was typed`, async () => {
      if (!(await home.$('.edit-info'))) {
        await home.click('.home-nav-my');
        await home.waitForSelector('.user-info');
        await clickText('.custom-button', '编辑信息');
        await home.waitForSelector('.edit-info');
      }
      const signature = `签名 ${kind}`;
      await home.evaluate((v) => {
        const f = [...document.querySelectorAll('.edit-info .custom-input')].find((x) => x.querySelector('.pre')?.textContent === '签名');
        const input = f.querySelector('input');
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, v);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }, signature);
      await underFault('profile change', '/v1/api/user/update', kind, async () => {
        const mark = await toastMark(home);
        await clickText('.edit-info .custom-button', '保存');
        assert.equal(await errorToast(home, mark, `a profile change, ${kind}`, { reason: false }), '信息修改失败~');
        assert.ok(await home.$('.edit-info'), 'the editor closed');
        assert.equal(await home.$eval('.edit-info', (e, v) => [...e.querySelectorAll('input')].some((i) => i.value === v), signature), true);
      });
    });
  }
});

test('no uncaught error or rejection in any window', () => {
  assert.deepEqual(pageErrors, []);
});

/** A press of the mouse at the middle of the element (the first with that text), once a press
 * there would reach it. */
async function mouseClick(selector, text) {
  const { x, y } = await reachableCentre(home, selector, text);
  await home.mouse.click(x, y);
}

// The program's renderer processes and where their memory lies, for the heavy bench and the
// memory breakdown; and the busy chat both of them drive.
import { readFileSync } from 'node:fs';
import { sleep } from '../../tests/e2e/harness.mjs';
import { descendants } from '../../tests/e2e/process-stats.mjs';
import { api } from '../../tests/e2e/burst-support.mjs';
import { png } from '../../tests/e2e/media-fixtures.mjs';
import { pushLive } from '../fill.mjs';

/** Pids of the program's renderers: forked by a zygote (its command line kept) or, without the
 * sandbox, started with their own type. */
export function rendererPids(pid) {
  const below = descendants(pid);
  const zygotes = new Set(below.filter((p) => p.cmdline.includes('--type=zygote')).map((p) => p.pid));
  return below
    .filter((p) => p.cmdline.includes('--type=renderer') || (zygotes.has(p.ppid) && p.cmdline.includes('--type=zygote')))
    .map((p) => p.pid);
}

const GiB = 2 ** 30;

/**
 * One process's anonymous memory in KiB by where it lies. Chromium reserves a few large regions
 * up front and commits pages inside them: two of 4 GiB (V8's heap, committed in a few large runs;
 * Blink's garbage-collected heap, Oilpan, committed page by page, so in many small runs) and
 * PartitionAlloc's pool of 16 GiB. The rest is the main thread's malloc heap, other mappings
 * (the other threads' malloc arenas among them) and the libraries' own data.
 */
export function memoryRegions(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return {};
  }
  const maps = [];
  for (const line of text.split('\n')) {
    const m = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (m) maps.push({ start: Number.parseInt(m[1], 16), end: Number.parseInt(m[2], 16), perm: m[3], name: m[4], anon: 0 });
    else if (line.startsWith('Anonymous:')) maps.at(-1).anon = Number(line.split(/\s+/)[1]);
  }
  // Each reservation, as the aligned span it was carved from.
  const spans = maps
    .filter((m) => m.perm === '---p' && !m.name && m.end - m.start >= 3.9 * GiB)
    .map((m) => {
      const size = m.end - m.start >= 8 * GiB ? 16 * GiB : 4 * GiB;
      const from = m.start - (m.start % size);
      return { from, to: from + size, size, anon: 0, runs: 0 };
    });
  const out = { malloc: 0, other: 0, files: 0 };
  for (const m of maps) {
    if (!m.anon) continue;
    const span = spans.find((s) => m.start >= s.from && m.start < s.to);
    if (span) {
      span.anon += m.anon;
      span.runs += 1;
    } else if (m.name === '[heap]') out.malloc += m.anon;
    else if (m.name) out.files += m.anon;
    else out.other += m.anon;
  }
  const cages = spans.filter((s) => s.size === 4 * GiB).sort((a, b) => a.runs - b.runs);
  if (cages.length === 2) {
    out.v8 = cages[0].anon;
    out.oilpan = cages[1].anon;
  }
  out.partitions = spans.filter((s) => s.size === 16 * GiB).reduce((sum, s) => sum + s.anon, 0);
  return out;
}

/** Opens the conversation with `peer` in a chat window of its own beside the home window; its page. */
export async function openChatWindow(side, server, peer) {
  const item = await api(server, side.user.token, '/v1/api/chat-list/create', { userId: peer });
  await side.page.evaluate((payload) => window.__TOVEK__.invoke('event|emit', { event: 'chat-new', payload }), item);
  const chat = await side.app.waitForWindow(`chat-${peer}`, { timeout: 30000 });
  await chat.waitForSelector('.common-chat-content');
  await side.page.evaluate((l) => window.__TOVEK__.invoke('window|set_position', { label: l, value: { x: 1300, y: 0 } }), `chat-${peer}`);
  await sleep(3000);
  return chat;
}

/** A busy chat from `peer` to `userId`: a message every 100 ms, every tenth a picture (the
 * server's SVG portrait, a PNG of its own, or none: a text in its place). `sent()` is how many
 * went; `stop()` ends it. */
export function busyChat(server, peer, userId, { pictures = 'svg' } = {}) {
  let n = 0;
  const pusher = setInterval(() => {
    n += 1;
    if (n % 10 === 0 && pictures === 'png') {
      const picture = png(240, 160, [(n * 37) & 255, (n * 91) & 255, (n * 13) & 255]);
      const msg = server.state.addMessage(peer, userId, 'img', { name: `pic-${n}.png`, size: picture.length }, { time: new Date().toISOString() });
      msg.mediaId = server.media.newId();
      server.media.putBuffer(msg.mediaId, `pic-${n}.png`, 'image/png', picture);
      server.pushMessage(msg);
    } else pushLive(server, peer, userId, n, { text: '忙', picture: n % 10 === 0 && pictures === 'svg' });
  }, 100);
  return { sent: () => n, stop: () => clearInterval(pusher) };
}

// The burst test control: N text messages to one user, stored as if each sender had sent them
// and pushed one after another without waiting, as fast as the sockets take them.
import { ApiError } from './routes.js';

export const BURST_LIMIT = 100_000;

/**
 * body: {toId, fromIds: [id, ...], count, text?}. Senders take turns; each must be a friend of
 * the receiver. The texts are "<text> <n>" (n from 1). Returns {sent, pushed}.
 */
export function burst(state, pushMessage, body) {
  const toId = String(body?.toId ?? '');
  const fromIds = Array.isArray(body?.fromIds) ? body.fromIds.map(String) : [];
  const count = body?.count;
  if (!state.users.has(toId)) throw new ApiError(404, '用户不存在');
  if (!fromIds.length) throw new ApiError(400, '缺少 fromIds');
  for (const f of fromIds) {
    if (!state.isFriend(toId, f)) throw new ApiError(400, `不是好友: ${f}`);
  }
  if (!Number.isInteger(count) || count < 1 || count > BURST_LIMIT) throw new ApiError(400, '参数错误: count');
  const text = typeof body.text === 'string' ? body.text : '消息';
  let pushed = 0;
  for (let n = 1; n <= count; n++) {
    const msg = state.addMessage(fromIds[(n - 1) % fromIds.length], toId, 'text', `${text} ${n}`);
    pushed += pushMessage(msg);
  }
  return { sent: count, pushed };
}

export const STORM_RATE_LIMIT = 50_000;
export const STORM_SECONDS_LIMIT = 60;

/**
 * The storm test control: `rate` text messages a second from one friend for `seconds`, stored
 * and pushed in even steps every 10 ms, however fast the client reads them.
 * body: {toId, fromId, rate, seconds, text?}. Resolves {sent} when the last one went out.
 */
export async function storm(state, pushMessage, body) {
  const toId = String(body?.toId ?? '');
  const fromId = String(body?.fromId ?? '');
  const { rate, seconds } = body ?? {};
  if (!state.users.has(toId)) throw new ApiError(404, '用户不存在');
  if (!state.isFriend(toId, fromId)) throw new ApiError(400, `不是好友: ${fromId}`);
  if (!Number.isInteger(rate) || rate < 1 || rate > STORM_RATE_LIMIT) throw new ApiError(400, '参数错误: rate');
  if (!Number.isFinite(seconds) || seconds <= 0 || seconds > STORM_SECONDS_LIMIT) throw new ApiError(400, '参数错误: seconds');
  const text = typeof body.text === 'string' ? body.text : '消息';
  const ticks = Math.round(seconds * 100);
  const started = performance.now();
  let sent = 0;
  for (let t = 1; t <= ticks; t++) {
    const due = Math.round((t * rate) / 100);
    for (; sent < due; sent++) pushMessage(state.addMessage(fromId, toId, 'text', `${text} ${sent + 1}`));
    const wait = started + t * 10 - performance.now();
    await new Promise((r) => setTimeout(r, Math.max(0, wait)));
  }
  return { sent };
}

import { get_user_info } from '../host/commands';
import { MAX_BODY_BYTES, host_http_fetch, host_transfer_download, host_transfer_upload } from '../host/services';
import type { TransferProgress, TransferRequest } from '../host/services';
import type { Envelope } from './records';
import { isRefusedTransfer, REFUSED_CODE, reportRefusedSession } from './session';
import { storedAddress } from './storage';

export type { TransferProgress } from '../host/services';

export const DEFAULT_SERVER_IP = 'http://127.0.0.1:9200';

/** How long a JSON call or a raw upload may take in all. A server that took the connection and
 * never answers would otherwise hold its caller, and any spinner over it, for ever. */
export const REQUEST_TIMEOUT_MS = 20_000;
/** How long a file transfer may go without a byte moving either way (a large file may take
 * long in all; a transfer that stands still is given up). */
export const TRANSFER_IDLE_TIMEOUT_MS = 30_000;
export const TIMEOUT_TEXT = '请求超时';
/** A 2xx reply that is no JSON (a proxy's error page, a body cut short): the parser's own text
 * would show the user a piece of that page. */
export const BAD_BODY_TEXT = '服务器返回的数据无法解析';

/** The largest picture or recording sent from memory, and what the user is told of a larger one. */
export const MAX_UPLOAD_BYTES = MAX_BODY_BYTES;
export const TOO_LARGE_TEXT = '文件过大，不能超过 48 MB';

/** What a JSON call or a raw upload rejects with (a transfer: the host's rejection, a text or a
 * HostFailure, which has a `message` too). */
export interface RequestFailure {
  message: string;
}

/** A file on disk that the host sends or writes, and the message it belongs to. */
export interface FileTransferArgs {
  path: string;
  msgId: string | number;
  /** Download: the size its message announced, which the reply may not pass. */
  size?: number;
}

export type ProgressFn = (progress: TransferProgress) => void;

type Params = Record<string, unknown>;

export interface RequestOptions {
  /** false: no `x-token` header (sign-in and registration, which may go to a server address
   * just typed in, must not carry the previous session's token there). */
  token?: boolean;
}

const fail = (message: string): RequestFailure => ({ message });

/** The failure of a reply that cannot be read: no JSON, no envelope, or data of the wrong shape. */
export const unreadableReply = (): RequestFailure => fail('网络错误: ' + BAD_BODY_TEXT);

/** The server's envelope in a reply text; its `msg` is always a text. Throws when the text is no
 * JSON or holds no envelope. */
function parseEnvelope<T>(text: string): Envelope<T> {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw unreadableReply();
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw unreadableReply();
  const { code, msg } = value as { code?: unknown; msg?: unknown };
  if (typeof code !== 'number' || !Number.isFinite(code)) throw unreadableReply();
  return { ...(value as Envelope<T>), msg: typeof msg === 'string' ? msg : '' };
}

/** The text of a failure: a thrown text, an Error's or a RequestFailure's `message`, or the value
 * as text. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof (e as RequestFailure).message === 'string') return (e as RequestFailure).message;
  return String(e);
}

// What failed, in the words a user understands, by the technical text of the failure.
const FAILURES: [RegExp, (m: RegExpExecArray) => string][] = [
  [/message too large/i, () => '内容过大，无法发送'],
  [/status code (\d{3})/i, (m) => '服务器返回错误 ' + m[1]],
  [/请求超时|timed? ?out/i, () => TIMEOUT_TEXT],
  [new RegExp(BAD_BODY_TEXT), () => BAD_BODY_TEXT],
  [/already regist/i, () => '已被其他程序占用'],
  [/reply too large/i, () => '服务器返回的数据过大'],
  [/error decoding response/i, () => BAD_BODY_TEXT],
  // The system's reason for a file that could not be written.
  [/file name too long/i, () => '文件名过长'],
  [/permission denied|access denied/i, () => '没有写入权限'],
  [/no space left|disk full/i, () => '磁盘空间不足'],
  [/read-only file system/i, () => '磁盘为只读'],
  [/forbidden path|failed to open/i, () => '无法读取文件'],
  [/failed to (?:write|create|remove)/i, () => '无法写入文件'],
  [/cancell?ed/i, () => '已取消'],
  [/^网络错误|error (?:sending request|reading response)|connect|refused|reset|host|network|unreachable|closed/i, () => '无法连接服务器'],
];

/**
 * What a failed call tells the user: in Chinese, what happened ("无法连接服务器", "请求超时",
 * "服务器返回错误 500"). The technical text (a transport library's, the host's) goes to the
 * console. A text that is Chinese already (the server's `msg`, our own) is kept.
 */
export function failureText(e: unknown): string {
  const technical = errorText(e);
  // (A host's text about a file may hold a Chinese path: that is no Chinese text of ours.)
  if (/[\u4e00-\u9fff]/.test(technical) && !/^(?:网络错误: |failed to |forbidden path)/i.test(technical)) return technical;
  console.warn('failed:', technical);
  // An address in the text says nothing about what happened.
  const cause = technical.replace(/\((?:url )?[a-z]+:\/\/[^)]*\)|[a-z]+:\/\/\S+/gi, '');
  for (const [pattern, text] of FAILURES) {
    const m = pattern.exec(cause);
    if (m) return text(m);
  }
  return '发生未知错误';
}

// The request log must not carry a replayable credential (the encrypted password of sign-in and
// registration).
function forLog(data: unknown): unknown {
  if (data && typeof data === 'object' && !Array.isArray(data) && 'password' in data) {
    return { ...(data as Params), password: '***' };
  }
  return data;
}

function randomTransferId(): number {
  return crypto.getRandomValues(new Uint32Array(1))[0];
}

/** A header value must be visible ASCII without leading or trailing blanks. Anything else (a
 * Chinese file name, say) is sent percent-encoded; so is a name holding "%", which the server
 * would otherwise decode. */
export function headerSafeName(name: string): string {
  return /^(?:[\x21-\x24\x26-\x7e](?:[\x20-\x24\x26-\x7e]*[\x21-\x24\x26-\x7e])?)?$/.test(name)
    ? name
    : encodeURIComponent(name);
}

function isOk(status: number) {
  return status >= 200 && status <= 299;
}

async function token(): Promise<string> {
  return (await get_user_info()).token ?? '';
}

/** One client per window. The base address and the token are read anew for every call, so a
 * changed server address or a new sign-in takes effect at once in every window. */
class RequestClient {
  baseURL = DEFAULT_SERVER_IP;
  timeoutMs = REQUEST_TIMEOUT_MS;
  transferIdleMs = TRANSFER_IDLE_TIMEOUT_MS;

  #refreshBase(): string {
    this.baseURL = storedAddress('serverIp', DEFAULT_SERVER_IP);
    return this.baseURL;
  }

  async #send<T>(method: string, url: string, headers: [string, string][], body: Uint8Array | null): Promise<Envelope<T>> {
    let response;
    const abort = new AbortController();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timedOut = new Promise<never>((_, reject) => {
      timer = setTimeout(() => {
        abort.abort();
        reject(fail('网络错误: ' + TIMEOUT_TEXT));
      }, this.timeoutMs);
    });
    try {
      response = await Promise.race([host_http_fetch({ method, url, headers, body }, abort.signal, 'text'), timedOut]);
    } catch (e) {
      if (abort.signal.aborted) throw fail('网络错误: ' + TIMEOUT_TEXT);
      throw fail('网络错误: ' + errorText(e));
    } finally {
      clearTimeout(timer);
    }
    const sentToken = headers.find(([name]) => name === 'x-token')?.[1];
    if (response.status === REFUSED_CODE) reportRefusedSession(sentToken);
    if (!isOk(response.status)) throw fail('Request failed with status code ' + response.status);
    const envelope = parseEnvelope<T>(response.body);
    if (envelope.code === REFUSED_CODE) reportRefusedSession(sentToken);
    return envelope;
  }

  async #json<T>(
    method: 'GET' | 'POST',
    url: string,
    data: unknown,
    logged: Params,
    options: RequestOptions,
  ): Promise<Envelope<T>> {
    const headers: [string, string][] = [];
    if (options.token !== false) {
      try {
        headers.push(['x-token', await token()]);
      } catch (e) {
        throw fail('网络错误: ' + errorText(e));
      }
    }
    headers.push(['Content-Type', 'application/json']);
    console.log('request', { url, method, ...logged });
    const body = method === 'POST' ? new TextEncoder().encode(JSON.stringify(data ?? {})) : null;
    return this.#send<T>(method, url, headers, body);
  }

  post<T = unknown>(path: string, data: unknown = {}, options: RequestOptions = {}): Promise<Envelope<T>> {
    const url = this.#refreshBase() + path;
    return this.#json<T>('POST', url, data, { data: forLog(data) }, options);
  }

  get<T = unknown>(path: string, params: Params = {}, options: RequestOptions = {}): Promise<Envelope<T>> {
    let url = this.#refreshBase() + path;
    // A key without a value is left out, as a POST body leaves it out.
    const query = Object.keys(params)
      .filter((k) => params[k] !== undefined)
      .map((k) => k + '=' + encodeURIComponent(String(params[k])))
      .join('&');
    if (query) url += '?' + query;
    return this.#json<T>('GET', url, null, { params }, options);
  }

  /** Sends a picture or recording held in memory as the raw body. An empty file sends nothing and
   * completes with no value. */
  async upload<T = unknown>(path: string, file: Blob, headers: Record<string, string> = {}): Promise<Envelope<T> | undefined> {
    const url = this.#refreshBase() + path;
    if (!file || !file.size) return undefined;
    if (file.size > MAX_UPLOAD_BYTES) throw fail(TOO_LARGE_TEXT);
    let t: string;
    let bytes: Uint8Array;
    try {
      t = await token();
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      throw fail('网络错误: ' + errorText(e));
    }
    const name = (file as File).name ?? '';
    const list: [string, string][] = [
      ...Object.entries(headers).map(([k, v]) => [k, String(v)] as [string, string]),
      ['x-token', t],
      ['name', headerSafeName(name)],
      ['type', file.type],
      ['size', String(file.size)],
    ];
    // What a browser request would add for a typed body.
    if (file.type) list.push(['Content-Type', file.type]);
    return this.#send<T>('POST', url, list, bytes);
  }

  /** What the host needs to move a file between disk and path, under a fresh transfer id. */
  async #transfer(path: string, args: FileTransferArgs, onProgress?: ProgressFn): Promise<TransferRequest> {
    const url = this.#refreshBase() + path;
    const t = await token();
    return {
      id: randomTransferId(),
      url,
      filePath: args.path,
      headers: { msgId: String(args.msgId), 'x-token': t },
      idleTimeoutMs: this.transferIdleMs,
      ...(args.size && args.size > 0 && Number.isSafeInteger(args.size) ? { maxBytes: args.size } : {}),
      onProgress,
    };
  }

  /** The host sends a file from disk; progress messages go to onProgress unchanged. */
  async uploadFile<T = unknown>(path: string, args: FileTransferArgs, onProgress?: ProgressFn): Promise<Envelope<T>> {
    const transfer = await this.#transfer(path, args, onProgress);
    const envelope = parseEnvelope<T>(await this.#refusedWhenSo(transfer, host_transfer_upload(transfer)));
    if (envelope.code === REFUSED_CODE) reportRefusedSession(transfer.headers['x-token']);
    return envelope;
  }

  /** The transfer's outcome; a refusal of its session is reported on the way. */
  async #refusedWhenSo<R>(transfer: TransferRequest, running: Promise<R>): Promise<R> {
    try {
      return await running;
    } catch (e) {
      if (isRefusedTransfer(e)) reportRefusedSession(transfer.headers['x-token']);
      throw e;
    }
  }

  /** The host writes the server's reply to a file; completion shows only in the progress
   * messages. The host fails the call on a status outside 2xx. */
  async downloadFile(path: string, args: FileTransferArgs, onProgress?: ProgressFn): Promise<void> {
    const transfer = await this.#transfer(path, args, onProgress);
    await this.#refusedWhenSo(transfer, host_transfer_download(transfer));
  }
}

export const request = new RequestClient();
export type { RequestClient };

// The outcome of one server call a user asked for, told the way every page tells it.
import { failureText } from './http';
import type { Envelope } from './records';

/** Runs then(data) when the call answers with code 0; true then. A refusal or a failed request
 * changes nothing; `failed` is told why (the server's text or the request's error). */
export async function whenOk<T>(
  call: () => Promise<Envelope<T>>,
  then: (data: T) => void,
  failed?: (why: string) => void,
): Promise<boolean> {
  let reply: Envelope<T>;
  try {
    reply = await call();
  } catch (e) {
    failed?.(failureText(e));
    return false;
  }
  if (reply?.code !== 0) {
    failed?.(typeof reply?.msg === 'string' ? reply.msg : '');
    return false;
  }
  then(reply.data);
  return true;
}

/** The failure toast's text: what did not happen, and why when known ("评论失败：请求超时"). */
export const failedText = (what: string, why: string) => what + (why ? '：' + why : '');

// The chat server of page tests, behind the fake host's HTTP service.
//
//   const server = serveRoutes(host, { '/v1/api/friend/list': () => ok(GROUPS) });
//   server.routes['/v1/api/friend/details/*'] = (r) => ok(details(r.path));   // any time, a prefix too
//   server.hold('/v1/api/friend/list');       // later requests wait in server.held ...
//   server.held[0].answer(ok([]));            // ... until the test answers them
//   expect(server.sent('/v1/api/notify/read')).toEqual([{ notifyType: 1 }]);
//
// A path without a route is answered by `otherwise` (by default 404, as the real server does).
import type { FakeHost, FakeHttpReply, FakeHttpRequest } from './fakeHost';

export interface SeenRequest extends FakeHttpRequest {
  path: string;
  query: URLSearchParams;
  /** The body read as JSON; null without a body or when it is not JSON (a form, an upload). */
  json: any;
}

export type Route = (request: SeenRequest) => FakeHttpReply | Promise<FakeHttpReply>;

export interface HeldRequest {
  request: SeenRequest;
  answer(reply: FakeHttpReply): void;
}

/** The server's envelope of a success. */
export const ok = (data: unknown = null): FakeHttpReply => ({ body: { code: 0, msg: '', data } });
/** The server's envelope of a refusal. */
export const refused = (code: number, msg: string): FakeHttpReply => ({ body: { code, msg, data: null } });
export const notFound: Route = () => ({ status: 404, body: 'not found' });

export interface FakeServer {
  /** Every request, in the order it arrived. */
  readonly seen: SeenRequest[];
  /** The answer of each path; a key ending in `*` answers every path it begins. Tests may change it any time. */
  readonly routes: Record<string, Route>;
  /** Requests of held paths not answered yet, in the order they arrived. */
  readonly held: HeldRequest[];
  paths(): string[];
  /** The JSON bodies sent to a path. */
  sent(path: string): any[];
  /** How many requests of a path the page has read the reply of. */
  answered(path: string): number;
  /** Leaves later requests of a path (or prefix with `*`) waiting in `held`. */
  hold(path: string): void;
  header(request: SeenRequest, name: string): string | undefined;
}

function readJson(text: string | null): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

export function serveRoutes(host: FakeHost, routes: Record<string, Route> = {}, options: { otherwise?: Route } = {}): FakeServer {
  const otherwise = options.otherwise ?? notFound;
  const server: FakeServer = {
    seen: [],
    routes: { ...routes },
    held: [],
    paths: () => server.seen.map((r) => r.path),
    sent: (path) => server.seen.filter((r) => r.path === path).map((r) => r.json),
    answered: (path) => server.seen.filter((r) => r.path === path && r.answered).length,
    hold(path) {
      server.routes[path] = (request) => new Promise((answer) => server.held.push({ request, answer }));
    },
    header: (r, name) => r.headers.find(([k]) => k.toLowerCase() === name.toLowerCase())?.[1],
  };
  const routeOf = (path: string): Route | undefined => {
    if (server.routes[path]) return server.routes[path];
    const prefixes = Object.keys(server.routes).filter((k) => k.endsWith('*') && path.startsWith(k.slice(0, -1)));
    const longest = prefixes.sort((a, b) => b.length - a.length)[0];
    return longest === undefined ? undefined : server.routes[longest];
  };
  host.serveHttp((r) => {
    const url = new URL(r.url);
    // The fake host's own record, so that `answered` shows on it.
    const request: SeenRequest = Object.assign(r, { path: url.pathname, query: url.searchParams, json: readJson(r.body) });
    server.seen.push(request);
    return (routeOf(url.pathname) ?? otherwise)(request);
  });
  return server;
}

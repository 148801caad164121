#!/usr/bin/env node
// Command line of the development chat server:
//   node tools/devserver [--host H] [--http-port N] [--ws-port N] [--seed demo]
//                        [--data FILE] [--test] [--key FILE] [--allow-origin ORIGIN[,ORIGIN...]]
import fs from 'node:fs';
import { fileURLToPath } from 'node:url';
import { startServer } from './src/server.js';

export { startServer };

const USAGE = `usage: node tools/devserver [options]
  --host H              listen address (default 127.0.0.1)
  --http-port N         HTTP API port (default 9200; 0 = any free port)
  --ws-port N           WebSocket port (default 9100; 0 = any free port)
  --seed demo           start with the demo users, friends, chats and talks
  --data FILE           keep the data in this SQLite file across restarts (created when
                        missing; --seed applies only then); without it, data lives in memory
  --test                enable the test controls under /__test/
  --key FILE            RSA private key (PEM); created there when missing
  --allow-origin LIST   app origins allowed by CORS, comma separated (default tovek://app);
                        http://127.0.0.1 and http://localhost origins are always allowed
  --public-host NAME    host name of the media addresses in replies (default: the name the
                        request came to)
  --quiet               no per-request log lines`;

export function parseArgs(argv) {
  const o = { host: '127.0.0.1', httpPort: 9200, wsPort: 9100, seed: null, test: false, keyFile: null, allowOrigins: ['tovek://app'], log: true };
  const port = (v, flag) => {
    const n = Number(v);
    if (!/^\d+$/.test(String(v)) || n > 65535) throw new Error(`${flag} needs a port number, got ${v}`);
    return n;
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const [flag, inline] = a.includes('=') ? [a.slice(0, a.indexOf('=')), a.slice(a.indexOf('=') + 1)] : [a, undefined];
    const value = () => {
      if (inline !== undefined) return inline;
      if (i + 1 >= argv.length) throw new Error(`${flag} needs a value`);
      return argv[++i];
    };
    switch (flag) {
      case '--host': o.host = value(); break;
      case '--http-port': o.httpPort = port(value(), flag); break;
      case '--ws-port': o.wsPort = port(value(), flag); break;
      case '--seed': o.seed = value(); if (o.seed !== 'demo') throw new Error(`unknown seed: ${o.seed}`); break;
      case '--data': o.dataFile = value(); break;
      case '--test': o.test = true; break;
      case '--key': o.keyFile = value(); break;
      case '--allow-origin': o.allowOrigins = value().split(',').map((s) => s.trim()).filter(Boolean); break;
      case '--public-host': o.publicHost = value(); break;
      case '--quiet': o.log = false; break;
      case '-h': case '--help': o.help = true; break;
      default: throw new Error(`unknown option: ${a}`);
    }
  }
  return o;
}

async function main() {
  let o;
  try {
    o = parseArgs(process.argv.slice(2));
  } catch (err) {
    console.error(`devserver: ${err.message}\n${USAGE}`);
    process.exit(2);
  }
  if (o.help) {
    console.log(USAGE);
    return;
  }
  let server;
  try {
    server = await startServer(o);
  } catch (err) {
    console.error(`devserver: cannot start: ${err.message}`);
    process.exit(1);
  }
  console.log(`devserver listening http=${server.httpUrl.replace('http://', '')} ws=${server.wsUrl.replace('ws://', '')}${o.test ? ' test=on' : ''}${o.seed ? ` seed=${o.seed}` : ''}`);
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}

function invokedDirectly() {
  if (!process.argv[1]) return false;
  try {
    let p = fs.realpathSync(process.argv[1]);
    if (fs.statSync(p).isDirectory()) p = fs.realpathSync(`${p}/index.js`);
    return p === fs.realpathSync(fileURLToPath(import.meta.url));
  } catch {
    return false;
  }
}

if (invokedDirectly()) main();

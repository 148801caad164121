// Memory and CPU of the program's processes, read from /proc: the host (the program's own process,
// which is also Chromium's browser process) and the web views' renderer processes below it.
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim()) || 100;

/** One field of a process's smaps_rollup in KiB (0 when it is gone). */
function rollupKiB(pid, field) {
  try {
    const m = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

/** PSS of one process in KiB (0 when it is gone). */
export const pssKiB = (pid) => rollupKiB(pid, 'Pss');

/** Memory of one process that no other process maps (USS) in KiB: unlike PSS, it does not move
 * when other programs sharing its libraries start or stop. */
export const ussKiB = (pid) => rollupKiB(pid, 'Private_Clean') + rollupKiB(pid, 'Private_Dirty');

/** Anonymous memory of one process in KiB: what a leak grows. Unlike PSS it does not move when
 * other programs sharing its libraries start or stop. */
export const anonKiB = (pid) => rollupKiB(pid, 'Anonymous');

/** The most resident memory one process has held so far, in KiB (0 when it is gone). */
export function peakRssKiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmHWM:\s+(\d+) kB/m);
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

/** Starts one process's peak anew from its present resident memory (a process of ours may). */
export function resetPeakRss(pid) {
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

/** User plus system CPU seconds of one process, all its threads (0 when it is gone). */
export function cpuSeconds(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return (Number(fields[11]) + Number(fields[12])) / TICKS; // utime, stime
  } catch {
    return 0;
  }
}

/** Every process below root: [{pid, ppid, cmdline}]. */
export function descendants(root) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parents.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone */ }
  }
  const tree = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parents) if (tree.has(ppid) && !tree.has(pid)) { tree.add(pid); grew = true; }
  }
  tree.delete(root);
  return [...tree].map((pid) => {
    let cmdline = '';
    try { cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replace(/\0/g, ' '); } catch { /* gone */ }
    return { pid, ppid: parents.get(pid), cmdline };
  });
}

/** The renderer processes of the program whose host is pid. Renderers are forked by a zygote
 * process and keep its command line: they are the zygote's children. */
function rendererPids(pid) {
  const below = descendants(pid);
  const zygotes = new Set(below.filter((p) => p.cmdline.includes('--type=zygote')).map((p) => p.pid));
  return below.filter((p) => zygotes.has(p.ppid) && p.cmdline.includes('--type=zygote')).map((p) => p.pid);
}

/** The highest resident memory any one renderer process of the program has held so far, in KiB. */
export function rendererPeakRssKiB(pid) {
  const pids = rendererPids(pid);
  // Without the zygote (no sandbox) a renderer is started with its own type.
  if (pids.length === 0) pids.push(...descendants(pid).filter((p) => p.cmdline.includes('--type=renderer')).map((p) => p.pid));
  return Math.max(0, ...pids.map(peakRssKiB));
}

/** CPU seconds of the host and of all renderer processes together. */
export function programCpu(pid) {
  return { host: cpuSeconds(pid), renderers: rendererPids(pid).reduce((s, p) => s + cpuSeconds(p), 0) };
}

/** PSS in KiB of the host and of all renderer processes together. */
export function programPss(pid) {
  return { host: pssKiB(pid), renderers: rendererPids(pid).reduce((s, p) => s + pssKiB(p), 0) };
}

/** The host's PSS once it has stopped changing much: the smallest of a few readings a short
 * while apart, after the allocator had the chance to return what it freed. */
export async function settledPssKiB(pid, { readings = 5, intervalMs = 400, read = pssKiB } = {}) {
  let least = Infinity;
  for (let i = 0; i < readings; i++) {
    await new Promise((r) => setTimeout(r, intervalMs));
    least = Math.min(least, read(pid));
  }
  return least;
}

/** The least anonymous memory over a few readings, in KiB. */
export const settledAnonKiB = (pid, options = {}) => settledPssKiB(pid, { ...options, read: anonKiB });

// The bare web views the benchmarks compare the program with. The fair floor runs as the program
// runs its web views (its Chromium switches and its scene graph, e.g. the software scene graph
// where OpenGL runs on the processor); the Qt-default one as Qt and the web engine start by
// themselves. Both print how they run; where they differ, a benchmark measures both and prints
// the ratio to each, the fair one first, so that no figure flatters.
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { buildDir, launch, waitFor } from '../tests/e2e/harness.mjs';

const LINE = /^bare web view: (.*)$/m;

/** The bare configurations: { kind, label, args }; the fair one first. */
export const BARE_KINDS = [
  { kind: 'bare', label: 'bare web view as the program runs', args: [] },
  { kind: 'bare-qt', label: "bare web view with Qt's defaults", args: ['--qt-defaults'] },
];

/** Launches one bare program (`binary` below build/bench) in the given configuration; resolves to
 * the app once it has said how it runs (app.config). */
export async function launchBare(name, bare, options = {}) {
  const app = await launch({ binary: join(buildDir, 'bench', name), args: bare.args, ...options });
  try {
    app.config = await waitFor(() => LINE.exec(app.stdout)?.[1], { timeout: 30000, message: 'the bare window to say how it runs' });
  } catch (e) {
    await app.kill();
    throw e;
  }
  return app;
}

/** Starts each configuration once (a warm-up whose figures are dropped) and keeps the Qt-default
 * one only where it runs otherwise than the fair one. Prints how each runs. */
export async function bareKinds(name, display) {
  const configs = [];
  for (const bare of BARE_KINDS) {
    const app = await launchBare(name, bare, { display });
    configs.push({ ...bare, config: app.config });
    await app.kill();
  }
  const kept = configs[0].config === configs[1].config ? configs.slice(0, 1) : configs;
  for (const c of kept) console.log(`${c.label}: ${c.config}`);
  if (kept.length === 1) console.log("(the program runs as Qt's defaults do: one floor)");
  return kept;
}

/** "load average 1.23 0.98 0.80 on 8 cores": other work on the machine slows every figure. */
export function loadNote() {
  return `load average ${loadavg().map((l) => l.toFixed(2)).join(' ')} on ${cpus().length} cores`;
}

// Whether the page still holds objects: a weak reference to each, then a full garbage collection.
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

setFlagsFromString('--expose-gc');
const gc = runInNewContext('gc') as () => void;

/** Which of `refs` still reach their objects after a full collection. A weak reference keeps its
 * object until the task that made it ends: call it in a later task. */
export async function stillHeld<T extends object>(refs: WeakRef<T>[]): Promise<T[]> {
  await new Promise((resolve) => setTimeout(resolve, 0));
  gc();
  return refs.map((r) => r.deref()).filter((o): o is T => o !== undefined);
}

// Another X client holding a key grab on the root window, as a desktop's own shortcut would:
// speaks the X11 protocol over the display's local socket (no installed tool grabs a key).
//
//   const grab = await grabKey(':5', 'j', ['control', 'mod1']);   // Ctrl+Alt+J is taken
//   await grab.release();
import { connectX11 } from './harness.mjs';

const MODIFIER_MASKS = { shift: 1, lock: 2, control: 4, mod1: 8, mod2: 16, mod3: 32, mod4: 64, mod5: 128 };

/** Grabs the key whose first keysym is the given Latin-1 character, with exactly these
 * modifiers, on the first screen's root window; held until release(). Throws when the X server
 * refuses the grab (someone else holds it). */
export async function grabKey(display, character, modifiers) {
  const { socket, info, reply } = await connectX11(display);
  try {
    // Offsets below are into the set-up data that follows the 8-byte header.
    const vendorLength = info.readUInt16LE(16);
    const formats = info[21];
    const [minKeycode, maxKeycode] = [info[26], info[27]];
    const root = info.readUInt32LE(32 + Math.ceil(vendorLength / 4) * 4 + formats * 8);

    // GetKeyboardMapping: the keycode whose first keysym is the character.
    const count = maxKeycode - minKeycode + 1;
    const mapping = Buffer.alloc(8);
    mapping[0] = 101;
    mapping.writeUInt16LE(2, 2);
    mapping[4] = minKeycode;
    mapping[5] = count;
    socket.write(mapping);
    const { head: mapHead, body } = await reply();
    const perKeycode = mapHead[1];
    const keysym = character.codePointAt(0);
    let keycode = 0;
    for (let i = 0; i < count && !keycode; i++) if (body.readUInt32LE(i * perKeycode * 4) === keysym) keycode = minKeycode + i;
    if (!keycode) throw new Error(`no key for ${character}`);

    // GrabKey, then GetInputFocus as a round trip: a refusal arrives as an error before it.
    const grab = Buffer.alloc(16);
    grab[0] = 33;
    grab[1] = 1; // owner events
    grab.writeUInt16LE(4, 2);
    grab.writeUInt32LE(root, 4);
    grab.writeUInt16LE(modifiers.reduce((m, name) => m | MODIFIER_MASKS[name], 0), 8);
    grab[10] = keycode;
    grab[11] = 1; // pointer mode: asynchronous
    grab[12] = 1; // keyboard mode: asynchronous
    socket.write(grab);
    const focus = Buffer.alloc(4);
    focus[0] = 43;
    focus.writeUInt16LE(1, 2);
    socket.write(focus);
    await reply();
  } catch (e) {
    socket.destroy();
    throw e;
  }
  return {
    /** Ends the connection, and the grab with it. */
    release: () => new Promise((r) => { socket.once('close', r); socket.end(); }),
  };
}

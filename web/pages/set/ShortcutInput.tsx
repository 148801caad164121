import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { Icon } from '../../components';
import { detach } from '../../host';
import { isValidShortcut, keyName } from '../../core/accelerator';
import { suspendShortcuts } from '../../core/shortcut';

export interface ShortcutInputProps {
  value: string;
  /** An accepted combination, or "" when the shortcut is cleared. Answering false (now or
   * later) means it was not taken: the field shows `value` again. */
  onChange: (text: string) => boolean | void | Promise<boolean | void>;
}

/** A field that records a key combination: a click, or Enter or Space on the field reached with
 * Tab, starts recording, the keys pressed build the combination, and leaving the field ends it
 * (from the keyboard with Tab, which is recorded only with Ctrl, Alt or the Windows key). */
export function ShortcutInput({ value, onChange }: ShortcutInputProps) {
  const [shown, setShown] = useState(value);
  const [recording, setRecording] = useState(false);
  const [pressed, setPressed] = useState<string[]>([]);
  const input = useRef<HTMLInputElement>(null);
  // For the handlers: the latest value, and whether a recording is still open (the × ends it
  // before the focus leaves).
  const valueRef = useRef(value);
  valueRef.current = value;
  const recordingRef = useRef(false);
  const pressedRef = useRef<string[]>([]);

  useEffect(() => setShown(value), [value]);

  // Taking the program's shortcuts back, and whatever was recorded waits for that.
  const resume = useRef<(() => Promise<string[]>) | null>(null);
  const resumeShortcuts = () => {
    const done = resume.current?.() ?? Promise.resolve([]);
    resume.current = null;
    return done;
  };

  useEffect(() => {
    if (!recording) return;
    // A combination the program itself holds must reach this field, not run its action.
    resume.current = suspendShortcuts();
    input.current?.focus();
    // Capture phase on the window, stopped there: a key pressed to be recorded must not also
    // act (Escape would hide the window, Enter send a form).
    const onKeyDown = (e: KeyboardEvent) => {
      // A plain Tab moves the focus on, which leaves the field.
      if (e.key === 'Tab' && !e.ctrlKey && !e.altKey && !e.metaKey) return;
      e.preventDefault();
      e.stopPropagation();
      const name = keyName(e.key);
      if (pressedRef.current.includes(name)) return;
      pressedRef.current = [...pressedRef.current, name];
      setPressed(pressedRef.current);
    };
    window.addEventListener('keydown', onKeyDown, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      detach(resumeShortcuts);
    };
  }, [recording]);

  const stopRecording = () => {
    recordingRef.current = false;
    pressedRef.current = [];
    setPressed([]);
    setRecording(false);
  };

  const start = () => {
    if (recordingRef.current) return;
    recordingRef.current = true;
    setRecording(true);
  };

  const report = (text: string) => {
    // The change re-binds shortcuts: after the program has its own back.
    const answer = resumeShortcuts().then(() => onChange(text));
    answer.then(
      (taken) => {
        if (taken === false) setShown(valueRef.current);
      },
      () => setShown(valueRef.current),
    );
  };

  const onBlur = () => {
    if (!recordingRef.current) return;
    const text = pressedRef.current.join(' + ');
    stopRecording();
    if (text !== '' && isValidShortcut(text)) {
      setShown(text);
      report(text);
    } else {
      setShown(valueRef.current);
    }
  };

  // Kept from taking the focus, so that the field does not end the recording on the press.
  const keepFocus = (e: MouseEvent) => e.preventDefault();

  const cancel = (e: MouseEvent) => {
    e.stopPropagation();
    stopRecording();
    setShown(valueRef.current);
  };

  const clear = () => {
    // The click goes on to the field, which starts recording.
    setShown('');
    report('');
  };

  const text = pressed.join(' + ');
  return (
    <div
      className={`shortcut-input-container${recording ? ' edit' : ''}`}
      onClick={start}
      // While recording, the focus is in the input.
      {...(recording ? {} : { role: 'button', tabIndex: 0 })}
    >
      {recording ? (
        <>
          <input ref={input} readOnly value={text} placeholder="请按下快捷键" onBlur={onBlur} />
          <span className="shortcut-input-clear" onMouseDown={keepFocus} onClick={cancel}>
            <Icon name="guanbi" className="operation-icon" />
          </span>
        </>
      ) : shown ? (
        <>
          <span className="shortcut-input-text">{shown}</span>
          <span className="shortcut-input-clear" role="button" tabIndex={0} aria-label="清除" onClick={clear}>
            <Icon name="guanbi" className="operation-icon" />
          </span>
        </>
      ) : (
        <span className="shortcut-input-empty">点击设置快捷键</span>
      )}
    </div>
  );
}

import {
  useEffect,
  useId,
  useRef,
  useState,
  type ChangeEvent,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { Icon } from './buttons';

export interface CustomInputProps {
  value: string;
  onChange?: (text: string) => void;
  placeholder?: string;
  pre?: ReactNode;
  pos?: ReactNode;
  /** Maximum length in UTF-16 code units; -1 means none. */
  limit?: number;
  /** "input" (a plain text field), "password" or "date". */
  type?: string;
  required?: boolean;
  requiredMsg?: string;
  /** The field takes the keyboard focus when it appears (the first field of a form). */
  autoFocus?: boolean;
  /** Enter in the field (not while an input method composes): confirms what it is part of. */
  onEnter?: () => void;
}

/** A one-line field with optional label, clear button, length counter and required check. */
export function CustomInput({
  value,
  onChange,
  placeholder,
  pre = '',
  pos = '',
  limit = -1,
  type = 'input',
  required = false,
  requiredMsg = '内容不能为空',
  autoFocus = false,
  onEnter,
}: CustomInputProps) {
  const [text, setText] = useState(value ?? '');
  const [error, setError] = useState(false);
  // The last text handed to onChange (or received as `value`): what a refused change returns to.
  const accepted = useRef(value ?? '');
  // While an input method composes, the field shows the unfinished text unchecked; the limit
  // applies to the finished text, so a Chinese word is never cut off half-typed.
  const composing = useRef(false);

  useEffect(() => {
    setText(value ?? '');
    accepted.current = value ?? '';
  }, [value]);

  const offer = (next: string) => {
    if (limit !== -1 && next.length > limit) {
      // Refused whole: the field keeps its previous text.
      setText(accepted.current);
      return;
    }
    setText(next);
    if (next !== accepted.current) {
      accepted.current = next;
      onChange?.(next);
    }
  };

  const onInput = (e: ChangeEvent<HTMLInputElement>) => {
    const next = e.target.value;
    if (composing.current || (e.nativeEvent as InputEvent).isComposing) {
      setText(next);
      return;
    }
    offer(next);
  };

  const clear = () => {
    setText('');
    accepted.current = '';
    onChange?.('');
    if (required) setError(true);
  };

  return (
    <div className="custom-input-wrap">
      <div className={`custom-input${error ? ' required' : ''}`}>
        {pre !== '' && <span className="pre">{pre}</span>}
        <input
          type={type}
          value={text}
          placeholder={placeholder}
          autoFocus={autoFocus}
          onChange={onInput}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing && !composing.current) onEnter?.();
          }}
          onCompositionStart={() => {
            composing.current = true;
          }}
          onCompositionEnd={(e) => {
            composing.current = false;
            offer(e.currentTarget.value);
          }}
          onBlur={() => {
            if (required) setError(text === '');
          }}
        />
        <div className="operation">
          <span className="operation-icon" />
          {text !== '' && type !== 'date' ? (
            // A pointer's shortcut: the keyboard empties a field by itself, so Tab goes on to the
            // next field rather than stopping here.
            <span className="operation-clear" title="清除" onClick={clear}>
              <Icon name="guanbi" size={16} color="#7f7f7f" className="operation-icon" />
            </span>
          ) : (
            <span className="operation-blank" />
          )}
        </div>
        {limit > 0 && (
          <span className="character-count">
            {text.length}/{limit}
          </span>
        )}
        {pos}
      </div>
      {required && <div className="required-msg">{error ? requiredMsg : ''}</div>}
    </div>
  );
}

export interface CustomSearchInputProps {
  value: string;
  onChange?: (text: string) => void;
  placeholder?: string;
  style?: CSSProperties;
}

export function CustomSearchInput({ value, onChange, placeholder = '搜索', style }: CustomSearchInputProps) {
  return (
    <div className="custom-search-input" style={style}>
      <input value={value} placeholder={placeholder} onChange={(e) => onChange?.(e.target.value)} />
      <Icon name="sousuo" />
    </div>
  );
}

export interface CustomTextareaProps {
  children?: ReactNode;
  height?: number | string;
  placeholder?: string;
  value?: string;
  onChange?: (text: string) => void;
}

export function CustomTextarea({ children, height, placeholder, value, onChange }: CustomTextareaProps) {
  return (
    <div className="custom-textarea">
      <textarea
        style={height !== undefined ? { height } : undefined}
        placeholder={placeholder}
        value={value ?? ''}
        onChange={(e) => onChange?.(e.target.value)}
      />
      {children}
    </div>
  );
}

export interface CustomEditableTextProps {
  text: string;
  onSave?: (text: string) => void;
  placeholder?: string;
}

/** A text that turns into a field when clicked; saves only a changed text. */
export function CustomEditableText({ text, onSave, placeholder = '请设置值' }: CustomEditableTextProps) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(text);
  const field = useRef<HTMLInputElement>(null);
  const state = useRef({ editing: false, draft: text, text, onSave });
  state.current = { ...state.current, draft, text, onSave };

  useEffect(() => setDraft(text), [text]);

  const finish = () => {
    const s = state.current;
    if (!s.editing) return;
    s.editing = false;
    setEditing(false);
    if (s.draft !== s.text) s.onSave?.(s.draft);
  };

  useEffect(() => {
    if (!editing) return;
    field.current?.focus();
    // A press on a drag surface never gets here: the host's drag handling stops it first.
    const outside = (e: MouseEvent) => {
      if (!field.current?.contains(e.target as Node)) finish();
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [editing]);

  return (
    <div className="custom-editable-text">
      {editing ? (
        <input
          ref={field}
          value={draft}
          placeholder={placeholder}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={finish}
          onKeyDown={(e) => {
            if (e.key === 'Enter' && !e.nativeEvent.isComposing) finish();
          }}
        />
      ) : (
        // Reached with Tab; Enter or Space opens the field (the page's button keys).
        <span
          role="button"
          tabIndex={0}
          className={text === '' ? 'placeholder' : undefined}
          onClick={() => {
            state.current.editing = true;
            setEditing(true);
          }}
        >
          {text === '' ? placeholder : text}
        </span>
      )}
    </div>
  );
}

export interface SelectOption {
  label: string;
  value: unknown;
}

export interface CustomSelectProps {
  options: SelectOption[];
  defaultValue?: string;
  onSelect?: (option: SelectOption) => void;
  width?: number | string;
  placeholder?: string;
}

export function CustomSelect({ options, defaultValue, onSelect, width = 80, placeholder = '请选择内容' }: CustomSelectProps) {
  const [shown, setShown] = useState(defaultValue ?? '');
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => setShown(defaultValue ?? ''), [defaultValue]);

  useEffect(() => {
    // A press on a drag surface never gets here (the host stops it), so the list stays open then.
    const outside = (e: MouseEvent) => {
      if (!root.current?.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, []);

  return (
    <div className="custom-select" ref={root}>
      <div className="selected-box" role="button" tabIndex={0} aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <span className={`selected-value${shown === '' ? ' placeholder' : ''}`} style={{ width }}>
          {shown === '' ? placeholder : shown}
        </span>
        <Icon name="xiala" size={12} className="operation-icon arrow" />
      </div>
      {open && (
        <div className="options">
          {options.map((o, i) => (
            <div
              key={`${i}:${o.label}`}
              className={`option${o.label === shown ? ' selected' : ''}`}
              role="button"
              tabIndex={0}
              onClick={() => {
                setShown(o.label);
                setOpen(false);
                onSelect?.(o);
              }}
            >
              {o.label}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

export interface SwitchProps {
  isOn: boolean;
  handleToggle?: (event: ChangeEvent<HTMLInputElement>) => void;
}

/** An on/off switch; it shows the new state once the caller passes it. */
export function Switch({ isOn, handleToggle }: SwitchProps) {
  // Each switch binds its label to its own checkbox.
  const id = useId();
  return (
    <div className="switch">
      <input
        id={id}
        type="checkbox"
        className="switch-checkbox"
        checked={isOn}
        onChange={(e) => handleToggle?.(e)}
      />
      <label className="switch-label" htmlFor={id}>
        <span className="switch-button" />
      </label>
    </div>
  );
}

import { useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { CustomOverlay, Icon } from '../../components';

// A press on the field's glyphs keeps the focus where it is (an open list stays open until the
// arrow closes it) and stays inside the field: it neither drags the window nor announces
// `drag-click`, which would close the list again right after the arrow opened it.
function keepPress(e: MouseEvent) {
  e.preventDefault();
  e.stopPropagation();
}

export interface CustomUsernameInputProps {
  /** The text at mount. */
  value: string;
  onChange?: (text: string) => void;
  /** Recently used accounts offered under the field. */
  reagents: string[];
  /** Called with an account whose cross was clicked. */
  onDeleteItem?: (account: string) => void;
}

/** The account field with the list of recently used accounts. */
export function CustomUsernameInput({ value, onChange, reagents, onDeleteItem }: CustomUsernameInputProps) {
  const [text, setText] = useState(value ?? '');
  const [open, setOpen] = useState(false);
  const [place, setPlace] = useState({ top: 0, left: 0, width: 0 });
  const row = useRef<HTMLDivElement>(null);
  const anchor = useRef<HTMLDivElement>(null);

  // Measured once: the window cannot be resized.
  useLayoutEffect(() => {
    const r = row.current?.getBoundingClientRect();
    const a = anchor.current?.getBoundingClientRect();
    if (!r || !a) return;
    // The overlay's content is placed against the overlay's own spot in the page.
    setPlace({ top: r.bottom - a.top, left: r.left - a.left, width: r.width });
  }, []);

  const change = (next: string) => {
    setText(next);
    onChange?.(next);
  };

  return (
    <div className="custom-username-input">
      <div className="custom-username-input-content" ref={row}>
        <div className="placeholder" />
        <input value={text} placeholder="请输入用户名" onChange={(e) => change(e.target.value)} />
        <div className="operation" onMouseDown={keepPress}>
          {text !== '' ? (
            <span className="operation-icon clear" onClick={() => change('')}>
              <Icon name="guanbi" size={16} />
            </span>
          ) : (
            <span className="operation-blank" />
          )}
          <span className="operation-icon arrow" role="button" tabIndex={0} title="最近登录的账号" onClick={() => setOpen((o) => !o)}>
            <Icon name="xiala" size={16} />
          </span>
        </div>
      </div>
      <div ref={anchor}>
        <CustomOverlay
          visible={open}
          position={{ x: place.top, y: place.left }}
          width={place.width}
          onClose={() => setOpen(false)}
        >
          {reagents.length > 0 && (
            <div className="custom-user-input-down">
              {reagents.map((account, i) => (
                <div
                  key={`${i}:${account}`}
                  className="custom-user-input-down-item"
                  onClick={() => {
                    change(account);
                    setOpen(false);
                  }}
                >
                  <span className="account">{account}</span>
                  <span
                    className="delete"
                    onClick={(e) => {
                      // Removing an entry does not choose it.
                      e.stopPropagation();
                      onDeleteItem?.(account);
                    }}
                  >
                    <Icon name="guanbi" />
                  </span>
                </div>
              ))}
            </div>
          )}
        </CustomOverlay>
      </div>
    </div>
  );
}

export interface CustomPwdInputProps {
  /** The text at mount. */
  value: string;
  onChange?: (text: string) => void;
  onKeyDown?: (e: KeyboardEvent<HTMLInputElement>) => void;
  /** Takes the keyboard focus when it mounts. */
  autoFocus?: boolean;
}

/** The password field; what is typed stays in the page only. */
export function CustomPwdInput({ value, onChange, onKeyDown, autoFocus }: CustomPwdInputProps) {
  const [text, setText] = useState(value ?? '');
  const change = (next: string) => {
    setText(next);
    onChange?.(next);
  };
  return (
    <div className="custom-pwd-input">
      <div className="placeholder" />
      <input
        type="password"
        autoFocus={autoFocus}
        value={text}
        placeholder="请输入密码"
        onChange={(e) => change(e.target.value)}
        onKeyDown={(e) => onKeyDown?.(e)}
      />
      <div className="operation" onMouseDown={keepPress}>
        <span className="operation-icon" />
        {text !== '' ? (
          <span className="operation-icon clear" onClick={() => change('')}>
            <Icon name="guanbi" size={16} />
          </span>
        ) : (
          <span className="operation-blank" />
        )}
      </div>
    </div>
  );
}

import { createContext, useCallback, useContext, useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { CustomButton, Icon, IconButton } from './buttons';

export type ToastFn = (message: ReactNode, error?: boolean, duration?: number) => void;

interface ToastRecord {
  id: string;
  message: ReactNode;
  duration: number;
  error: boolean;
}

const ToastContext = createContext<ToastFn>(() => {});

/** The toast function of the nearest `ToastProvider`. */
export function useToast(): ToastFn {
  return useContext(ToastContext);
}

function toastId(): string {
  return Math.random().toString(36).slice(2, 11);
}

/** The most characters a toast shows of a text; the style sheet cuts it to three lines as well.
 * A server's text (a refusal) may be of any length and would cover the window. */
export const TOAST_MAX_CHARS = 120;

/** A toast's text cut to its limit, with "…"; the whole text goes to the console. */
export function toastText(text: string): string {
  if (text.length <= TOAST_MAX_CHARS) return text;
  console.warn('toast text cut:', text);
  return text.slice(0, TOAST_MAX_CHARS).replace(/[\uD800-\uDBFF]$/, '') + '…';
}

/** Holds this page's toasts and renders them after its children. */
export function ToastProvider({ children }: { children?: ReactNode }) {
  const [toasts, setToasts] = useState<ToastRecord[]>([]);

  // Appends to the list as it is when called, so a toast raised after a slow request keeps the
  // toasts raised in the meantime.
  const toast = useCallback<ToastFn>((message, error = false, duration = 2000) => {
    const record = { id: toastId(), message: typeof message === 'string' ? toastText(message) : message, duration, error };
    setToasts((list) => [...list, record]);
  }, []);

  const remove = useCallback((id: string) => setToasts((list) => list.filter((t) => t.id !== id)), []);

  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className="toast-container">
        {toasts.map((t) => (
          <Toast key={t.id} message={t.message} duration={t.duration} error={t.error} onClose={() => remove(t.id)} />
        ))}
      </div>
    </ToastContext.Provider>
  );
}

export interface ToastProps {
  message: ReactNode;
  duration: number;
  onClose: () => void;
  error?: boolean;
}

/** The attribute by which a page names the part of its window where toasts cover no control
 * (a conversation's message area, a pane's content beside its list): "top" puts them just inside
 * its top edge, "bottom" just inside its bottom edge, centred across it; a control inside the area
 * at that edge (a "重新加载" line) pushes them past it. Without one, toasts stand near the
 * window's top. */
export const TOAST_ANCHOR = 'data-toast-anchor';

const CONTROLS = 'button, input, select, textarea, a[href], label, [role="button"]';

/** Where a toast of this size stands by the page's anchor, or null for the default place. */
function anchoredPlace(width: number, height: number): CSSProperties | null {
  const anchor = [...document.querySelectorAll<HTMLElement>(`[${TOAST_ANCHOR}]`)].find((el) => el.getBoundingClientRect().width > 0);
  if (!anchor) return null;
  const r = anchor.getBoundingClientRect();
  const atBottom = anchor.getAttribute(TOAST_ANCHOR) === 'bottom';
  const centre = r.left + r.width / 2;
  // The controls under the toast's width, nearest the edge first.
  const controls = [...anchor.querySelectorAll(CONTROLS)]
    .map((el) => el.getBoundingClientRect())
    .filter((b) => b.width > 0 && b.height > 0 && b.right > centre - width / 2 && b.left < centre + width / 2)
    .sort((a, b) => (atBottom ? b.bottom - a.bottom : a.top - b.top));
  let top = atBottom ? r.bottom - 10 - height : r.top + 10;
  for (const b of controls) {
    if (b.top < top + height && b.bottom > top) top = atBottom ? b.top - 10 - height : b.bottom + 10;
  }
  return { top, left: centre };
}

/** One notice; its own timer, started when first shown, removes it. */
export function Toast({ message, duration, onClose, error = false }: ToastProps) {
  const close = useRef(onClose);
  close.current = onClose;
  const self = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<CSSProperties | undefined>(undefined);
  // Placed once, where the page's anchor is when it appears.
  useLayoutEffect(() => {
    setPlace(anchoredPlace(self.current?.offsetWidth ?? 0, self.current?.offsetHeight ?? 0) ?? undefined);
  }, []);
  useEffect(() => {
    const timer = setTimeout(() => close.current(), duration);
    return () => clearTimeout(timer);
    // Other toasts coming and going must neither restart nor cancel this timer.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <div ref={self} className={`toast${error ? ' error' : ''}`} role="status" style={place}>
      {message}
    </div>
  );
}

export interface ModalProps {
  isOpen: boolean;
  /** Called on a click on the overlay outside the content; without it the overlay drags the window. */
  onClose?: () => void;
  children?: ReactNode;
  overlayColor?: string;
}

export function Modal({ isOpen, onClose, children, overlayColor = 'rgba(0,0,0,0.1)' }: ModalProps) {
  const overlay = useRef<HTMLDivElement>(null);
  const content = useRef<HTMLDivElement>(null);

  // The keyboard starts in the dialog's first field (a dialog without one leaves the focus be).
  // After the press that opened it has moved the focus where it lands by itself.
  useEffect(() => {
    if (!isOpen) return;
    const timer = setTimeout(() => {
      const root = content.current;
      if (!root || root.contains(document.activeElement)) return;
      root.querySelector<HTMLElement>('input:not([disabled]), textarea:not([disabled])')?.focus();
    }, 0);
    return () => clearTimeout(timer);
  }, [isOpen]);

  useEffect(() => {
    if (!isOpen || !onClose) return;
    // Only a click on this overlay itself counts, so a modal inside another closes only itself.
    const listener = (e: MouseEvent) => {
      if (e.target === overlay.current) onClose();
    };
    window.addEventListener('click', listener);
    return () => window.removeEventListener('click', listener);
  }, [isOpen, onClose]);

  if (!isOpen) return null;
  return (
    <div
      ref={overlay}
      className="modal-overlay"
      style={{ background: overlayColor }}
      {...(onClose ? {} : { 'data-drag-region': '' })}
    >
      <div className="modal-content" ref={content}>
        {children}
      </div>
    </div>
  );
}

export interface ConfirmModalProps {
  isOpen: boolean;
  txt?: ReactNode;
  onOk?: () => void;
  onCancel?: () => void;
}

/** A yes/no question over the window; the caller closes it by setting `isOpen` false. */
export function ConfirmModal({ isOpen, txt, onOk, onCancel }: ConfirmModalProps) {
  return (
    <Modal isOpen={isOpen}>
      <div className="confirm-modal">
        <div className="confirm-modal-top">
          <IconButton danger title="关闭" icon={<Icon name="guanbi" size={20} />} onClick={() => onCancel?.()} />
        </div>
        <div className="confirm-modal-txt">{txt}</div>
        <div className="confirm-modal-operation">
          <CustomButton width={55} onClick={() => onOk?.()}>
            确定
          </CustomButton>
          <CustomButton width={55} type="minor" onClick={() => onCancel?.()}>
            取消
          </CustomButton>
        </div>
      </div>
    </Modal>
  );
}

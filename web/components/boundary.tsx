import { Component, Fragment, type ErrorInfo, type ReactNode } from 'react';
import { CustomButton } from './buttons';
import { CustomDragDiv } from './window';

export interface ErrorBoundaryProps {
  children?: ReactNode;
  /** What shows instead of the failed part; `reload` mounts the part afresh. */
  fallback: (reload: () => void) => ReactNode;
}

/** Keeps a failure while rendering inside its part: without it React would unmount the whole
 * window, its listeners with it. The part shows `fallback` until it is reloaded. */
export class ErrorBoundary extends Component<ErrorBoundaryProps, { failed: boolean; generation: number }> {
  state = { failed: false, generation: 0 };

  static getDerivedStateFromError() {
    return { failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(error, info.componentStack);
  }

  reload = () => this.setState((s) => ({ failed: false, generation: s.generation + 1 }));

  render() {
    if (this.state.failed) return this.props.fallback(this.reload);
    // A new key after a reload: the part starts again with fresh state.
    return <Fragment key={this.state.generation}>{this.props.children}</Fragment>;
  }
}

export const FAILED_TEXT = '页面出错了';
export const RELOAD_TEXT = '重新加载';

/** The failed part's place: what happened, and the reload. The window can still be dragged by it. */
export function FailedPart({ reload, className }: { reload: () => void; className?: string }) {
  return (
    <CustomDragDiv className={`failed-part${className ? ` ${className}` : ''}`} role="alert">
      <div className="failed-part-text">{FAILED_TEXT}</div>
      <CustomButton width={90} onClick={reload}>
        {RELOAD_TEXT}
      </CustomButton>
    </CustomDragDiv>
  );
}

/** A part of a page (a pane) that fails alone. */
export function PartBoundary({ children, className }: { children?: ReactNode; className?: string }) {
  return <ErrorBoundary fallback={(reload) => <FailedPart reload={reload} className={className} />}>{children}</ErrorBoundary>;
}

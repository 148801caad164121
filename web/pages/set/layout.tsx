import type { ReactNode } from 'react';
import { CustomDragDiv } from '../../components';

/** A settings page: its title bar (by which the window is dragged) over its scrolling content.
 * `name` is the page's class; its parts take `name`-title and `name`-content. */
export function SetPage({ name, title, children }: { name: string; title: string; children?: ReactNode }) {
  return (
    <div className={`set-page ${name}`}>
      <CustomDragDiv className={`set-page-title ${name}-title`}>{title}</CustomDragDiv>
      <div className={`set-page-content ${name}-content`}>{children}</div>
    </div>
  );
}

/** A group of rows in a white box, under its label when it has one. */
export function SetItem({ label, children }: { label?: string; children?: ReactNode }) {
  return (
    <div className="set-item">
      {label && <div className="set-item-label">{label}</div>}
      <div className="set-item-options">{children}</div>
    </div>
  );
}

/** One row: its name on the left, its control on the right. */
export function SetOption({ name, children }: { name: string; children?: ReactNode }) {
  return (
    <div className="set-item-option" data-option={name}>
      <span className="set-item-option-name">{name}</span>
      {children}
    </div>
  );
}

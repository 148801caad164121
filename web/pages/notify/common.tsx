import { CustomDragDiv } from '../../components';

/** An id as a text; a number is taken as its decimal text. */
export function idText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

/** A server text field, or "" for anything else. */
export const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function EmptyNotify() {
  return (
    <CustomDragDiv className="notify-empty">
      <img src="/bg.png" alt="" height={120} draggable={false} data-drag-region="" />
    </CustomDragDiv>
  );
}

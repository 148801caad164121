import { CustomDragDiv } from '../../components';


/** A server text field, or "" for anything else. */
export const text = (value: unknown): string => (typeof value === 'string' ? value : '');

export function EmptyNotify() {
  return (
    <CustomDragDiv className="notify-empty">
      <img src="/bg.png" alt="" height={120} draggable={false} data-drag-region="" />
    </CustomDragDiv>
  );
}

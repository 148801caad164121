import { CustomOverlay, type OverlayPoint } from '../../../components/popups';
import { emojis } from './emojis';

export const EMOJI_PANEL_WIDTH = 290;
export const EMOJI_PANEL_HEIGHT = 140;

/** Where the panel opens for a button: its lower edge 15 px above the button, left-aligned with
 * it (window coordinates; the overlay's `x` is the top, `y` the left). */
export function emojiPanelPosition(button: Pick<DOMRect, 'top' | 'left'>): OverlayPoint {
  return { x: button.top - EMOJI_PANEL_HEIGHT - 15, y: button.left };
}

export interface EmojiPanelProps {
  visible: boolean;
  position: OverlayPoint;
  /** A cell was clicked; the panel then closes through onClose. */
  onSelect: (emoji: string) => void;
  /** The panel closed (a pick, lost focus or `drag-click`). */
  onClose: () => void;
}

/** The emoji pop-up: ten cells to a row, scrolling. */
export function EmojiPanel({ visible, position, onSelect, onClose }: EmojiPanelProps) {
  return (
    <div className="biao-qing-overlay">
      <CustomOverlay visible={visible} position={position} width={EMOJI_PANEL_WIDTH} onClose={onClose}>
        <div className="biao-qing-pop" style={{ height: EMOJI_PANEL_HEIGHT }}>
          {emojis.map((e, i) => (
            <div
              key={i}
              className="biao-qing"
              role="button"
              tabIndex={0}
              onClick={() => {
                onSelect(e);
                onClose();
              }}
            >
              {e}
            </div>
          ))}
        </div>
      </CustomOverlay>
    </div>
  );
}

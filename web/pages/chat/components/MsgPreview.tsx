import { RemarkAndName } from '../../../components/display';
import type { FriendItem, MsgContent } from '../../../core/records';
import { previewText } from './format';

export interface MsgPreviewProps {
  msgContent?: MsgContent | null;
}

/** One line that stands for a message: its text, or its kind in brackets. */
export function MsgPreview({ msgContent }: MsgPreviewProps) {
  return <>{previewText(msgContent)}</>;
}

export interface FriendSearchCardProps {
  info: FriendItem;
  onClick?: () => void;
}

/** A friend found by a search: portrait, "remark（name)" or the name, and the account. */
export function FriendSearchCard({ info, onClick }: FriendSearchCardProps) {
  return (
    <div className="friend-search-card" role="button" tabIndex={0} onClick={() => onClick?.()} onContextMenu={(e) => e.preventDefault()}>
      <img className="friend-search-card-portrait" src={info.portrait} alt="" draggable={false} />
      <div className="friend-search-card-content">
        <div className="friend-search-card-content-item name">
          <RemarkAndName remark={info.remark} name={info.name} />
        </div>
        <div className="friend-search-card-content-item account">账号：<bdi>{info.account}</bdi></div>
      </div>
    </div>
  );
}

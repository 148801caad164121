import { RemarkAndName } from '../../components/display';
import type { FriendItem } from '../../core/records';

/** One friend found by a search (the chat list's and the friends page's): portrait, remark and
 * name or the name alone, and the account. The remark line closes with an ASCII ")", as the chat
 * list's card has it. */
export function FriendSearchCard({ info, onClick }: { info: FriendItem; onClick?: () => void }) {
  return (
    <div className="friend-search-card" data-friend-id={info.friendId} role="button" tabIndex={0} onClick={() => onClick?.()}>
      <img className="friend-search-card-portrait" src={info.portrait} alt="" loading="lazy" draggable={false} />
      <div className="friend-search-card-content">
        <div className="friend-search-card-content-item name ellipsis">
          <RemarkAndName remark={info.remark} name={info.name} />
        </div>
        <div className="friend-search-card-content-item account ellipsis">账号：<bdi>{info.account}</bdi></div>
      </div>
    </div>
  );
}

// The friends page (/home/friend): the friend list in groups on the left, the selected friend's
// details on the right. Its state lives while the page is shown; the groups are kept by the window,
// shown at once when the page opens again while they load anew.
import { useEffect, useState } from 'react';
import { CustomDragDiv } from '../../components';
import { AddFriend } from './AddFriend';
import { FriendDetails } from './FriendDetails';
import { FriendList } from './FriendList';
import { keptGroups, useFriendPage } from './useFriendPage';
import './friend.css';

export default function Friend() {
  const page = useFriendPage();
  const [addOpen, setAddOpen] = useState(false);
  const { loadOnOpen, reloadGroupOptions } = page;

  useEffect(() => {
    // Both at once, neither waiting for the other.
    loadOnOpen(keptGroups.value.length > 0);
    reloadGroupOptions();
  }, [loadOnOpen, reloadGroupOptions]);

  return (
    <div className="friend" data-pane="friend">
      <FriendList page={page} onAddFriend={() => setAddOpen(true)} />
      {page.details ? (
        <FriendDetails details={page.details} page={page} />
      ) : (
        // Toasts stand at the top of the area beside the list, where nothing can be pressed.
        <CustomDragDiv className="friend-empty" data-toast-anchor="top">
          <img src="/bg.png" alt="" height={120} draggable={false} data-drag-region="" />
        </CustomDragDiv>
      )}
      <AddFriend page={page} isOpen={addOpen} onClose={() => setAddOpen(false)} />
    </div>
  );
}

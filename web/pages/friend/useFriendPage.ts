// The friends page's state and every server call it makes. Replies may come back in any order:
// each one is applied only while it still answers the latest question (the selected friend, the
// last keyword, the last reload), and a change to a friend's record lands only on that friend's
// card.
import { useCallback, useRef, useState } from 'react';
import { useHistory } from 'react-router-dom';
import { keptList, useKept, useListLoad, useToast } from '../../components';
import { ChatListApi, FriendApi, GroupApi, NotifyApi, UserApi } from '../../core/api';
import { failedText, whenOk } from '../../core/outcome';
import type {
  Envelope,
  FriendDetails,
  FriendGroup,
  FriendItem,
  GroupOption,
  Id,
  UserSearchItem,
} from '../../core/records';
import { setCurrentChatId, setCurrentOption, useAppDispatch } from '../../core/store';
import { openVideoChat } from '../../core/windows';
import { chatCards } from '../chat/list/cards';
import { detach } from '../../host';

const arrayOf = <T>(data: unknown): T[] => (Array.isArray(data) ? (data as T[]) : []);

/** A search whose hits are those of the latest keyword: a slower reply to an older one is dropped. */
function useLatestSearch<T>(search: (keyword: string) => Promise<Envelope<T[]>>) {
  const [keyword, setKeyword] = useState('');
  const [hits, setHits] = useState<T[]>([]);
  const latest = useRef('');
  const change = useCallback(
    (next: string) => {
      setKeyword(next);
      latest.current = next;
      if (next === '') return;
      void whenOk(
        () => search(next),
        (data) => {
          if (latest.current === next) setHits(arrayOf<T>(data));
        },
      );
    },
    [search],
  );
  return { keyword, hits, change };
}

const searchFriends = (friendInfo: string) => FriendApi.search({ friendInfo });

/** The groups as last loaded, kept by the window across visits of the page: shown at once when it
 * opens again, until its load brings them anew. */
export const keptGroups = keptList<FriendGroup[]>([]);
const searchUsers = (userInfo: string) => UserApi.search({ userInfo });

export function useFriendPage() {
  const toast = useToast();
  const dispatch = useAppDispatch();
  const history = useHistory();

  const [groups, setGroups] = useKept(keptGroups);
  const [groupOptions, setGroupOptions] = useState<GroupOption[]>([]);
  const [selectedId, setSelectedId] = useState<Id | null>(null);
  const [details, setDetails] = useState<FriendDetails | null>(null);
  // Bumped when a group change fails, so that the picker shows the record's group again.
  const [pickerKey, setPickerKey] = useState(0);

  // What the user asked for did not happen: the toast says so, and why.
  const failedTo = (what: string) => (why: string) => toast(failedText(what, why), true);

  const selected = useRef<Id | null>(null);
  const optionsSeq = useRef(0);

  // A failed load keeps the groups shown and says so (listFailed).
  const { reload, loadOnOpen, failed: listFailed } = useListLoad(FriendApi.list, (reply) => {
    if (reply?.code !== 0) return false;
    setGroups(arrayOf<FriendGroup>(reply.data));
    return true;
  });

  const reloadGroupOptions = useCallback(() => {
    const seq = ++optionsSeq.current;
    void whenOk(GroupApi.list, (data) => {
      if (seq === optionsSeq.current) setGroupOptions(arrayOf<GroupOption>(data));
    });
  }, []);

  // Until the reply the card shown stays; a reply for a friend no longer selected is dropped.
  const loadDetails = useCallback((friendId: Id) => {
    void whenOk(
      () => FriendApi.details(friendId),
      (data) => {
        if (selected.current === friendId && data && typeof data === 'object') setDetails(data);
      },
    );
  }, []);

  const select = useCallback(
    (friendId: Id) => {
      if (friendId === selected.current) return;
      selected.current = friendId;
      setSelectedId(friendId);
      loadDetails(friendId);
    },
    [loadDetails],
  );

  /** Sets fields of the shown record, if it is still this friend's. */
  const patch = (friendId: Id, fields: Partial<FriendDetails>) =>
    setDetails((d) => (d && d.friendId === friendId ? { ...d, ...fields } : d));

  // ---- groups --------------------------------------------------------------------------------
  // The picker of the details card offers the groups as they now are.
  // A renamed or deleted group changes the group of the friend shown too (the server moves the
  // friends of a deleted group to the default one).
  const afterGroupChange = () => {
    reload();
    reloadGroupOptions();
    if (selected.current !== null) loadDetails(selected.current);
  };

  const createGroup = (groupName: string) =>
    whenOk(() => GroupApi.create({ groupName }), afterGroupChange, failedTo('创建分组失败'));

  const renameGroup = (groupId: Id, groupName: string) =>
    whenOk(() => GroupApi.update({ groupId, groupName }), afterGroupChange, failedTo('修改分组失败'));

  const deleteGroup = (groupId: Id) =>
    whenOk(
      () => GroupApi.delete({ groupId }),
      () => {
        toast('删除分组成功~');
        afterGroupChange();
      },
      failedTo('删除分组失败'),
    );

  // ---- the details card: every action names the card's own friend -----------------------------
  const setCare = (friendId: Id, on: boolean) =>
    whenOk(
      () => (on ? FriendApi.careFor({ friendId }) : FriendApi.unCareFor({ friendId })),
      () => {
        reload();
        patch(friendId, { isConcern: on });
      },
      failedTo('设置失败'),
    );

  const deleteFriend = (friendId: Id) =>
    whenOk(
      () => FriendApi.delete({ friendId }),
      () => {
        toast('好友删除成功~');
        reload();
        if (selected.current === friendId) {
          selected.current = null;
          setSelectedId(null);
        }
        setDetails((d) => (d && d.friendId === friendId ? null : d));
      },
      failedTo('删除好友失败'),
    );

  const setRemark = (friendId: Id, remark: string) =>
    whenOk(
      () => FriendApi.setRemark({ friendId, remark }),
      () => {
        reload();
        patch(friendId, { remark });
        // The conversation's card shows the remark too.
        chatCards.refresh(friendId);
      },
      failedTo('备注修改失败'),
    );

  const setGroup = async (friendId: Id, option: GroupOption) => {
    const saved = await whenOk(
      () => FriendApi.setGroup({ friendId, groupId: option.value }),
      () => {
        reload();
        patch(friendId, { groupName: option.label });
      },
      failedTo('分组修改失败'),
    );
    if (!saved) setPickerKey((k) => k + 1);
    return saved;
  };

  const startChat = (friendId: Id) =>
    whenOk(
      () => ChatListApi.create({ userId: friendId }),
      (chat) => {
        // A conversation made now, or shown again, has its card in the list the chat page shows.
        chatCards.begun(chat);
        dispatch(setCurrentChatId(friendId, chat));
        dispatch(setCurrentOption('chat'));
        history.push('/home/chat');
      },
      failedTo('无法发起会话'),
    );

  // The call window sends the invitation: a refusal ends it there.
  const videoChat = (friendId: Id) => detach(() => openVideoChat(friendId, true, false));

  const openTalks = (friendId: Id) => {
    history.push('/home/talk/all', { targetId: friendId });
    dispatch(setCurrentOption('talk'));
  };

  // ---- searches and requests -----------------------------------------------------------------
  const friendSearch = useLatestSearch<FriendItem>(searchFriends);
  const userSearch = useLatestSearch<UserSearchItem>(searchUsers);

  // A request the server took shows only in the friend notifications; one it did not take is
  // told here, and the caller keeps the text for another try.
  const sendFriendRequest = (userId: Id, content: string) =>
    whenOk(() => NotifyApi.friendApply({ userId, content }), () => {}, failedTo('好友申请发送失败'));

  return {
    groups,
    listFailed,
    groupOptions,
    selectedId,
    details,
    pickerKey,
    reload,
    loadOnOpen,
    reloadGroupOptions,
    select,
    createGroup,
    renameGroup,
    deleteGroup,
    setCare,
    deleteFriend,
    setRemark,
    setGroup,
    startChat,
    videoChat,
    openTalks,
    friendSearch,
    userSearch,
    sendFriendRequest,
  };
}

export type FriendPage = ReturnType<typeof useFriendPage>;

import { useEffect, useRef, useState } from 'react';
import { CustomButton, CustomDragDiv, keptList, LoadFailed, useKept, WindowedRows, useListLoad, useToast } from '../../components';
import { FriendApi, NotifyApi } from '../../core/api';
import { failureText } from '../../core/http';
import { idText, type FriendNotification } from '../../core/records';
import { formatTime } from '../../core/time';
import { detach, get_user_info, type UnlistenFn } from '../../host';
import { EmptyNotify, text } from './common';
import { listenEvent } from '../../core/events';

const OWN_PHRASE: Record<string, string> = {
  wait: '正在验证你的请求',
  reject: '对方已拒绝你的请求',
  agree: '对方已同意你的请求',
};
const OWN_WORD: Record<string, string> = { wait: '等待验证', reject: '已拒绝', agree: '已同意' };
const INCOMING_WORD: Record<string, string> = { reject: '已拒绝', agree: '已同意' };

/** A request's height with the gap above it (its margin below is dropped in the windowed list). */
const REQUEST_ROW = 90;
const requestKey = (item: FriendNotification) => idText(item.id);

/** The own id and the requests as last loaded, kept by the window across visits of the page: shown
 * at once when it opens again, until its load brings them anew. */
export const keptOwnId = keptList('');
export const keptRequests = keptList<FriendNotification[]>([]);

/** The friend requests the user sent or received, newest first as the server orders them. */
export function FriendNotify() {
  const toast = useToast();
  const [ownId, setOwnId] = useKept(keptOwnId);
  const [list, setList] = useKept(keptRequests);
  const alive = useRef(true);
  // The scrolling list: only the requests in its view are drawn.
  const [content, setContent] = useState<HTMLDivElement | null>(null);

  // A failed load says so, and loads again when the push connection is back.
  const { reload, loadOnOpen, failed } = useListLoad(NotifyApi.friendList, (reply) => {
    if (reply?.code !== 0 || !Array.isArray(reply.data)) return false;
    setList(reply.data as FriendNotification[]);
    return true;
  });

  useEffect(() => {
    alive.current = true;
    let unlisten: UnlistenFn | null = null;
    detach(() =>
      listenEvent('on-receive-notify', reload).then((u) => (alive.current ? (unlisten = u) : u())),
    );
    // Sent and received requests look different: the list loads once the own id is known.
    detach(() =>
      get_user_info().then((info) => {
        if (!alive.current) return;
        setOwnId(idText(info?.user_id));
        loadOnOpen(keptRequests.value.length > 0);
      }),
    );
    return () => {
      alive.current = false;
      unlisten?.();
    };
  }, [reload, loadOnOpen]);

  const agree = (item: FriendNotification) =>
    detach(() =>
      FriendApi.agree({ notifyId: item.id }).then(
        () => {
          if (alive.current) reload();
        },
        // The request never got an answer: the button stays for another try.
        (e) => {
          if (alive.current) toast('同意失败：' + failureText(e), true);
        },
      ),
    );

  return (
    <div className="friend-notify">
      <CustomDragDiv className="friend-notify-title">好友通知</CustomDragDiv>
      <div className="friend-notify-content" ref={setContent}>
        {failed && <LoadFailed onReload={reload} />}
        {list.length === 0 ? (
          !failed && <EmptyNotify />
        ) : (
          <WindowedRows className="friend-notify-rows" items={list} scroller={content} estimate={REQUEST_ROW} itemKey={requestKey}>
          {(item) => {
            const own = ownId !== '' && idText(item.fromId) === ownId;
            const status = text(item.status);
            return (
              <div className="friend-notify-item" data-status={status}>
                <div className="friend-notify-item-left">
                  <img
                    className="friend-notify-item-portrait"
                    src={text(own ? item.toPortrait : item.fromPortrait)}
                    alt=""
                    loading="lazy"
                    draggable={false}
                  />
                  <div className="friend-notify-item-info">
                    <div className="friend-notify-item-line">
                      <span className="friend-notify-item-name">{text(own ? item.toName : item.fromName)}</span>
                      <span className="friend-notify-item-phrase">{own ? OWN_PHRASE[status] ?? '' : '请求加你为好友'}</span>
                      <span className="friend-notify-item-time">{item.createTime ? formatTime(item.createTime) : ''}</span>
                    </div>
                    <div className="friend-notify-item-message">{text(item.content)}</div>
                  </div>
                </div>
                <div className="friend-notify-item-right">
                  {own ? (
                    OWN_WORD[status] ?? ''
                  ) : status === 'wait' ? (
                    // The server offers no way to refuse a request: accepting is the only answer.
                    <CustomButton width={36} style={{ fontSize: 12 }} onClick={() => agree(item)}>
                      同意
                    </CustomButton>
                  ) : (
                    INCOMING_WORD[status] ?? ''
                  )}
                </div>
              </div>
            );
          }}
          </WindowedRows>
        )}
      </div>
    </div>
  );
}

import { useEffect, useState } from 'react';
import { ChatTime, CustomDragDiv, LoadFailed, useListLoad } from '../../components';
import { NotifyApi } from '../../core/api';
import type { SystemNotification } from '../../core/records';
import { formatTime } from '../../core/time';
import { EmptyNotify, idText } from './common';

/** A notice's picture and text, or null when its content is not the JSON object it should be. */
export function parseNotice(content: unknown): { img: string; text: string } | null {
  if (typeof content !== 'string') return null;
  let value: unknown;
  try {
    value = JSON.parse(content);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const { img, text } = value as Record<string, unknown>;
  if (typeof text !== 'string' && typeof img !== 'string') return null;
  return { img: typeof img === 'string' ? img : '', text: typeof text === 'string' ? text : '' };
}

/** The server's notices, loaded when the page opens (and again after a failure). */
export function SystemNotify() {
  const [list, setList] = useState<SystemNotification[]>([]);
  // A failed load says so, and loads again when the push connection is back.
  const { reload, failed } = useListLoad(NotifyApi.systemList, (reply) => {
    if (reply?.code !== 0 || !Array.isArray(reply.data)) return false;
    setList(reply.data as SystemNotification[]);
    return true;
  });
  useEffect(reload, [reload]);

  return (
    <div className="system-notify">
      <CustomDragDiv className="system-notify-title">系统通知</CustomDragDiv>
      <div className={`system-notify-content${list.length === 0 ? ' empty' : ''}`}>
        {failed && <LoadFailed onReload={reload} />}
        {list.length === 0 ? (
          !failed && <EmptyNotify />
        ) : (
          list.map((item, i) => {
              const notice = parseNotice(item.content);
              return (
                <div className="system-notify-entry" key={idText(item.id) || i}>
                  <ChatTime value={item.createTime ? formatTime(item.createTime) : ''} />
                  <div className="system-notify-item">
                    {notice ? (
                      <>
                        {notice.img && <img className="system-notify-item-img" src={notice.img} alt="加载失败" draggable={false} />}
                        <div className="system-notify-item-text">{notice.text}</div>
                      </>
                    ) : (
                      <div className="system-notify-item-text unreadable">无法显示此通知</div>
                    )}
                  </div>
                </div>
              );
            })
        )}
      </div>
    </div>
  );
}

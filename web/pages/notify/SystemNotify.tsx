import { useEffect, useMemo, useState } from 'react';
import { ChatTime, CustomDragDiv, keptList, LoadFailed, useKept, useListLoad, WindowedRows } from '../../components';
import { NotifyApi } from '../../core/api';
import { idText, type SystemNotification } from '../../core/records';
import { formatTime } from '../../core/time';
import { EmptyNotify } from './common';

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

/** A notice's width with its margins (the style sheet's `.system-notify-entry`, `.system-notify-item`). */
const ENTRY_WIDTH = 440;
/** A row of notices before it is drawn: the time above a notice of 280 and the gap below it. */
const ROW_HEIGHT = 330;

/** How many notices stand side by side in `content`: as many as its width holds, at least one. */
function useColumns(content: HTMLElement | null): number {
  const [columns, setColumns] = useState(1);
  useEffect(() => {
    if (!content) return;
    const measure = () => {
      const style = getComputedStyle(content);
      const width = content.clientWidth - (parseFloat(style.paddingLeft) || 0) - (parseFloat(style.paddingRight) || 0);
      setColumns(Math.max(1, Math.floor(width / ENTRY_WIDTH)));
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(content);
    return () => observer.disconnect();
  }, [content]);
  return columns;
}

interface NoticeRow {
  key: string;
  notices: SystemNotification[];
}
const rowKey = (row: NoticeRow) => row.key;

function Notice({ item }: { item: SystemNotification }) {
  const notice = parseNotice(item.content);
  return (
    <div className="system-notify-entry">
      <ChatTime value={item.createTime ? formatTime(item.createTime) : ''} />
      <div className="system-notify-item">
        {notice ? (
          <>
            {notice.img && <img className="system-notify-item-img" src={notice.img} alt="加载失败" loading="lazy" draggable={false} />}
            <div className="system-notify-item-text">{notice.text}</div>
          </>
        ) : (
          <div className="system-notify-item-text unreadable">无法显示此通知</div>
        )}
      </div>
    </div>
  );
}

/** The notices as last loaded, kept by the window across visits of the page: shown at once when
 * it opens again, until its load brings them anew. */
export const keptNotices = keptList<SystemNotification[]>([]);

/** The server's notices, loaded when the page opens (and again after a failure). Side by side as
 * the width holds them; only the rows in view are drawn. */
export function SystemNotify() {
  const [list, setList] = useKept(keptNotices);
  // A failed load says so, and loads again when the push connection is back.
  const { reload, loadOnOpen, failed } = useListLoad(NotifyApi.systemList, (reply) => {
    if (reply?.code !== 0 || !Array.isArray(reply.data)) return false;
    setList(reply.data as SystemNotification[]);
    return true;
  });
  useEffect(() => loadOnOpen(keptNotices.value.length > 0), [loadOnOpen]);
  const [content, setContent] = useState<HTMLDivElement | null>(null);
  const columns = useColumns(content);
  const rows = useMemo(() => {
    const out: NoticeRow[] = [];
    for (let i = 0; i < list.length; i += columns) {
      const notices = list.slice(i, i + columns);
      out.push({ key: `${columns}:${idText(notices[0].id) || i}`, notices });
    }
    return out;
  }, [list, columns]);

  return (
    <div className="system-notify">
      <CustomDragDiv className="system-notify-title">系统通知</CustomDragDiv>
      <div className={`system-notify-content${list.length === 0 ? ' empty' : ''}`} ref={setContent}>
        {failed && <LoadFailed onReload={reload} />}
        {list.length === 0 ? (
          !failed && <EmptyNotify />
        ) : (
          <WindowedRows className="system-notify-rows" items={rows} scroller={content} estimate={ROW_HEIGHT} itemKey={rowKey}>
            {(row) => (
              <div className="system-notify-row">
                {row.notices.map((item, i) => (
                  <Notice key={idText(item.id) || i} item={item} />
                ))}
              </div>
            )}
          </WindowedRows>
        )}
      </div>
    </div>
  );
}

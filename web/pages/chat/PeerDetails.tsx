// The peer's details, opened from the portrait in the conversation pane's title bar.
import { useRef, useState, type MouseEvent as ReactMouseEvent, type MutableRefObject } from 'react';
import { Icon, RightClickContent, type PointRecord } from '../../components';
import { FriendApi } from '../../core/api';
import { isRecord, type FriendDetails } from '../../core/records';
import { fileNameOfAddress, formatDate } from '../../core/time';
import { openImageViewer } from '../../core/windows';
import { detach } from '../../host';

export interface PeerDetailsState {
  /** Where the pop-over stands, once opened. */
  at: PointRecord | null;
  details: FriendDetails | null;
  /** Opens the pop-over at the pointer and asks for the details of the peer shown. */
  open(e: ReactMouseEvent): void;
  /** The conversation changed: what was asked for the one before is dropped. */
  reset(): void;
}

/** The details of `peer`, as last asked for: a reply for an earlier opening or another peer is
 * dropped. */
export function usePeerDetails(peer: MutableRefObject<string>): PeerDetailsState {
  const [at, setAt] = useState<PointRecord | null>(null);
  const [details, setDetails] = useState<FriendDetails | null>(null);
  const asked = useRef(0);

  const open = (e: ReactMouseEvent) => {
    setDetails(null);
    setAt({ x: e.clientX, y: e.clientY });
    const mine = ++asked.current;
    const forPeer = peer.current;
    detach(async () => {
      const reply = await FriendApi.details(forPeer);
      // A reply for an earlier opening or another conversation is dropped.
      if (mine !== asked.current || forPeer !== peer.current) return;
      if (reply?.code === 0 && isRecord(reply.data)) setDetails(reply.data as unknown as FriendDetails);
    });
  };

  const reset = () => {
    setDetails(null);
    asked.current++;
  };

  return { at, details, open, reset };
}

/** The pop-over with the peer's details; the server's texts are shown as text. */
export function PeerDetails({ at, details }: { at: PointRecord | null; details: FriendDetails | null }) {
  const portrait = details?.portrait ?? '';
  return (
    <RightClickContent position={at}>
      <div className="user-details">
        <div className="user-details-title">
          <div className="user-details-proof">
            <img src="/id.png" alt="" width={30} height={30} draggable={false} />
            <span>托维用户证明</span>
          </div>
          <div className="user-details-account">
            {details && (details.sex === '女' ? <Icon name="nv" style={{ color: '#FFA0CF' }} /> : <Icon name="nan" style={{ color: '#4C9BFF' }} />)}
            <span>{details?.account ?? ''}</span>
          </div>
        </div>
        <div className="user-details-content">
          <img
            className="user-details-portrait"
            src={portrait || undefined}
            alt=""
            role="button"
            tabIndex={0}
            aria-label="查看头像"
            onClick={() => portrait && detach(() => openImageViewer(fileNameOfAddress(portrait), portrait))}
          />
          <div className="user-details-items">
            {[
              ['姓名 / Name', details?.name ?? ''],
              ['备注 / Remark', details?.remark ?? ''],
              ['生日 / Birthday', details?.birthday ? formatDate(details.birthday) : ''],
              ['签名 / Signature', details?.signature ?? ''],
            ].map(([l, v], i) => (
              <div className="item" key={l}>
                <div className="item-label">{l}</div>
                <div className={i === 3 ? 'item-value two-line' : 'item-value'}>{v}</div>
              </div>
            ))}
          </div>
        </div>
      </div>
    </RightClickContent>
  );
}

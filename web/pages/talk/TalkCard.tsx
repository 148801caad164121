import { CustomImg } from '../../components';
import type { TalkItem } from '../../core/records';
import { formatTime } from '../../core/time';
import { shownName } from './routeState';

/** The author row and the content box, the same on the list's cards and on the details page. */
export function TalkHead({ talk }: { talk: TalkItem }) {
  const pictures = Array.isArray(talk.content?.img) ? talk.content.img : [];
  return (
    <>
      <div className="talk-title">
        <img className="talk-title-portrait" src={talk.portrait || undefined} alt="" draggable={false} />
        <div className="talk-title-info">
          <div className="talk-title-info-name">{shownName(talk)}</div>
          <div className="talk-title-info-time">{formatTime(talk.time)}</div>
        </div>
      </div>
      <div className="talk-content">
        <div className="talk-content-text">{talk.content?.text ?? ''}</div>
        {pictures.length > 0 && (
          <div className="talk-content-img">
            {pictures.map((name, i) => (
              <CustomImg key={i + ':' + name} fileName={name} targetId={String(talk.userId)} />
            ))}
          </div>
        )}
      </div>
    </>
  );
}

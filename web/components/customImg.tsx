import { memo, useEffect, useState } from 'react';
import { UserApi } from '../core/api';
import { fromServer, probePicture, TOO_LARGE_PICTURE_TEXT, type PictureVerdict } from '../core/media';
import { openImageViewer } from '../core/windows';

export interface CustomImgProps {
  /** The picture's file name as the server knows it. */
  fileName: string;
  /** The id of the user who published it. */
  targetId: string;
}

/**
 * Whether the picture at `url` may be shown, read from its header before anything decodes it:
 * null while that is being read (or for no address). With `serverOnly`, an address outside the
 * server's origin is 'failed' without a request.
 */
export function usePictureVerdict(url: string, { serverOnly = false } = {}): PictureVerdict | 'failed' | null {
  const [verdict, setVerdict] = useState<PictureVerdict | 'failed' | null>(null);
  useEffect(() => {
    setVerdict(null);
    if (url === '') return;
    if (serverOnly && !fromServer(url)) return setVerdict('failed');
    const abort = new AbortController();
    void probePicture(url, abort.signal).then((v) => abort.signal.aborted || setVerdict(v));
    return () => abort.abort();
  }, [url, serverOnly]);
  return verdict;
}

/** A picture fetched from the server by file name; a click opens it in the image viewer. Only an
 * address under the server's origin is loaded, and only a picture whose header gives a size
 * within bounds is decoded. */
export const CustomImg = memo(function CustomImg({ fileName, targetId }: CustomImgProps) {
  const [url, setUrl] = useState('');
  // The spinner shows only until the first picture has loaded.
  const [loaded, setLoaded] = useState(false);
  const verdict = usePictureVerdict(url, { serverOnly: true });

  useEffect(() => {
    // A reply for an address this widget no longer shows is dropped: replies can arrive out of
    // order, and a late one must not put the previous picture back.
    let current = true;
    setUrl('');
    Promise.resolve()
      .then(() => UserApi.getImg({ fileName, targetId }))
      .then((reply) => {
        // The address is taken whatever the reply's code; a reply without one leaves the box empty.
        const address = reply?.data;
        if (current && typeof address === 'string' && address !== '') setUrl(address);
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [fileName, targetId]);


  const view = () => void openImageViewer(fileName, url).catch(() => {});
  const note = verdict === 'too-large' ? TOO_LARGE_PICTURE_TEXT : verdict === 'failed' || verdict === 'broken' ? '加载失败' : '';

  return (
    <div className="custom-img" onClick={(e) => e.stopPropagation()}>
      {url !== '' && note === '' && !loaded && (
        <div className="loading-spinner">
          <div className="spinner" />
        </div>
      )}
      {note !== '' && (
        <div
          className="custom-img-note picture-note"
          {...(verdict === 'too-large' ? { role: 'button', tabIndex: 0, onClick: view } : {})}
        >
          {note}
        </div>
      )}
      {verdict === 'show' && (
        <img
          className="img"
          src={url}
          alt=""
          draggable={false}
          style={loaded ? undefined : { display: 'none' }}
          onLoad={() => setLoaded(true)}
          role="button"
          tabIndex={0}
          aria-label="查看图片"
          onClick={view}
        />
      )}
    </div>
  );
});

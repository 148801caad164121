import { memo, useEffect, useState } from 'react';
import { UserApi } from '../core/api';
import { openImageViewer } from '../core/windows';

export interface CustomImgProps {
  /** The picture's file name as the server knows it. */
  fileName: string;
  /** The id of the user who published it. */
  targetId: string;
}

/** A picture fetched from the server by file name; a click opens it in the image viewer. */
export const CustomImg = memo(function CustomImg({ fileName, targetId }: CustomImgProps) {
  const [url, setUrl] = useState('');
  // The spinner shows only until the first picture has loaded.
  const [loaded, setLoaded] = useState(false);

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

  return (
    <div className="custom-img" onClick={(e) => e.stopPropagation()}>
      {url !== '' && !loaded && (
        <div className="loading-spinner">
          <div className="spinner" />
        </div>
      )}
      {url !== '' && (
        <img
          className="img"
          src={url}
          alt=""
          draggable={false}
          style={loaded ? undefined : { display: 'none' }}
          onLoad={() => setLoaded(true)}
          onClick={() => void openImageViewer(fileName, url).catch(() => {})}
        />
      )}
    </div>
  );
});

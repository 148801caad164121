import { useCallback, useEffect, useRef, useState } from 'react';
import Viewer from 'react-viewer';
import { CustomDragDiv, WindowOperation, usePictureVerdict, useToast } from '../../components';
import { detach, host_window_close, host_window_get_current } from '../../host';
import { getUserStorage } from '../../core/storage';
import { TOO_LARGE_PICTURE_TEXT } from '../../core/media';
import type { ImageViewerParams } from '../../core/windows';
import { readParams, savePicture } from './save';
import './imageviewer.css';


/** The picture viewer window: zoom, rotate, flip, and save to a file. It shows the picture of
 * the latest hand-over, also when it is brought forward for another picture while open. */
export default function ImageViewer() {
  const toast = useToast();
  const [params, setParams] = useState<ImageViewerParams>({ fileName: '', url: '' });
  const paramsRef = useRef(params);
  paramsRef.current = params;
  const closing = useRef(false);
  // The picture's size is read from its header before the viewer may decode it.
  const verdict = usePictureVerdict(params.url);
  // Once: Escape reaches both the page and the viewer.
  const closeWindow = useCallback(() => {
    if (closing.current) return;
    closing.current = true;
    detach(() => host_window_close(host_window_get_current()));
  }, []);

  useEffect(() => {
    let live = true;
    const read = () => {
      getUserStorage('image-viewer-url')
        .then((stored) => {
          if (!live) return;
          const next = readParams(stored);
          setParams((cur) => (cur.url === next.url && cur.fileName === next.fileName ? cur : next));
        })
        .catch((e) => console.error('no picture handed over:', e));
    };
    read();
    // Escape closes the window in every state, also while there is no picture to show (the
    // viewer, which handles it otherwise, is not there then).
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') closeWindow();
    };
    document.addEventListener('keydown', onKey);
    // The opener writes the hand-over (seen here as a storage change), then shows and focuses
    // this window.
    window.addEventListener('storage', read);
    window.addEventListener('focus', read);
    return () => {
      live = false;
      window.removeEventListener('storage', read);
      window.removeEventListener('focus', read);
      document.removeEventListener('keydown', onKey);
    };
  }, [closeWindow]);

  const save = useCallback(() => {
    savePicture(paramsRef.current)
      .then((outcome) => {
        if (outcome === 'fetch-failed') toast('图片获取失败', true);
        else if (outcome === 'write-failed') toast('图片保存失败', true);
      })
      .catch((e) => {
        console.error(e);
        toast('图片保存失败', true);
      });
  }, [toast]);

  return (
    <div className="image-viewer-container">
      <div className="image-viewer">
        <CustomDragDiv className="top-bar">
          <WindowOperation hide={false} isMaximize={false} height={40} />
        </CustomDragDiv>
        {params.url !== '' && verdict === 'too-large' && (
          <div className="image-viewer-too-large">
            <span>{TOO_LARGE_PICTURE_TEXT}</span>
            <button type="button" className="image-viewer-save" onClick={save}>
              保存图片
            </button>
          </div>
        )}
        {params.url !== '' && verdict === 'show' && (
          <Viewer
            // A new picture starts unzoomed and unturned.
            key={params.url}
            className="image-viewer-viewer"
            visible
            images={[{ src: params.url, alt: '' }]}
            noClose
            noNavbar
            showTotal={false}
            noImgDetails
            onClose={closeWindow}
            customToolbar={(toolbar) => [
              ...toolbar,
              {
                key: 'download-img',
                render: <i className="react-viewer-icon react-viewer-icon-download" />,
                onClick: save,
              },
            ]}
          />
        )}
      </div>
    </div>
  );
}

import { useEffect, useRef, useState } from 'react';
import { CustomBox, CustomDragDiv, Icon, WindowOperation, useToast } from '../../components';
import type { VideoSignal } from '../../core/records';
import { getUserStorage } from '../../core/storage';
import { formatDuration } from '../../core/time';
import { detach, host_window_close, host_window_get_current, type UnlistenFn } from '../../host';
import { CallSession, TEXT, cssString, readCallParams, readIceServers, type CallView } from './call';
import './videochat.css';
import { listenEvent } from '../../core/events';

const closeWindow = () => detach(() => host_window_close(host_window_get_current()));

function Video({ stream, muted, className, hidden, onClick }: { stream: MediaStream | null; muted: boolean; className: string; hidden: boolean; onClick: () => void }) {
  const ref = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    if (ref.current && ref.current.srcObject !== stream) ref.current.srcObject = stream;
  }, [stream]);
  return <video ref={ref} className={className} autoPlay playsInline muted={muted} style={hidden ? { display: 'none' } : undefined} onClick={onClick} />;
}

/** The call window: one call, with the peer handed over when the window opened. */
export default function VideoChat() {
  const toast = useToast();
  const toastRef = useRef(toast);
  toastRef.current = toast;
  const [call, setCall] = useState<CallSession | null>(null);
  const [view, setView] = useState<CallView | null>(null);
  // Opened without a call handed over: nothing here can act, and the window says so.
  const [noCall, setNoCall] = useState(false);

  useEffect(() => {
    let live = true;
    let session: CallSession | null = null;
    let unlisten: UnlistenFn | null = null;
    // Signals that arrive while the hand-over is read are applied once the call exists.
    const early: (VideoSignal | null)[] = [];
    listenEvent('on-receive-video', (e) => {
      if (session) session.onSignal(e.payload);
      else early.push(e.payload);
    })
      .then((u) => (live ? (unlisten = u) : u()))
      .catch((e) => console.error('signals unavailable', e));

    Promise.all([getUserStorage('video-chat'), getUserStorage('user-local-sets').catch(() => undefined)])
      .then(([stored, localSets]) => {
        if (!live) return;
        const params = readCallParams(stored);
        // Without a call the window says so; its close button closes it.
        if (!params) {
          console.error('no call handed over');
          setNoCall(true);
          return;
        }
        session = new CallSession(params, {
          toast: (...args) => toastRef.current(...args),
          closeWindow,
          onChange: (v) => live && setView(v),
        });
        setCall(session);
        setView(session.view);
        session.start(readIceServers(localSets));
        early.splice(0).forEach((s) => session!.onSignal(s));
      })
      .catch((e) => console.error('no call handed over', e));
    return () => {
      live = false;
      unlisten?.();
      session?.dispose();
    };
  }, []);

  const audioOnly = call?.audioOnly ?? false;
  const connected = view?.connected ?? false;
  const peer = view?.peer;
  const portrait = peer?.portrait ?? '';
  const status = noCall
    ? TEXT.noCall
    : connected
      ? TEXT.inCall
      : call?.isSender
        ? TEXT.waiting
        : view?.accepted
          ? TEXT.connecting
          : TEXT.incoming;
  const localBig = view?.localBig ?? false;

  return (
    <CustomBox className="video-chat">
      <div className="video-container">
        <WindowOperation hide={false} isMaximize={false} height={40} onClose={() => (call ? detach(() => call.hangUp()) : closeWindow())} />
        <div className="video">
          <CustomDragDiv className="info-bar">{peer ? peer.remark || peer.name : ''}</CustomDragDiv>
          <Video
            stream={view?.localStream ?? null}
            muted
            className={`local-video ${localBig ? 'max-window' : 'min-window'}`}
            hidden={audioOnly}
            onClick={() => call?.clickVideo(true)}
          />
          <Video
            stream={view?.remoteStream ?? null}
            muted={false}
            className={`remote-video ${localBig ? 'min-window' : 'max-window'}`}
            hidden={audioOnly || !connected}
            onClick={() => call?.clickVideo(false)}
          />
          {(!connected || audioOnly) && (
            <div className="video-cover" style={portrait ? { backgroundImage: `url(${cssString(portrait)})` } : undefined}>
              <div className="video-cover-content">
                {portrait && <img className="video-cover-portrait" src={portrait} alt="" draggable={false} />}
                {/* The running dots belong to a call under way. */}
                <div className={noCall ? 'dots ended' : 'dots'}>{status}</div>
              </div>
            </div>
          )}
          {!noCall && (
            <CustomDragDiv className="operate-bar">
              <div className="call-time">{formatDuration(view?.seconds ?? 0)}</div>
              <div className="operate-row">
                <div className="operate" role="button" tabIndex={0} title={view?.micOn === false ? '打开麦克风' : '关闭麦克风'} data-op="mic" onClick={() => call?.toggleMic()}>
                  <Icon name={view?.micOn === false ? 'yuyin-ban' : 'yuyin'} size={20} className="icon" />
                </div>
                <div className="operate hangup" role="button" tabIndex={0} title="挂断" data-op="hangup" onClick={() => call && detach(() => call.hangUp())}>
                  <Icon name="guaduan" size={28} className="icon" />
                </div>
                {call && !call.isSender && !view?.accepted && !connected && (
                  <div className="operate accept" role="button" tabIndex={0} title="接听" data-op="accept" onClick={() => detach(() => call.accept())}>
                    <Icon name="shipin2" size={28} className="icon" />
                  </div>
                )}
                {!audioOnly && (
                  <div className="operate" role="button" tabIndex={0} title={view?.cameraOn === false ? '打开摄像头' : '关闭摄像头'} data-op="camera" onClick={() => call?.toggleCamera()}>
                    <Icon name={view?.cameraOn === false ? 'shipin-ban' : 'shipin'} size={24} className="icon" />
                  </div>
                )}
              </div>
            </CustomDragDiv>
          )}
        </div>
      </div>
    </CustomBox>
  );
}

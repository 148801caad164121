// Records a voice message of at most 60 seconds. The recording keeps the web view's own recorder
// format; its Blob is typed "audio/wav", which the receiving side expects.
import { useEffect, useRef, useState } from 'react';
import { CustomButton, Icon } from '../../../components/buttons';
import { Modal } from '../../../components/overlays';
import { CustomAudio } from './CustomAudio';

export const MAX_VOICE_SECONDS = 60;
export const VOICE_BLOB_TYPE = 'audio/wav';
const CANVAS_WIDTH = 300;
const CANVAS_HEIGHT = 100;

export interface VoiceRecorderProps {
  /** Once per finished message: the recording and its whole seconds (0 to 60). */
  onComplete: (recording: Blob, seconds: number) => void;
}

/** What one capture holds; all of it is released when the capture ends. */
interface Capture {
  stream: MediaStream | null;
  recorder: MediaRecorder | null;
  context: AudioContext | null;
  analyser: AnalyserNode | null;
  chunks: Blob[];
  frame: number;
  released: boolean;
}

function release(c: Capture) {
  if (c.released) return;
  c.released = true;
  cancelAnimationFrame(c.frame);
  c.stream?.getTracks().forEach((t) => t.stop());
  void c.context?.close().catch(() => {});
}

/** One bar per frequency bin, left to right; bars past the right edge are not seen. */
export function drawBars(ctx: CanvasRenderingContext2D, data: Uint8Array, width: number, height: number) {
  ctx.clearRect(0, 0, width, height);
  const barWidth = (width / data.length) * 2.5;
  let x = 0;
  for (const v of data) {
    const h = v / 2;
    ctx.fillStyle = `rgb(${h + 76},155,255)`;
    ctx.fillRect(x, height - h / 2, barWidth, h);
    x += barWidth + 1;
  }
}

export function VoiceRecorder({ onComplete }: VoiceRecorderProps) {
  const [open, setOpen] = useState(false);
  const [recording, setRecording] = useState(false);
  const [seconds, setSeconds] = useState(0);
  const [playback, setPlayback] = useState<string | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);

  const openRef = useRef(false);
  const recordingRef = useRef(false);
  const secondsRef = useRef(0);
  const capture = useRef<Capture | null>(null);
  const result = useRef<Blob | null>(null);
  const playbackRef = useRef<string | null>(null);
  const completeRequested = useRef(false);
  const ticker = useRef<ReturnType<typeof setInterval> | null>(null);
  const completeFn = useRef(onComplete);
  completeFn.current = onComplete;

  const setRec = (v: boolean) => {
    recordingRef.current = v;
    setRecording(v);
  };
  const setSecs = (v: number) => {
    secondsRef.current = v;
    setSeconds(v);
  };
  const setPlaybackUrl = (url: string | null) => {
    if (playbackRef.current) URL.revokeObjectURL(playbackRef.current);
    playbackRef.current = url;
    setPlayback(url);
  };
  const stopTicker = () => {
    if (ticker.current !== null) clearInterval(ticker.current);
    ticker.current = null;
  };

  const close = () => {
    openRef.current = false;
    setOpen(false);
    setPlaybackUrl(null);
  };

  const handOver = () => {
    if (!result.current) return;
    completeFn.current(result.current, secondsRef.current);
    close();
  };

  /** Ends the running capture; its data is kept (the recorder completes it) unless dropped. */
  const endCapture = (dropData: boolean) => {
    const c = capture.current;
    if (!c) return;
    if (dropData) {
      capture.current = null;
      if (c.recorder) {
        c.recorder.ondataavailable = null;
        c.recorder.onstop = null;
      }
    }
    if (c.recorder && c.recorder.state !== 'inactive') c.recorder.stop();
    else {
      // No recorder (the microphone is still opening, or never opened): nothing will come.
      if (capture.current === c) capture.current = null;
      release(c);
    }
    if (dropData) release(c);
  };

  const stop = () => {
    stopTicker();
    setRec(false);
    endCapture(false);
  };

  const startCapture = () => {
    stopTicker();
    endCapture(true);
    result.current = null;
    setRec(true);
    setSecs(0);
    const c: Capture = { stream: null, recorder: null, context: null, analyser: null, chunks: [], frame: 0, released: false };
    capture.current = c;
    const devices = navigator.mediaDevices;
    if (!devices?.getUserMedia) return;
    devices
      .getUserMedia({ audio: true })
      .then((stream) => {
        // Stopped, cancelled or started anew while the microphone was opening: no hidden recording.
        if (capture.current !== c || !recordingRef.current || !openRef.current || c.released) {
          stream.getTracks().forEach((t) => t.stop());
          return;
        }
        c.stream = stream;
        const recorder = new MediaRecorder(stream);
        c.recorder = recorder;
        c.context = new AudioContext();
        c.analyser = c.context.createAnalyser();
        c.analyser.fftSize = 256;
        c.context.createMediaStreamSource(stream).connect(c.analyser);
        recorder.ondataavailable = (e) => {
          if (e.data && e.data.size > 0) c.chunks.push(e.data);
        };
        recorder.onstop = () => {
          if (capture.current === c) capture.current = null;
          stopTicker();
          release(c);
          const blob = new Blob(c.chunks, { type: VOICE_BLOB_TYPE });
          result.current = blob;
          if (openRef.current) setPlaybackUrl(URL.createObjectURL(blob));
          if (completeRequested.current && openRef.current) handOver();
        };
        recorder.start();
        const data = new Uint8Array(c.analyser.frequencyBinCount);
        const draw = () => {
          const ctx = canvas.current?.getContext('2d');
          if (ctx && c.analyser) {
            c.analyser.getByteFrequencyData(data);
            drawBars(ctx, data, CANVAS_WIDTH, CANVAS_HEIGHT);
          }
          c.frame = requestAnimationFrame(draw);
        };
        c.frame = requestAnimationFrame(draw);
        ticker.current = setInterval(() => {
          if (secondsRef.current >= MAX_VOICE_SECONDS - 1) {
            stop();
            setSecs(MAX_VOICE_SECONDS);
          } else setSecs(secondsRef.current + 1);
        }, 1000);
      })
      .catch(() => {
        // No microphone or no permission: the panel stays at 0 seconds.
        if (capture.current === c) capture.current = null;
      });
  };

  const openPanel = () => {
    result.current = null;
    completeRequested.current = false;
    openRef.current = true;
    setOpen(true);
    startCapture();
  };

  const cancel = () => {
    completeRequested.current = false;
    stop();
    close();
  };

  const finish = () => {
    completeRequested.current = true;
    if (result.current) handOver();
    else stop();
  };

  // Leaving the page ends any capture and releases the microphone.
  useEffect(
    () => () => {
      openRef.current = false;
      stopTicker();
      endCapture(true);
      if (playbackRef.current) URL.revokeObjectURL(playbackRef.current);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  return (
    <>
      <CustomButton width={10} label="语音消息" onClick={openPanel}>
        <Icon name="yuyin" size={14} />
      </CustomButton>
      <Modal isOpen={open} overlayColor="rgba(0,0,0,0.3)">
        <div className="voice-recorder">
          {recording && (
            <>
              <div className="voice-time">{'时长: ' + seconds + '秒'}</div>
              <canvas ref={canvas} width={CANVAS_WIDTH} height={CANVAS_HEIGHT} />
            </>
          )}
          {!recording && playback && <CustomAudio key={playback} audioUrl={playback} time={seconds} />}
          <div className="voice-operate">
            <div className="operate-item" role="button" tabIndex={0} title="开始录音" onClick={startCapture}>
              <Icon name="zhongxin" size={30} color="#939393" />
            </div>
            <div className="operate-item" role="button" tabIndex={0} title="停止录音" onClick={stop}>
              <Icon name="tingzhi" size={30} color="#939393" />
            </div>
            <div className="operate-item" role="button" tabIndex={0} title="取消" onClick={cancel}>
              <Icon name="quxiao" size={30} color="#ff4c4c" />
            </div>
            <div className="operate-item" role="button" tabIndex={0} title="发送" onClick={finish}>
              <Icon name="wancheng2" size={30} color="#4C9BFF" />
            </div>
          </div>
        </div>
      </Modal>
    </>
  );
}

import { memo, useEffect, useRef, useState, type CSSProperties } from 'react';
import { formatVoiceTime } from '../../../core/time';

export interface SoundIconProps {
  isStart: boolean;
  style?: CSSProperties;
  barStyle?: CSSProperties;
}

/** Five bars that rise and fall while `isStart`. */
export function SoundIcon({ isStart, style, barStyle }: SoundIconProps) {
  return (
    <div className={`sound-icon${isStart ? ' playing' : ''}`} style={style}>
      {[0, 1, 2, 3, 4].map((i) => (
        <span key={i} className="bar" style={barStyle} />
      ))}
    </div>
  );
}

export interface CustomAudioProps {
  audioUrl: string;
  /** Seconds, shown as the duration. */
  time: number;
  onLoadedMetadata?: () => void;
  /** The audio element could not load its address. */
  onError?: () => void;
  /** "" draws the blue player, "minor" the white one. */
  type?: '' | 'minor';
}

/** A small voice player: click to play from the start, click again to stop. */
export const CustomAudio = memo(function CustomAudio({ audioUrl, time, onLoadedMetadata, onError, type = '' }: CustomAudioProps) {
  const audio = useRef<HTMLAudioElement>(null);
  const [playing, setPlaying] = useState(false);
  // The duration is the one the player was made with.
  const [duration] = useState(time);

  useEffect(() => {
    const el = audio.current;
    return () => el?.pause();
  }, []);

  const toggle = () => {
    const el = audio.current;
    if (!el) return;
    el.pause();
    if (playing) {
      setPlaying(false);
      return;
    }
    setPlaying(true);
    el.currentTime = 0;
    // A recording that cannot play leaves the player ready again.
    void el.play()?.catch(() => setPlaying(false));
  };

  const dark = type === 'minor';
  return (
    <div className={`custom-audio${dark ? ' minor' : ''}`} onClick={toggle} role="button" tabIndex={0} title={playing ? '暂停' : '播放'}>
      <SoundIcon isStart={playing} barStyle={{ background: dark ? '#1f1f1f' : '#fff' }} />
      <span className="custom-audio-time">{formatVoiceTime(duration)}</span>
      <audio
        ref={audio}
        src={audioUrl}
        preload="metadata"
        style={{ display: 'none' }}
        onLoadedMetadata={() => onLoadedMetadata?.()}
        onError={() => onError?.()}
        onEnded={() => setPlaying(false)}
      />
    </div>
  );
});

import type { ReactNode } from 'react';
import { progressText } from './format';

export interface CircularProgressProps {
  /** Percent; the ring and its text show only above 0, and never go past 100. */
  progress: number;
  children?: ReactNode;
  size?: number;
  strokeWidth?: number;
  /** The transfer failed: the whole ring turns red and reads "失败". */
  failed?: boolean;
}

export function CircularProgress({ progress, children, size = 60, strokeWidth = 5, failed = false }: CircularProgressProps) {
  const value = Number.isFinite(progress) ? Math.min(Math.max(progress, 0), 100) : 0;
  const radius = (size - strokeWidth) / 2;
  const circumference = 2 * Math.PI * radius;
  const shown = value > 0 || failed;
  return (
    // Done: "100%" shows a moment, then ring and veil fade and leave the icon clear.
    <div className={`circular-progress${value >= 100 && !failed ? ' done' : ''}`} style={{ width: size, height: size }}>
      {children}
      {shown && (
        <>
          <svg className="circular-progress-ring" width={size} height={size}>
            <circle cx={size / 2} cy={size / 2} r={radius} fill="none" stroke="#e0e0e0" strokeWidth={strokeWidth} />
            <circle
              className="circular-progress-value"
              cx={size / 2}
              cy={size / 2}
              r={radius}
              fill="none"
              stroke={failed ? '#ff4c4c' : '#A0D9F6'}
              strokeWidth={strokeWidth}
              strokeDasharray={circumference}
              strokeDashoffset={failed ? 0 : circumference - (value / 100) * circumference}
            />
          </svg>
          <div className="circular-progress-veil" style={{ width: size - 2 * strokeWidth, height: size - 2 * strokeWidth }}>
            {failed ? '失败' : progressText(value)}
          </div>
        </>
      )}
    </div>
  );
}

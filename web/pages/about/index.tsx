// The about window (/about, window `about`): logo and word-mark over a moving background, where
// the program comes from, and the framework it is built on. No state; only the window buttons
// and dragging.
import { WindowOperation, CustomBox } from '../../components';
import './about.css';

export default function About() {
  return (
    <CustomBox className="about">
      <div className="about-operation">
        <WindowOperation hide={false} isMaximize={false} height={40} />
      </div>
      <div className="about-wave wave-1" />
      <div className="about-wave wave-2" />
      <div className="about-wave wave-3" />
      <div className="about-content">
        <img className="about-logo" src="/logo.png" alt="" draggable={false} data-drag-region="" />
        <img className="about-wordmark" src="/tovek.png" alt="tovek" draggable={false} data-drag-region="" />
        <div className="about-lines">
          <div>托维 tovek v{__APP_VERSION__} · 桌面即时通讯客户端</div>
          <div className="about-minor">作者：tovek 开发团队</div>
          <div className="about-minor">欢迎加入 tovek 讨论群，交流使用心得</div>
        </div>
        <div className="about-framework">
          基于 <img src="/qt.svg" alt="Qt" draggable={false} /> 框架
        </div>
      </div>
    </CustomBox>
  );
}

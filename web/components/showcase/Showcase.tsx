import { useEffect, useRef, useState, type ReactNode } from 'react';
import glyphs from '../../assets/icons/glyphs.json';
import {
  Accordion,
  ChatTime,
  ConfirmModal,
  CustomBox,
  CustomButton,
  CustomDragDiv,
  CustomEditableText,
  CustomInput,
  CustomLine,
  CustomOverlay,
  CustomSearchInput,
  CustomSelect,
  CustomTextarea,
  DropdownButton,
  Empty,
  Icon,
  IconButton,
  IconMinorButton,
  RightClickMenu,
  Switch,
  Tooltip,
  ToastProvider,
  useToast,
  WindowOperation,
} from '../index';

const GLYPHS = (glyphs as string[][]).map(([name]) => name);

function Section({ title, children, width = 250 }: { title: string; children: ReactNode; width?: number }) {
  return (
    <section style={{ width, padding: 8, border: '1px dashed #dde3ec', borderRadius: 6, margin: 4 }}>
      <div style={{ fontSize: 12, color: '#7f7f7f', marginBottom: 6 }}>{title}</div>
      {children}
    </section>
  );
}

/** Shows its tooltip at once, as if hovered. */
function HoveredTooltip({ children }: { children: ReactNode }) {
  const ref = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    ref.current?.parentElement?.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
  }, []);
  return <span ref={ref}>{children}</span>;
}

function Toasts() {
  const toast = useToast();
  useEffect(() => {
    toast('保存成功~');
    const t = setTimeout(() => toast('网络错误~', true), 400);
    return () => clearTimeout(t);
  }, [toast]);
  return null;
}

function Page() {
  const [name, setName] = useState('托维');
  const [bio, setBio] = useState('');
  const [search, setSearch] = useState('');
  const [text, setText] = useState('你好，这是一条消息');
  const [on, setOn] = useState([true, false]);
  // One focused pop-up at a time: ?menu opens the context menu instead of the overlay.
  const query = new URLSearchParams(window.location.search);
  const confirm = query.has('confirm');
  const [overlay, setOverlay] = useState(!query.has('menu'));
  const [menuAt] = useState(query.has('menu') ? { x: 1010, y: 700 } : null);

  return (
    <CustomBox className="showcase">
      <CustomDragDiv
        className="showcase-bar"
        style={{ position: 'absolute', top: 0, left: 0, right: 0, height: 44, lineHeight: '44px', paddingLeft: 14, fontWeight: 600 }}
      >
        UI 组件一览
      </CustomDragDiv>
      <WindowOperation hide={false} height={44} />
      <Toasts />
      <div style={{ display: 'flex', flexWrap: 'wrap', padding: '50px 10px 10px', fontSize: 14 }}>
        <Section title="CustomInput" width={290}>
          <CustomInput value={name} onChange={setName} pre="昵称" limit={30} />
          <div style={{ height: 6 }} />
          <CustomInput value={bio} onChange={setBio} pre="签名" placeholder="请输入签名" required requiredMsg="内容不能为空" />
          <CustomInput value="1990-05-01" type="date" pre="生日" />
        </Section>
        <Section title="CustomSearchInput / CustomTextarea" width={290}>
          <CustomSearchInput value={search} onChange={setSearch} style={{ margin: '0 0 8px' }} />
          <CustomTextarea value={text} onChange={setText} placeholder="请输入内容">
            <div style={{ display: 'flex', justifyContent: 'flex-end', padding: 4 }}>
              <CustomButton width={55}>发送</CustomButton>
            </div>
          </CustomTextarea>
        </Section>
        <Section title="CustomButton / IconButton / IconMinorButton" width={290}>
          <div style={{ display: 'flex', marginBottom: 8 }}>
            <CustomButton>确定</CustomButton>
            <CustomButton type="minor">取消</CustomButton>
            <CustomButton type="line">编辑</CustomButton>
            <CustomButton disabled>禁用</CustomButton>
          </div>
          <div style={{ display: 'flex', alignItems: 'center' }}>
            <IconButton icon={<Icon name="shezhi" size={22} />} />
            <IconButton danger icon={<Icon name="guanbi" size={20} />} />
            <IconMinorButton icon={<Icon name="biaoqing" size={24} />} title="表情" />
            <IconMinorButton icon={<Icon name="wenjian" size={26} />} title="文件" />
            <Tooltip placement="bottom" title="视频">
              <HoveredTooltip>
                <IconMinorButton icon={<Icon name="shipin" size={26} />} />
              </HoveredTooltip>
            </Tooltip>
          </div>
        </Section>
        <Section title="CustomSelect / DropdownButton / Switch" width={290}>
          <div style={{ display: 'flex', alignItems: 'center', gap: 10 }}>
            <CustomSelect
              options={[
                { label: '我的好友', value: 1 },
                { label: '同事', value: 2 },
              ]}
              defaultValue="未分组"
            />
            <DropdownButton
              options={[
                { key: 'agree', label: '同意' },
                { key: 'reject', label: '拒绝' },
              ]}
              defaultOption={{ key: 'agree', label: '同意' }}
            />
            {on.map((v, i) => (
              <Switch key={i} isOn={v} handleToggle={() => setOn((s) => s.map((x, j) => (j === i ? !x : x)))} />
            ))}
          </div>
          <div style={{ marginTop: 10 }}>
            备注：
            <CustomEditableText text="" placeholder="设置好友备注" />
          </div>
        </Section>
        <Section title="Accordion / CustomLine / ChatTime" width={290}>
          <Accordion title="我的好友" titleEnd="（2）">
            <div style={{ padding: '4px 26px' }}>张三</div>
            <div style={{ padding: '4px 26px' }}>李四</div>
          </Accordion>
          <Accordion title="同事" titleEnd="（0）" />
          <CustomLine />
          <div style={{ height: 20, margin: '6px 0' }}>
            男<CustomLine direction="vertical" size={12} width={1} />
            30岁
            <CustomLine direction="vertical" size={12} width={1} />
            3月5日
          </div>
          <div style={{ background: '#f1f1f1', paddingTop: 6 }}>
            <ChatTime value="昨天 12:30" />
          </div>
        </Section>
        <Section title="CustomOverlay" width={290}>
          <CustomSearchInput value="" style={{ margin: 0 }} placeholder="请输入用户名" />
          <CustomOverlay visible={overlay} position={{ x: 0, y: 0 }} width={270} onClose={() => setOverlay(false)}>
            <div style={{ background: '#edf2f9', borderRadius: 10, padding: 8, boxShadow: '2px 2px 5px #00000080' }}>
              最近登录的账号：10001
            </div>
          </CustomOverlay>
        </Section>
        <Section title="Empty" width={290}>
          <div style={{ height: 120, overflow: 'hidden' }}>
            <div style={{ height: 320 }}>
              <Empty placeholder="暂无好友，请先添加~" />
            </div>
          </div>
        </Section>
        <Section title={`iconfont (${GLYPHS.length})`} width={600}>
          <div style={{ display: 'flex', flexWrap: 'wrap' }}>
            {GLYPHS.map((g) => (
              <div key={g} style={{ width: 66, textAlign: 'center', fontSize: 9, color: '#646464', margin: '2px 0' }}>
                <Icon name={g} size={22} color="#1f1f1f" />
                <div>{g}</div>
              </div>
            ))}
          </div>
        </Section>
        <Section title="Pictures" width={290}>
          <div style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 4 }}>
            {['logo', 'bg', 'tovek', 'id', 'file-upload', 'file-download'].map((p) => (
              <img key={p} src={`/${p}.png`} alt={p} style={{ height: 40 }} />
            ))}
            {['chat', 'user', 'talk', 'notify', 'set'].flatMap((p) => [
              <img key={p} src={`/icon/${p}.png`} alt={p} style={{ height: 28 }} />,
              <img key={`${p}-empty`} src={`/icon/${p}-empty.png`} alt={p} style={{ height: 28 }} />,
            ])}
            <span style={{ color: '#9599a3', fontSize: 13 }}>
              基于 <img src="/qt.svg" alt="Qt" style={{ height: 20, margin: '0 10px', verticalAlign: 'middle' }} /> 框架
            </span>
          </div>
        </Section>
      </div>
      <RightClickMenu
        position={menuAt}
        options={[
          { key: 'copy', label: '复制' },
          { key: 'retraction', label: '撤回' },
          { key: 'delete', label: '删除' },
        ]}
        width={90}
      />
      <ConfirmModal isOpen={confirm} txt="确认删除好友?" />
    </CustomBox>
  );
}

/** Every widget on one page: the development showcase, and the page the end-to-end tests open at
 * the test-only path /__test/uikit. */
export function Showcase() {
  return (
    <ToastProvider>
      <Page />
    </ToastProvider>
  );
}

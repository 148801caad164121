import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import {
  CustomButton,
  CustomEditableText,
  CustomInput,
  CustomSearchInput,
  CustomSelect,
  Switch,
} from './index';

afterEach(() => cleanup());

const field = () => document.querySelector<HTMLInputElement>('.custom-input input')!;
const counter = () => document.querySelector('.character-count')?.textContent;
const THIRTY = '一二三四五六七八九十'.repeat(3);

/** A page that owns the value, as the callers do. */
function Owned(props: Omit<Parameters<typeof CustomInput>[0], 'value'> & { initial?: string; log?: string[] }) {
  const { initial = '', log, ...rest } = props;
  const [value, setValue] = useState(initial);
  return (
    <CustomInput
      {...rest}
      value={value}
      onChange={(t) => {
        log?.push(t);
        setValue(t);
      }}
    />
  );
}

describe('CustomInput length limit', () => {
  it.each([
    ['a 31st character typed at 30/30', THIRTY, THIRTY + '字', THIRTY, '30/30'],
    ['a paste that would make 31', '一二三', '一二三' + 'x'.repeat(28), '一二三', '3/30'],
    ['a paste that makes exactly 30', '一二三', '一二三' + 'x'.repeat(27), '一二三' + 'x'.repeat(27), '30/30'],
    ['an emoji outside the basic plane counting 2, at 29', THIRTY.slice(1), THIRTY.slice(1) + '😀', THIRTY.slice(1), '29/30'],
  ])('%s', (_name, initial, typed, kept, count) => {
    const log: string[] = [];
    render(<Owned initial={initial} limit={30} log={log} />);
    fireEvent.change(field(), { target: { value: typed } });
    expect(field().value).toBe(kept);
    expect(counter()).toBe(count);
    expect(log).toEqual(kept === initial ? [] : [kept]);
  });

  it('shows no counter without a positive limit and takes any length', () => {
    const log: string[] = [];
    render(<Owned log={log} />);
    fireEvent.change(field(), { target: { value: 'x'.repeat(500) } });
    expect(counter()).toBeUndefined();
    expect(log).toEqual(['x'.repeat(500)]);
  });

  it('lets an input method compose past the limit and checks the finished text', () => {
    const log: string[] = [];
    render(<Owned initial={'x'.repeat(27)} limit={30} log={log} />);
    const base = 'x'.repeat(27);
    fireEvent.compositionStart(field());
    // Latin letters of the reading are longer than the finished word.
    fireEvent.change(field(), { target: { value: base + 'zhong' } });
    expect(field().value).toBe(base + 'zhong');
    fireEvent.change(field(), { target: { value: base + 'zhongwen' } });
    expect(log).toEqual([]);
    field().value = base + '中文';
    fireEvent.compositionEnd(field());
    expect(field().value).toBe(base + '中文');
    expect(log).toEqual([base + '中文']);
    expect(counter()).toBe('29/30');
  });

  it('refuses a finished composition that is over the limit, whole', () => {
    const log: string[] = [];
    render(<Owned initial={'x'.repeat(28)} limit={30} log={log} />);
    fireEvent.compositionStart(field());
    fireEvent.change(field(), { target: { value: 'x'.repeat(28) + 'zhongwen' } });
    field().value = 'x'.repeat(28) + '中文字';
    fireEvent.compositionEnd(field());
    expect(field().value).toBe('x'.repeat(28));
    expect(log).toEqual([]);
  });

  it('replaces its text whenever the value prop changes', () => {
    const { rerender } = render(<CustomInput value="甲" />);
    expect(field().value).toBe('甲');
    rerender(<CustomInput value="乙" />);
    expect(field().value).toBe('乙');
  });
});

describe('CustomInput required check and clear glyph', () => {
  const message = () => document.querySelector('.required-msg')!.textContent;
  const red = () => document.querySelector('.custom-input')!.classList.contains('required');
  const clearGlyph = () => document.querySelector('.operation .icon-guanbi');

  it('leaving it empty shows the message and a red border; one character and leaving clears both', () => {
    render(<Owned required />);
    fireEvent.focus(field());
    fireEvent.blur(field());
    expect(message()).toBe('内容不能为空');
    expect(red()).toBe(true);
    fireEvent.change(field(), { target: { value: '我' } });
    fireEvent.blur(field());
    expect(message()).toBe('');
    expect(red()).toBe(false);
  });

  it('the clear glyph empties the text, reports "" and shows the error at once', () => {
    const log: string[] = [];
    render(<Owned initial="张三" required requiredMsg="用户名不能为空" log={log} />);
    fireEvent.click(clearGlyph()!.parentElement!);
    expect(field().value).toBe('');
    expect(log).toEqual(['']);
    expect(message()).toBe('用户名不能为空');
    expect(red()).toBe(true);
    expect(clearGlyph()).toBeNull();
  });

  it.each([
    ['input', '张三', true],
    ['password', 'secret', true],
    ['date', '1990-05-01', false],
    ['input', '', false],
  ])('type %s holding "%s" shows the clear glyph: %s', (type, value, shown) => {
    render(<CustomInput type={type} value={value} />);
    expect(!!clearGlyph()).toBe(shown);
    expect(document.querySelectorAll('.operation > *').length).toBe(2);
  });

  it('shows pre before the field and pos at the end', () => {
    render(<CustomInput value="" pre="昵称" pos={<b>尾</b>} limit={10} />);
    const row = Array.from(document.querySelector('.custom-input')!.children).map((c) => c.className || c.tagName);
    expect(row).toEqual(['pre', 'INPUT', 'operation', 'character-count', 'B']);
  });
});

describe('CustomSearchInput', () => {
  it('shows the value, reports changes and defaults its placeholder to 搜索', () => {
    const changed = vi.fn();
    render(<CustomSearchInput value="abc" onChange={changed} />);
    const input = screen.getByPlaceholderText<HTMLInputElement>('搜索');
    expect(input.value).toBe('abc');
    fireEvent.change(input, { target: { value: 'abcd' } });
    expect(changed).toHaveBeenCalledWith('abcd');
  });
});

describe('keyboard', () => {
  it('Enter in a one-line field confirms it, not while an input method composes', () => {
    const onEnter = vi.fn();
    render(<CustomInput value="组" onEnter={onEnter} />);
    fireEvent.keyDown(field(), { key: 'Enter', isComposing: true });
    expect(onEnter).not.toHaveBeenCalled();
    fireEvent.keyDown(field(), { key: 'a' });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(onEnter).toHaveBeenCalledTimes(1);
  });

  it('a select and its options are buttons in the Tab order', () => {
    render(<CustomSelect options={[{ label: '工作', value: 'g1' }]} defaultValue="" />);
    const box = document.querySelector<HTMLElement>('.selected-box')!;
    expect([box.getAttribute('role'), box.tabIndex]).toEqual(['button', 0]);
    fireEvent.click(box);
    const option = document.querySelector<HTMLElement>('.option')!;
    expect([option.getAttribute('role'), option.tabIndex]).toEqual(['button', 0]);
  });

  it('an editable text is in the Tab order as a button; Enter in its field saves', () => {
    const onSave = vi.fn();
    render(<CustomEditableText text="老王" onSave={onSave} />);
    const shown = screen.getByText('老王');
    expect([shown.getAttribute('role'), shown.tabIndex]).toEqual(['button', 0]);
    fireEvent.click(shown);
    const input = screen.getByDisplayValue('老王');
    fireEvent.change(input, { target: { value: '王总' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onSave).toHaveBeenCalledWith('王总');
    expect(document.querySelector('.custom-editable-text input')).toBeNull();
  });
});

describe('CustomEditableText', () => {
  function Card({ onSave }: { onSave: (t: string) => void }) {
    return (
      <div>
        <CustomEditableText text="老王" onSave={onSave} placeholder="设置好友备注" />
        <p>别处</p>
      </div>
    );
  }

  it('clicking, changing nothing and pressing elsewhere saves nothing', () => {
    const onSave = vi.fn();
    render(<Card onSave={onSave} />);
    fireEvent.click(screen.getByText('老王'));
    const input = screen.getByDisplayValue<HTMLInputElement>('老王');
    expect(document.activeElement).toBe(input);
    fireEvent.mouseDown(screen.getByText('别处'));
    expect(onSave).not.toHaveBeenCalled();
    expect(screen.getByText('老王')).toBeTruthy();
  });

  it.each([
    ['a press elsewhere', (_input: Element) => fireEvent.mouseDown(screen.getByText('别处'))],
    ['the field losing the focus', (input: Element) => fireEvent.blur(input)],
  ])('a changed text is saved once when editing ends by %s', (_name, end) => {
    const onSave = vi.fn();
    render(<Card onSave={onSave} />);
    fireEvent.click(screen.getByText('老王'));
    fireEvent.change(screen.getByDisplayValue('老王'), { target: { value: '王总' } });
    const input = document.querySelector('.custom-editable-text input')!;
    fireEvent.mouseDown(input);
    end(input);
    end(input);
    expect(onSave).toHaveBeenCalledTimes(1);
    expect(onSave).toHaveBeenCalledWith('王总');
    // Shows the saved text until the caller passes a new one.
    expect(screen.getByText('老王')).toBeTruthy();
  });

  it('shows the placeholder in grey while the text is empty', () => {
    render(<CustomEditableText text="" />);
    expect(screen.getByText('请设置值').className).toBe('placeholder');
  });
});

describe('CustomSelect', () => {
  const OPTIONS = [
    { label: '我的好友', value: 1 },
    { label: '同事', value: 2 },
  ];
  const list = () => document.querySelector('.custom-select .options');

  it('the arrow opens and closes the list; a press outside closes it', () => {
    render(
      <>
        <CustomSelect options={OPTIONS} defaultValue="同事" />
        <p>外面</p>
      </>,
    );
    const arrow = document.querySelector('.custom-select .arrow')!;
    fireEvent.click(arrow);
    expect(list()).not.toBeNull();
    expect(document.querySelector('.option.selected')!.textContent).toBe('同事');
    fireEvent.click(arrow);
    expect(list()).toBeNull();
    fireEvent.click(arrow);
    fireEvent.mouseDown(list()!);
    expect(list()).not.toBeNull();
    fireEvent.mouseDown(screen.getByText('外面'));
    expect(list()).toBeNull();
  });

  it('choosing shows the label, reports the option and closes the list', () => {
    const onSelect = vi.fn();
    render(<CustomSelect options={OPTIONS} defaultValue="" onSelect={onSelect} />);
    expect(document.querySelector('.selected-value')!.textContent).toBe('请选择内容');
    fireEvent.click(document.querySelector('.selected-box')!);
    fireEvent.click(screen.getByText('我的好友'));
    expect(onSelect).toHaveBeenCalledWith(OPTIONS[0]);
    expect(document.querySelector('.selected-value')!.textContent).toBe('我的好友');
    expect(list()).toBeNull();
  });
});

describe('Switch', () => {
  it('three switches on a page: clicking the second changes only the second setting', () => {
    function Settings() {
      const [on, setOn] = useState([false, false, true]);
      return (
        <>
          {on.map((v, i) => (
            <Switch key={i} isOn={v} handleToggle={() => setOn((s) => s.map((x, j) => (j === i ? !x : x)))} />
          ))}
        </>
      );
    }
    render(<Settings />);
    const labels = document.querySelectorAll('.switch-label');
    const boxes = () => Array.from(document.querySelectorAll<HTMLInputElement>('.switch-checkbox')).map((b) => b.checked);
    fireEvent.click(labels[1]);
    expect(boxes()).toEqual([false, true, true]);
  });

  it('changes its look only when the caller passes a new isOn', () => {
    const toggle = vi.fn();
    render(<Switch isOn={false} handleToggle={toggle} />);
    fireEvent.click(document.querySelector('.switch-label')!);
    expect(toggle).toHaveBeenCalledTimes(1);
    expect(document.querySelector<HTMLInputElement>('.switch-checkbox')!.checked).toBe(false);
  });
});

describe('CustomButton', () => {
  it.each([
    [false, 1],
    [true, 0],
  ])('disabled %s: %i clicks reach the caller', (disabled, count) => {
    const onClick = vi.fn();
    render(
      <CustomButton disabled={disabled} onClick={onClick} type="minor">
        确定
      </CustomButton>,
    );
    fireEvent.click(screen.getByText('确定'));
    expect(onClick).toHaveBeenCalledTimes(count);
    expect(screen.getByText('确定').className).toBe(disabled ? 'custom-button minor disabled' : 'custom-button minor');
  });
});

import { describe, expect, test } from 'vitest';
import {
  addChatWindowUser,
  chatData,
  createAppStore,
  deleteChatWindowUser,
  homeData,
  initialChatData,
  initialHomeData,
  setCurrentChatId,
  setCurrentOption,
  setFileProgress,
  setUserInfo,
} from '../../core/store';
import type { ChatData, HomeData } from '../../core/store';
import type { ChatListItem } from '../../core/records';

const item = (fromId: string, name = 'n'): ChatListItem => ({
  id: 'c' + fromId,
  fromId,
  name,
  remark: '',
  portrait: '',
  updateTime: '2024-03-05 08:07:00',
  lastMsgContent: { type: 'text', content: 'hi' },
  unreadNum: 0,
  isTop: false,
});

describe('chatData', () => {
  const withOne: ChatData = { ...initialChatData, chatWindowUsers: { '1': item('1') } };
  test.each([
    ['Set_CurrentChatId', initialChatData, setCurrentChatId('9', item('9')), { ...initialChatData, currentChatId: '9', currentChatUserInfo: item('9') }],
    ['Add_Chat_Window_User adds', withOne, addChatWindowUser(item('2')), { ...initialChatData, chatWindowUsers: { '1': item('1'), '2': item('2') } }],
    ['Add_Chat_Window_User twice keeps the later item', withOne, addChatWindowUser(item('1', 'later')), { ...initialChatData, chatWindowUsers: { '1': item('1', 'later') } }],
    ['Delete_Chat_Window_User', withOne, deleteChatWindowUser('1'), initialChatData],
    ['Delete_Chat_Window_User of an absent id', withOne, deleteChatWindowUser('5'), withOne],
    ['an unknown action', withOne, { type: 'Set_CurrentOption', currentOption: 'set' }, withOne],
  ] as [string, ChatData, { type: string }, ChatData][])('%s', (_n, before, action, after) => {
    const frozen = structuredClone(before);
    const next = chatData(before, action as never);
    expect(next).toEqual(after);
    expect(before).toEqual(frozen); // never changed in place
  });

  test('a handled action yields a new object; an unknown one the same', () => {
    expect(chatData(initialChatData, setCurrentChatId('', null))).not.toBe(initialChatData);
    expect(chatData(initialChatData, { type: 'other' } as never)).toBe(initialChatData);
  });
});

describe('homeData', () => {
  test.each([
    ['Set_CurrentOption', initialHomeData, setCurrentOption('friend'), { ...initialHomeData, currentOption: 'friend' }],
    ['Set_User_Info', initialHomeData, setUserInfo('1', 'Ann', 'ann', 'p.png'), { ...initialHomeData, userId: '1', username: 'Ann', account: 'ann', portrait: 'p.png' }],
    ['Set_User_Info without account leaves it absent', { ...initialHomeData, account: 'old' }, setUserInfo('1', 'Ann', undefined, 'p.png'), (() => {
      const { account: _a, ...rest } = initialHomeData;
      return { ...rest, userId: '1', username: 'Ann', portrait: 'p.png' };
    })()],
    ['Set_File_progress keeps other messages', { ...initialHomeData, fileProgress: { m1: 100 } }, setFileProgress('m2', 12.5), { ...initialHomeData, fileProgress: { m1: 100, m2: 12.5 } }],
    ['Set_File_progress replaces its own', { ...initialHomeData, fileProgress: { m1: 10 } }, setFileProgress('m1', 55), { ...initialHomeData, fileProgress: { m1: 55 } }],
    ['an unknown action', initialHomeData, addChatWindowUser(item('1')), initialHomeData],
  ] as [string, HomeData, { type: string }, HomeData][])('%s', (_n, before, action, after) => {
    const next = homeData(before, action as never);
    expect(next).toStrictEqual(after);
  });
});

test('each store starts from the initial slices and sees only its own actions', () => {
  const a = createAppStore();
  const b = createAppStore();
  expect(a.getState()).toEqual({ chatData: initialChatData, homeData: initialHomeData });
  a.dispatch(setCurrentOption('talk'));
  expect(a.getState().homeData.currentOption).toBe('talk');
  expect(b.getState().homeData.currentOption).toBe('chat');
});

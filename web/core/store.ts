// One store per window: two slices, plain actions, no middleware, nothing persisted.
import { combineReducers, legacy_createStore } from 'redux';
import { useDispatch, useSelector } from 'react-redux';
import type { TypedUseSelectorHook } from 'react-redux';
import type { ChatListItem, Id } from './records';

export type NavOption = 'chat' | 'friend' | 'talk' | 'notify' | 'set';

export interface ChatData {
  /** `fromId` of the conversation in the home window's pane; "" for none. */
  currentChatId: Id;
  currentChatUserInfo: ChatListItem | null;
  /** Conversations that have their own window, by `fromId`. */
  chatWindowUsers: Record<Id, ChatListItem>;
}

export interface HomeData {
  currentOption: NavOption | string;
  userId?: Id;
  username?: string;
  account?: string;
  portrait?: string;
  /** Message id → percentage (0–100) of its file transfer; entries are never removed. */
  fileProgress: Record<string, number>;
}

export const initialChatData: ChatData = { currentChatId: '', currentChatUserInfo: null, chatWindowUsers: {} };
export const initialHomeData: HomeData = {
  currentOption: 'chat',
  userId: '',
  username: '',
  account: '',
  portrait: '',
  fileProgress: {},
};

export const setCurrentChatId = (currentChatId: Id, currentChatUserInfo: ChatListItem | null) =>
  ({ type: 'Set_CurrentChatId', currentChatId, currentChatUserInfo }) as const;
export const addChatWindowUser = (userInfo: ChatListItem) => ({ type: 'Add_Chat_Window_User', userInfo }) as const;
export const deleteChatWindowUser = (userId: Id) => ({ type: 'Delete_Chat_Window_User', userId }) as const;
export const setCurrentOption = (currentOption: NavOption | string) => ({ type: 'Set_CurrentOption', currentOption }) as const;
export const setUserInfo = (userId?: Id, username?: string, account?: string, portrait?: string) =>
  ({ type: 'Set_User_Info', userId, username, account, portrait }) as const;
/** The transfer of the file message `msgId` is at `progress` percent. (The action's field keeps
 * its old name, `fileName`; it holds the message id.) */
export const setFileProgress = (msgId: Id, progress: number) =>
  ({ type: 'Set_File_progress', fileName: msgId, progress }) as const;

export type AppAction =
  | ReturnType<typeof setCurrentChatId>
  | ReturnType<typeof addChatWindowUser>
  | ReturnType<typeof deleteChatWindowUser>
  | ReturnType<typeof setCurrentOption>
  | ReturnType<typeof setUserInfo>
  | ReturnType<typeof setFileProgress>;

type AnyAction = AppAction | { type: string };

export function chatData(state: ChatData = initialChatData, action: AnyAction): ChatData {
  const a = action as AppAction;
  switch (a.type) {
    case 'Set_CurrentChatId':
      return { ...state, currentChatId: a.currentChatId, currentChatUserInfo: a.currentChatUserInfo };
    case 'Add_Chat_Window_User':
      return { ...state, chatWindowUsers: { ...state.chatWindowUsers, [a.userInfo.fromId]: a.userInfo } };
    case 'Delete_Chat_Window_User': {
      const { [a.userId]: _gone, ...rest } = state.chatWindowUsers;
      return { ...state, chatWindowUsers: rest };
    }
    default:
      return state;
  }
}

export function homeData(state: HomeData = initialHomeData, action: AnyAction): HomeData {
  const a = action as AppAction;
  switch (a.type) {
    case 'Set_CurrentOption':
      return { ...state, currentOption: a.currentOption };
    case 'Set_User_Info': {
      const next: HomeData = { ...state, userId: a.userId, username: a.username, account: a.account, portrait: a.portrait };
      // A field the action does not carry becomes absent.
      for (const k of ['userId', 'username', 'account', 'portrait'] as const) if (next[k] === undefined) delete next[k];
      return next;
    }
    case 'Set_File_progress':
      return { ...state, fileProgress: { ...state.fileProgress, [a.fileName]: a.progress } };
    default:
      return state;
  }
}

export const rootReducer = combineReducers({ chatData, homeData });
export type RootState = ReturnType<typeof rootReducer>;

export function createAppStore() {
  return legacy_createStore(rootReducer);
}
export type AppStore = ReturnType<typeof createAppStore>;
export type AppDispatch = AppStore['dispatch'];

export const useAppSelector: TypedUseSelectorHook<RootState> = useSelector;
export const useAppDispatch = () => useDispatch<AppDispatch>();
/** The whole slice; components redraw when the slice object changes. */
export const useChatData = () => useAppSelector((s) => s.chatData);
export const useHomeData = () => useAppSelector((s) => s.homeData);

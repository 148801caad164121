import { useEffect, useRef, useState } from 'react';
import { CustomBox, CustomButton, CustomDragDiv, CustomInput, Icon, IconButton, useCloseRequest, useToast } from '../../components';
import { LoginApi } from '../../core/api';
import { DEFAULT_SERVER_IP, errorText } from '../../core/http';
import { afterFirstPaint, whenIdle } from '../../core/idle';
import type { LoginResult } from '../../core/records';
import {
  ACCOUNT_SUB_KEY,
  clearExpiredSession,
  readExpiredSession,
  SESSION_EXPIRED_TEXT,
  type ExpiredSession,
} from '../../core/session';
import { getStorage, setStorage, setUserStorage, storedAddress } from '../../core/storage';
import { openAbout, openHome, openRegister, prepareHome } from '../../core/windows';
import { DEFAULT_SERVER_WS } from '../../core/ws';
import { detach, host_process_exit, save_user_info } from '../../host';
import { CustomUsernameInput, CustomPwdInput } from './inputs';
import { asEnvelope, BAD_REPLY, encryptWithServerKey, loadRsaWhenIdle, serverMsg } from './signin';
import './login.css';

const SESSION_EXPIRED_TOAST_MS = 5000;

/** The recently used accounts; anything unreadable counts as none. */
export function readReagents(): string[] {
  const value = getStorage<unknown>('reagents');
  return Array.isArray(value) ? value.filter((a): a is string => typeof a === 'string') : [];
}

export default function Login() {
  const toast = useToast();
  // After a session the server refused: its account is filled in and the password asked for.
  const [expired, setExpired] = useState<ExpiredSession | null>(null);
  const [account, setAccount] = useState('');
  const [password, setPassword] = useState('');
  const [reagents, setReagents] = useState<string[]>(readReagents);
  const [serverIp, setServerIp] = useState(() => storedAddress('serverIp', DEFAULT_SERVER_IP));
  const [serverWs, setServerWs] = useState(() => storedAddress('serverWs', DEFAULT_SERVER_WS));
  const [settingsOpen, setSettingsOpen] = useState(false);
  // One sign-in at a time: Enter pressed twice must not open two home windows.
  const signingIn = useRef(false);
  // The RSA library is not needed for the first paint, only by the time the user signs in.
  useEffect(loadRsaWhenIdle, []);
  // The home window's page is made while the user types: a sign-in then only shows it.
  useEffect(() => {
    let cancelIdle = () => {};
    const cancelPaint = afterFirstPaint(() => (cancelIdle = whenIdle(prepareHome)));
    return () => {
      cancelPaint();
      cancelIdle();
    };
  }, []);
  // Read after the first frame, which the build renders without storage.
  useEffect(() => {
    const handOver = readExpiredSession();
    if (!handOver) return;
    // Said once: the next login window (a switch of user) has nothing to say.
    clearExpiredSession();
    setExpired(handOver);
    setAccount(handOver.account);
    // Longer than a toast's usual 2 s: it explains a window the user did not open.
    toast(SESSION_EXPIRED_TEXT, true, SESSION_EXPIRED_TOAST_MS);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const signIn = async () => {
    if (account === '') return toast('用户名不能为空~', true);
    if (password === '') return toast('密码不能为空~', true);
    if (signingIn.current) return;
    signingIn.current = true;
    try {
      await attempt(account, password);
    } finally {
      signingIn.current = false;
    }
  };

  const attempt = async (account: string, password: string) => {
    // Made now at the latest (a switch of user may have found the last home window still open),
    // it loads while the server checks the password.
    prepareHome();
    const encrypted = await encryptWithServerKey(password, LoginApi.publicKey);
    if ('error' in encrypted) return toast(encrypted.error, true);

    let reply;
    try {
      // The ciphertext lives only in this request; the field keeps what was typed.
      reply = asEnvelope<LoginResult>(await LoginApi.login({ account, password: encrypted.cipher }));
    } catch (e) {
      return toast(errorText(e), true);
    }
    if (!reply) return toast(BAD_REPLY, true);
    if (reply.code !== 0) return toast(serverMsg(reply), true);

    const data = (reply.data ?? {}) as LoginResult;
    const saved = save_user_info(data.userId, data.username, data.token, data.portrait);
    remember(account);
    try {
      await saved;
    } catch (e) {
      // The session was not handed over: the home window would have no token.
      return toast(errorText(e), true);
    }
    // Should the server refuse this session later, the login window fills in its account.
    await setUserStorage(ACCOUNT_SUB_KEY, account).catch(() => {});
    try {
      await openHome();
    } catch {
      // The host refused the window; this page stays for another try.
    }
  };

  /** A new account goes at the end of the stored list; a known one keeps its place. */
  const remember = (account: string) => {
    const list = readReagents();
    if (!list.includes(account)) list.push(account);
    setStorage('reagents', list);
    setReagents(list);
  };

  const removeReagent = (account: string) => {
    const list = reagents.filter((a) => a !== account);
    setStorage('reagents', list);
    setReagents(list);
  };

  const saveSettings = () => {
    // Stored as typed: an empty text means the default address.
    setStorage('serverIp', serverIp);
    setStorage('serverWs', serverWs);
    setSettingsOpen(false);
    toast('设置成功~');
  };

  const filled = account !== '' && password !== '';
  const quit = () => detach(() => host_process_exit(0));
  // The window manager's close ends the program, as the window's own close button does.
  useCloseRequest(quit);

  return (
    <CustomBox className="login">
      <CustomDragDiv className="login-operate">
        <div className="login-operate-left">
          <IconButton title="关于" icon={<Icon name="guanyu" size={22} />} onClick={() => detach(openAbout)} />
        </div>
        <div className="login-operate-right">
          <IconButton title="服务器设置" icon={<Icon name="shezhi" size={22} />} onClick={() => setSettingsOpen((o) => !o)} />
          <IconButton danger title="退出" icon={<Icon name="guanbi" size={22} />} onClick={quit} />
        </div>
      </CustomDragDiv>
      {/* Toasts stand at the bottom of the form or the settings, clear of their fields and
          buttons: at the top they would hide the window's buttons. */}
      {settingsOpen ? (
        <div className="login-setting" data-toast-anchor="bottom">
          <CustomDragDiv className="login-setting-title">设置服务器</CustomDragDiv>
          <div className="login-setting-item" style={{ marginTop: 36 }}>
            <div className="login-setting-label">IP地址:</div>
            <CustomInput value={serverIp} onChange={setServerIp} />
          </div>
          <div className="login-setting-item" style={{ marginTop: 20 }}>
            <div className="login-setting-label">WebSocket地址:</div>
            <CustomInput value={serverWs} onChange={setServerWs} />
          </div>
          <div className="login-setting-buttons">
            <CustomButton width={70} onClick={saveSettings}>
              确定
            </CustomButton>
            <CustomButton width={70} type="minor" onClick={() => setSettingsOpen(false)}>
              取消
            </CustomButton>
          </div>
        </div>
      ) : (
        <div className="login-form" data-toast-anchor="bottom">
          <div className="login-icon" data-drag-region="">
            <img src="/logo.png" alt="" draggable={false} data-drag-region="" />
          </div>
          <div className="login-pwd-input">
            {/* Mounted afresh with the hand-over: the fields take their text when they mount. */}
            <CustomUsernameInput
              key={expired ? 'expired' : 'first'}
              value={account}
              onChange={setAccount}
              reagents={reagents}
              onDeleteItem={removeReagent}
            />
          </div>
          <div className="login-pwd-input">
            <CustomPwdInput
              key={expired ? 'expired' : 'first'}
              autoFocus={expired !== null}
              value={password}
              onChange={setPassword}
              onKeyDown={(e) => {
                if (e.key === 'Enter') void signIn();
              }}
            />
          </div>
          <div
            role="button"
            tabIndex={0}
            aria-disabled={!filled || undefined}
            className={`login-button${filled ? '' : ' disabled'}`}
            onClick={() => {
              if (filled) void signIn();
            }}
          >
            登 录
          </div>
          <div className="login-register" role="button" tabIndex={0} onClick={() => detach(openRegister)}>
            注册账号
          </div>
        </div>
      )}
    </CustomBox>
  );
}

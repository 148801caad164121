import { useRef, useState } from 'react';
import { CustomBox, CustomButton, CustomDragDiv, CustomInput, WindowOperation, useToast } from '../../components';
import { LoginApi, UserApi } from '../../core/api';
import { errorText } from '../../core/http';
import { asEnvelope, BAD_REPLY, encryptWithServerKey, serverMsg } from '../login/signin';
import './register.css';

interface RegisterForm {
  username: string;
  account: string;
  password: string;
}

const EMPTY: RegisterForm = { username: '', account: '', password: '' };

export default function Register() {
  const toast = useToast();
  const [form, setForm] = useState<RegisterForm>(EMPTY);
  // A new form after a registration: fresh fields show no leftover required messages.
  const [generation, setGeneration] = useState(0);
  const registering = useRef(false);

  const set = (key: keyof RegisterForm) => (text: string) => setForm((f) => ({ ...f, [key]: text }));

  const register = async () => {
    const { username, account, password } = form;
    if (username === '' || account === '' || password === '') return toast('注册信息有误，请检查~', true);
    // A double click registers once.
    if (registering.current) return;
    registering.current = true;
    try {
      // The typed password is encrypted afresh for every attempt; the form keeps it as typed.
      const encrypted = await encryptWithServerKey(password, LoginApi.publicKey);
      if ('error' in encrypted) return toast(encrypted.error, true);
      let reply;
      try {
        reply = asEnvelope(await UserApi.register({ username, account, password: encrypted.cipher }));
      } catch (e) {
        return toast(errorText(e), true);
      }
      if (!reply) return toast(BAD_REPLY, true);
      if (reply.code !== 0) return toast(serverMsg(reply), true);
      toast('注册成功~');
      setForm(EMPTY);
      setGeneration((g) => g + 1);
    } finally {
      registering.current = false;
    }
  };

  return (
    <CustomBox>
      <WindowOperation hide={false} height={40} isMaximize={false} />
      <CustomDragDiv className="register">
        <div
          className="register-form"
          key={generation}
          onKeyDown={(e) => {
            // Enter in a field registers; not while an input method is still composing a word.
            if (e.key !== 'Enter' || e.nativeEvent.isComposing || !(e.target instanceof HTMLInputElement)) return;
            e.preventDefault();
            void register();
          }}
        >
          <div className="register-title">欢迎注册</div>
          <CustomInput
            value={form.username}
            onChange={set('username')}
            placeholder="用户名"
            limit={30}
            required
            requiredMsg="用户名不能为空"
            autoFocus
          />
          <CustomInput
            value={form.account}
            onChange={set('account')}
            placeholder="账号"
            limit={30}
            required
            requiredMsg="账号不能为空"
          />
          <CustomInput
            value={form.password}
            onChange={set('password')}
            placeholder="密码"
            limit={16}
            required
            requiredMsg="密码不能为空"
            type="password"
          />
          <div className="register-button">
            <CustomButton width={140} onClick={() => void register()}>
              立即注册
            </CustomButton>
          </div>
        </div>
      </CustomDragDiv>
    </CustomBox>
  );
}

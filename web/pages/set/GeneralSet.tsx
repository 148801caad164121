import { useRef } from 'react';
import { CustomSelect, Switch, useToast } from '../../components';
import { failureText } from '../../core/http';
import { host_autostart_disable, host_autostart_enable, host_autostart_is_enabled } from '../../host';
import { SetItem, SetOption, SetPage } from './layout';
import { useUserSets } from './userSets';

const SEND_KEYS = ['Enter', 'Alt + Enter'].map((k) => ({ label: k, value: k }));

export const autostartFailed = (reason: string) => `开机自启设置失败：${reason}`;

/** Registers or removes the start-up entry. Removing an entry that is already gone (removed by
 * hand, another machine's setting) is what was asked for, not a failure. */
async function setAutostart(on: boolean): Promise<void> {
  if (on) return host_autostart_enable();
  try {
    await host_autostart_disable();
  } catch (e) {
    if (await host_autostart_is_enabled().catch(() => true)) throw e;
  }
}

export default function GeneralSet() {
  const toast = useToast();
  const { sets, save } = useUserSets();
  // One switch of the start-up entry at a time: each waits for the host and the server.
  const switching = useRef(false);

  const toggleBootstrap = async () => {
    if (switching.current) return;
    switching.current = true;
    const on = sets.bootstrap !== true;
    try {
      // The switch moves once the entry is in place (a local file: no wait worth showing).
      try {
        await setAutostart(on);
      } catch (e) {
        toast(autostartFailed(failureText(e)), true);
        return;
      }
      // Entry and setting agree: a setting the server refused takes the entry back with it.
      if (!(await save('bootstrap', on))) await setAutostart(!on).catch(() => {});
    } finally {
      switching.current = false;
    }
  };

  return (
    <SetPage name="general" title="通用">
      <SetItem label="聊天">
        <SetOption name="发送消息">
          <CustomSelect
            options={SEND_KEYS}
            defaultValue={sets.sendMsgShortcut ?? ''}
            width={90}
            onSelect={(o) => void save('sendMsgShortcut', String(o.value))}
          />
        </SetOption>
      </SetItem>
      <SetItem label="登录设置">
        <SetOption name="开机自启">
          <Switch isOn={sets.bootstrap === true} handleToggle={() => void toggleBootstrap()} />
        </SetOption>
      </SetItem>
    </SetPage>
  );
}

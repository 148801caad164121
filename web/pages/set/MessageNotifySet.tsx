import { CustomLine, Switch } from '../../components';
import type { UserSets } from '../../core/storage';
import { SetItem, SetOption, SetPage } from './layout';
import { useUserSets } from './userSets';

type SwitchKey = 'friendMsgNotify' | 'msgTone' | 'audioVideoTone';

export default function MessageNotifySet() {
  const { sets, save } = useUserSets();
  const toggle = (key: SwitchKey) => (
    <Switch isOn={sets[key] === true} handleToggle={() => void save(key, !(sets[key] === true) as UserSets[SwitchKey])} />
  );
  return (
    <SetPage name="message-notify-set" title="消息通知">
      <SetItem label="通知提醒">
        <SetOption name="好友消息">{toggle('friendMsgNotify')}</SetOption>
      </SetItem>
      <SetItem label="提示音">
        <SetOption name="消息提示音">{toggle('msgTone')}</SetOption>
        <CustomLine width={1} />
        <SetOption name="音视频提示音">{toggle('audioVideoTone')}</SetOption>
      </SetItem>
    </SetPage>
  );
}

// The details card of the selected friend. Every action takes the friend id of the record the
// card shows, never the page's selection, which may already name another friend.
import { useState } from 'react';
import {
  ConfirmModal,
  CustomButton,
  CustomDragDiv,
  CustomEditableText,
  CustomImg,
  CustomLine,
  CustomSelect,
  Icon,
  IconMinorButton,
  RightClickMenu,
  type MenuOption,
  type PointRecord,
} from '../../components';
import type { FriendDetails as Details, GroupOption } from '../../core/records';
import { fileNameOfAddress, formatMonthDay, getAge, toDate } from '../../core/time';
import { openImageViewer } from '../../core/windows';
import { detach } from '../../host';
import type { FriendPage } from './useFriendPage';

const FRIEND_MENU: MenuOption[] = [
  { key: 'careFor', label: '特别关心' },
  { key: 'unCaraFor', label: '取消特别关心' },
  { key: 'delFriend', label: '删除好友' },
];

/** Age and month-day of a birthday; nothing for a missing or unreadable one. */
function birthdayParts(birthday: string | null | undefined): { age: string; day: string } {
  if (!birthday || Number.isNaN(toDate(birthday).getTime())) return { age: '', day: '' };
  return { age: `${getAge(birthday)}岁`, day: formatMonthDay(birthday) };
}

export function FriendDetails({ details, page }: { details: Details; page: FriendPage }) {
  const friendId = details.friendId;
  const [menuAt, setMenuAt] = useState<PointRecord | null>(null);
  const [menuHidden, setMenuHidden] = useState<string[]>(['']);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const { age, day } = birthdayParts(details.birthday);
  const female = details.sex === '女';

  const onMenu = (option: MenuOption) => {
    if (option.key === 'careFor') void page.setCare(friendId, true);
    else if (option.key === 'unCaraFor') void page.setCare(friendId, false);
    else if (option.key === 'delFriend') setConfirmDelete(true);
  };

  const options = page.groupOptions.map((o) => ({ label: o.label, value: o.value }));

  return (
    // Toasts stand above the details, clear of the list's title and buttons.
    <CustomDragDiv className="friend-content" data-toast-anchor="top">
      <div className="friend-content-container">
        <div className="friend-content-container-top">
          <div className="friend-content-container-top-info">
            <img
              className="info-icon"
              src={details.portrait}
              alt=""
              role="button"
              tabIndex={0}
              aria-label="查看头像"
              draggable={false}
              onClick={() => detach(() => openImageViewer(fileNameOfAddress(details.portrait ?? ''), details.portrait))}
            />
            <div className="info-content">
              <div className="info-content-first">
                <div className="info-name ellipsis">{details.name}</div>
                <div className="info-operation">
                  {details.isConcern && <Icon name="star" size={22} color="#4C9BFF" className="info-star" />}
                  <IconMinorButton
                    title="更多"
                    icon={<Icon name="gengduo" size={32} />}
                    onClick={(e) => {
                      setMenuHidden(['', details.isConcern ? 'careFor' : 'unCaraFor']);
                      setMenuAt({ x: e.clientX, y: e.clientY });
                    }}
                  />
                </div>
              </div>
              <div className="info-account ellipsis">账号：{details.account}</div>
            </div>
          </div>
        </div>

        <div className="friend-content-container-mid">
          <div className="info-item info-item-sex">
            {female ? <Icon name="nv" size={14} color="#FFA0CF" /> : <Icon name="nan" size={14} color="#4C9BFF" />}
            <span>{details.sex}</span>
            <CustomLine direction="vertical" size={12} width={1} />
            <span className="info-age">{age}</span>
            <CustomLine direction="vertical" size={12} width={1} />
            <span className="info-birthday">{day}</span>
          </div>
          <div className="info-item info-item-remark">
            <Icon name="beizhu" size={14} />
            <span className="flex-shrink">备注：</span>
            <CustomEditableText
              text={details.remark ?? ''}
              placeholder="设置好友备注"
              onSave={(remark) => void page.setRemark(friendId, remark)}
            />
          </div>
          <div className="info-item info-item-group">
            <Icon name="fenzu" size={14} />
            <span className="flex-shrink">分组：</span>
            <CustomSelect
              // A new key after a failed change: the picker shows the record's group again.
              key={page.pickerKey}
              options={options}
              defaultValue={details.groupName || '未分组'}
              onSelect={(o) => void page.setGroup(friendId, o as GroupOption)}
            />
          </div>
          <div className="info-item info-item-signature">
            <Icon name="qianming" size={14} />
            <span className="flex-shrink">签名：</span>
            <span className="info-signature">{details.signature}</span>
          </div>
          <div className="info-item info-item-talk">
            <div className="info-talk-title">
              <Icon name="pengyouquan" size={14} />
              <span className="flex-shrink">说一说：</span>
            </div>
            {details.talkContent && (
              <>
                <div className="info-talk-text">{details.talkContent.text}</div>
                <div className="info-talk-img">
                  {(details.talkContent.img ?? []).map((name, i) => (
                    <CustomImg key={`${i}:${name}`} fileName={name} targetId={friendId} />
                  ))}
                </div>
              </>
            )}
          </div>
        </div>

        <div className="friend-content-container-bottom">
          <CustomButton width={100} onClick={() => void page.startChat(friendId)}>
            发消息
          </CustomButton>
          <CustomButton width={100} type="minor" onClick={() => page.videoChat(friendId)}>
            视频聊天
          </CustomButton>
          <CustomButton width={100} type="minor" onClick={() => page.openTalks(friendId)}>
            ta的说说
          </CustomButton>
        </div>
      </div>

      <RightClickMenu position={menuAt} options={FRIEND_MENU} filter={menuHidden} onMenuItemClick={onMenu} />
      <ConfirmModal
        isOpen={confirmDelete}
        txt="确认删除好友?"
        onOk={() => {
          setConfirmDelete(false);
          void page.deleteFriend(friendId);
        }}
        onCancel={() => setConfirmDelete(false)}
      />
    </CustomDragDiv>
  );
}

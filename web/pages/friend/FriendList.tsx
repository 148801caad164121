// The left column of the friends page: title, "+" menu, friend search, and the friends in their
// collapsible groups with the group menu and its editor.
import { useState, type MouseEvent as ReactMouseEvent } from 'react';
import {
  Accordion,
  ConfirmModal,
  CustomButton,
  CustomDragDiv,
  CustomInput,
  CustomSearchInput,
  Empty,
  Icon,
  IconButton,
  IconMinorButton,
  LoadFailed,
  Modal,
  RightClickMenu,
  WindowedRows,
  type MenuOption,
  type PointRecord,
} from '../../components';
import type { FriendItem, Id } from '../../core/records';
import { FriendSearchCard } from './FriendSearchCard';
import type { FriendPage } from './useFriendPage';

/** A friend card's height with its gap: the portrait (45), the padding (2 × 10) and 5 below. */
const FRIEND_ROW = 70;
const friendKey = (f: FriendItem) => f.friendId;

const ADD_MENU: MenuOption[] = [{ key: 'addFriend', label: '添加好友' }];
const GROUP_MENU: MenuOption[] = [
  { key: 'addGroup', label: '添加分组' },
  { key: 'modifyGroup', label: '重命名分组' },
  { key: 'deleteGroup', label: '删除分组' },
];

/** remark（name） when a remark is set, otherwise the name. */
export const friendLabel = (f: { name: string; remark?: string | null }) =>
  f.remark ? `${f.remark}（${f.name}）` : f.name;

function FriendCard({ info, selected, onClick }: { info: FriendItem; selected: boolean; onClick: () => void }) {
  return (
    <div
      className={`friend-card${selected ? ' selected' : ''}`}
      data-friend-id={info.friendId}
      role="button"
      tabIndex={0}
      onClick={onClick}
      onContextMenu={(e) => e.preventDefault()}
    >
      <img className="friend-card-portrait" src={info.portrait} alt="" loading="lazy" draggable={false} />
      {/* Each name isolated: a direction override in the remark must not turn the name. */}
      <div className="friend-card-name ellipsis">
        {info.remark ? (
          <>
            <bdi>{info.remark}</bdi>（<bdi>{info.name}</bdi>）
          </>
        ) : (
          <bdi>{info.name}</bdi>
        )}
      </div>
    </div>
  );
}

export function FriendList({ page, onAddFriend }: { page: FriendPage; onAddFriend: () => void }) {
  const { groups, selectedId, select, friendSearch, startChat } = page;
  const [addMenuAt, setAddMenuAt] = useState<PointRecord | null>(null);
  const [groupMenuAt, setGroupMenuAt] = useState<PointRecord | null>(null);
  // Hidden keys, a fresh list for each opening: it starts with "" so that it is never empty.
  const [groupMenuHidden, setGroupMenuHidden] = useState<string[]>(['']);
  const [targetGroupId, setTargetGroupId] = useState<Id | null>(null);
  const [groupName, setGroupName] = useState('');
  const [editorOpen, setEditorOpen] = useState(false);
  const [editorMode, setEditorMode] = useState<'add' | 'rename'>('add');
  const [confirmDelete, setConfirmDelete] = useState(false);
  // The scrolling list: only the cards in its view are drawn.
  const [items, setItems] = useState<HTMLDivElement | null>(null);

  const openGroupMenu = (e: ReactMouseEvent, groupId: Id, name: string, isCustom: boolean) => {
    e.preventDefault();
    setGroupMenuHidden(isCustom ? [''] : ['', 'modifyGroup', 'deleteGroup']);
    setTargetGroupId(groupId);
    setGroupName(name);
    setGroupMenuAt({ x: e.clientX, y: e.clientY });
  };

  const onGroupMenu = (option: MenuOption) => {
    if (option.key === 'addGroup') {
      setTargetGroupId(null);
      setEditorMode('add');
      setGroupName('');
      setEditorOpen(true);
    } else if (option.key === 'modifyGroup') {
      setEditorMode('rename');
      setEditorOpen(true);
    } else if (option.key === 'deleteGroup') {
      setConfirmDelete(true);
    }
  };

  const confirmEditor = () => {
    // Closes at once; the name is sent exactly as typed.
    setEditorOpen(false);
    if (targetGroupId !== null) void page.renameGroup(targetGroupId, groupName);
    else void page.createGroup(groupName);
  };

  const searching = friendSearch.keyword !== '';

  return (
    <div className="friend-list">
      <CustomDragDiv className="friend-list-top">
        <div className="friend-list-top-title">好友列表</div>
        <div className="friend-list-top-title-end">
          <IconMinorButton
            title="添加"
            icon={<Icon name="tianjia" size={22} />}
            onClick={(e) => setAddMenuAt({ x: e.clientX, y: e.clientY })}
          />
        </div>
        <CustomSearchInput value={friendSearch.keyword} onChange={friendSearch.change} />
      </CustomDragDiv>
      <div className="friend-list-items" ref={setItems}>
        {searching ? (
          friendSearch.hits.length === 0 ? (
            <Empty />
          ) : (
            <WindowedRows items={friendSearch.hits} scroller={items} estimate={FRIEND_ROW} itemKey={friendKey}>
              {(f) => <FriendSearchCard info={f} onClick={() => void startChat(f.friendId)} />}
            </WindowedRows>
          )
        ) : (
          <>
            {page.listFailed && <LoadFailed onReload={page.reload} />}
            {groups.length === 0 && !page.listFailed && <Empty placeholder="暂无好友，请先添加~" />}
            {groups.map((g, i) => (
            // A group keeps its open state while its name and place stay the same.
            <Accordion
              key={`${i}:${g.name}`}
              title={g.name}
              titleEnd={`（${g.friends?.length ?? 0}）`}
              onContextMenu={(e) => openGroupMenu(e, g.groupId, g.name, g.isCustom === true)}
            >
              <WindowedRows items={g.friends ?? []} scroller={items} estimate={FRIEND_ROW} itemKey={friendKey}>
                {(f) => <FriendCard info={f} selected={f.friendId === selectedId} onClick={() => select(f.friendId)} />}
              </WindowedRows>
            </Accordion>
            ))}
          </>
        )}
      </div>

      <RightClickMenu position={addMenuAt} options={ADD_MENU} onMenuItemClick={onAddFriend} />
      <RightClickMenu
        position={groupMenuAt}
        options={GROUP_MENU}
        filter={groupMenuHidden}
        onMenuItemClick={onGroupMenu}
      />

      <Modal isOpen={editorOpen}>
        <div className="friend-group-editor">
          <div className="friend-group-editor-top">
            <span>{editorMode === 'add' ? '添加分组' : '修改分组'}</span>
            <div className="friend-group-editor-close">
              <IconButton danger title="关闭" icon={<Icon name="guanbi" size={20} />} onClick={() => setEditorOpen(false)} />
            </div>
          </div>
          <CustomInput
            value={groupName}
            onChange={setGroupName}
            placeholder="填写分组名称"
            onEnter={() => groupName !== '' && confirmEditor()}
          />
          <div className="friend-group-editor-operation">
            <CustomButton width={55} disabled={groupName === ''} onClick={confirmEditor}>
              确定
            </CustomButton>
            <CustomButton width={55} type="minor" onClick={() => setEditorOpen(false)}>
              取消
            </CustomButton>
          </div>
        </div>
      </Modal>

      <ConfirmModal
        isOpen={confirmDelete}
        txt="确认删除分组?"
        onOk={() => {
          setConfirmDelete(false);
          if (targetGroupId !== null) void page.deleteGroup(targetGroupId);
        }}
        onCancel={() => setConfirmDelete(false)}
      />
    </div>
  );
}

// The add-friend dialog: the server's user search, and a friend request with a verification text.
// Keyword, hits and the unsent text survive closing and reopening while the page is shown.
import { useState } from 'react';
import { CustomButton, CustomSearchInput, CustomTextarea, Empty, Icon, IconButton, Modal } from '../../components';
import type { Id } from '../../core/records';
import type { FriendPage } from './useFriendPage';

export function AddFriend({ page, isOpen, onClose }: { page: FriendPage; isOpen: boolean; onClose: () => void }) {
  const { userSearch } = page;
  const [target, setTarget] = useState<Id | null>(null);
  const [verifying, setVerifying] = useState(false);
  const [message, setMessage] = useState('');

  const send = async () => {
    if (target === null) return;
    // Not sent: the dialog and its text stay for another try.
    if (!(await page.sendFriendRequest(target, message))) return;
    setVerifying(false);
    setMessage('');
  };

  return (
    <>
      <Modal isOpen={isOpen}>
        <div className="user-search-modal">
          <div className="user-search-modal-top">
            <span>添加好友</span>
            <div className="user-search-modal-close">
              <IconButton danger title="关闭" icon={<Icon name="guanbi" size={20} />} onClick={onClose} />
            </div>
          </div>
          <CustomSearchInput value={userSearch.keyword} onChange={userSearch.change} placeholder="账号/手机号/邮箱" />
          <div className="user-search-modal-content">
            {userSearch.keyword === '' ? (
              <Empty placeholder="请输入关键词吧~" />
            ) : userSearch.hits.length === 0 ? (
              <Empty placeholder="搜索的用户为不存在~" />
            ) : (
              userSearch.hits.map((u) => (
                <div key={u.id} className="user-search-modal-content-item" data-user-id={u.id}>
                  <div className="user-search-modal-content-item-info">
                    <img className="user-search-modal-content-item-portrait" src={u.portrait} alt="" draggable={false} />
                    <div className="user-search-modal-content-item-text">
                      <div className="user-search-modal-content-item-name ellipsis">{u.name}</div>
                      <div className="user-search-modal-content-item-account ellipsis">{u.account}</div>
                    </div>
                  </div>
                  <CustomButton
                    type="minor"
                    width={36}
                    style={{ fontSize: 12, paddingTop: 0, paddingBottom: 0 }}
                    onClick={() => {
                      setTarget(u.id);
                      setVerifying(true);
                    }}
                  >
                    添加
                  </CustomButton>
                </div>
              ))
            )}
          </div>
        </div>
      </Modal>
      <Modal isOpen={isOpen && verifying} onClose={() => setVerifying(false)}>
        <div className="user-search-verify">
          <CustomTextarea height={100} placeholder="请填写验证消息" value={message} onChange={setMessage}>
            <CustomButton onClick={send}>发送</CustomButton>
          </CustomTextarea>
        </div>
      </Modal>
    </>
  );
}

// The own avatar of the navigation column, the profile pop-up it opens and the profile editor.
import { useRef, useState, type MouseEvent, type MutableRefObject } from 'react';
import { useDropzone } from 'react-dropzone';
import { useHistory } from 'react-router-dom';
import {
  CustomButton,
  CustomInput,
  CustomLine,
  Icon,
  IconButton,
  Modal,
  RightClickContent,
  useToast,
  type PointRecord,
  type VisibleRecord,
} from '../../components';
import { UserApi } from '../../core/api';
import type { UserProfile } from '../../core/records';
import { setCurrentOption, setUserInfo, useAppDispatch, useHomeData } from '../../core/store';
import { fileNameOfAddress, formatDatePadded, isPicture } from '../../core/time';
import { openImageViewer, openLogin } from '../../core/windows';
import { detach, ignoreFailure, save_user_info, type UserInfo } from '../../host';
import { emitEvent } from '../../core/events';



const emptyProfile = (): UserProfile => ({
  id: '',
  name: '',
  account: '',
  portrait: '',
  sex: '',
  signature: '',
  birthday: '',
});

export const SAVE_FAILED = '信息修改失败~';

export interface MyProfileProps {
  /** The session record read at start-up; profile changes are handed back to the native side
   * with its user id and token. */
  session: MutableRefObject<UserInfo>;
}

export function MyProfile({ session }: MyProfileProps) {
  const { portrait: navPortrait } = useHomeData();
  const dispatch = useAppDispatch();
  const history = useHistory();
  const toast = useToast();
  const [profile, setProfileState] = useState<UserProfile>(emptyProfile);
  // The same copy for handlers that finish after later edits (an upload, a save).
  const profileRef = useRef(profile);
  const setProfile = (next: UserProfile) => {
    profileRef.current = next;
    setProfileState(next);
  };
  const edit = (change: Partial<UserProfile>) => setProfile({ ...profileRef.current, ...change });

  const [position, setPosition] = useState<PointRecord | null>(null);
  const [visible, setVisible] = useState<VisibleRecord | undefined>(undefined);
  const [editing, setEditing] = useState(false);
  const saving = useRef(false);

  const closePopup = () => setVisible({ value: false });

  /** Hands a new name and portrait to the native session, the store and the other windows. */
  const updateSession = (username: string, portrait: string) => {
    const record: UserInfo = { ...session.current, username, portrait };
    session.current = record;
    dispatch(setUserInfo(record.user_id, username, profileRef.current.account, portrait));
    // The tray menu reads only the name and the portrait; the token stays out of events.
    detach(() =>
      save_user_info(record.user_id, username, record.token, portrait)
        .catch(ignoreFailure)
        .then(() => emitEvent('user-info-reload', { userid: record.user_id, username, portrait })),
    );
  };

  const openPopup = (e: MouseEvent) => {
    const point = { x: e.clientX, y: e.clientY };
    detach(() =>
      UserApi.info().then((reply) => {
        if (reply?.code !== 0 || !reply.data || typeof reply.data !== 'object') return;
        setProfile({ ...emptyProfile(), ...reply.data });
        setPosition(point);
      }),
    );
  };

  const uploadPortrait = (file: File | undefined) => {
    if (!file || !file.size) return;
    detach(() =>
      UserApi.upload(file).then((reply) => {
        if (reply?.code !== 0 || typeof reply.data !== 'string') return;
        edit({ portrait: reply.data });
        toast('头像修改成功~');
        // The name in the editor is not saved yet: the session keeps the saved one.
        updateSession(session.current.username, reply.data);
      }),
    );
  };

  const save = () => {
    if (saving.current) return;
    saving.current = true;
    const edited = profileRef.current;
    const failed = () => toast(SAVE_FAILED, true);
    detach(() =>
      UserApi.update(edited)
        .then((reply) => {
          if (reply?.code !== 0) return failed();
          setEditing(false);
          toast('信息修改成功~');
          updateSession(edited.name, profileRef.current.portrait);
        }, failed)
        .finally(() => {
          saving.current = false;
        }),
    );
  };

  const { getRootProps, getInputProps } = useDropzone({
    // Filtered here, as the talk editor does: the library's `accept` with ".png" listed under
    // image/* would refuse a JPEG photo.
    useFsAccessApi: false,
    onDrop: (files) => uploadPortrait(files.find(isPicture)),
  });

  return (
    <>
      <img
        className="home-nav-my"
        src={navPortrait || undefined}
        alt=""
        role="button"
        tabIndex={0}
        title="个人信息"
        draggable={false}
        onClick={openPopup}
      />
      <RightClickContent position={position} visible={visible}>
        {/* Presses stay inside the pop-up: they must not close it before the click lands. */}
        <div className="user-info" onMouseDown={(e) => e.stopPropagation()}>
          <div className="user-info-head">
            <img
              className="user-info-portrait"
              src={profile.portrait || undefined}
              alt=""
              role="button"
              tabIndex={0}
              aria-label="查看头像"
              draggable={false}
              onClick={() => detach(() => openImageViewer(fileNameOfAddress(profile.portrait), profile.portrait))}
            />
            <div className="user-info-names">
              <div className="user-info-name">{profile.name}</div>
              <div className="user-info-account">{profile.account}</div>
            </div>
          </div>
          <CustomLine />
          <div className="user-info-buttons">
            <CustomButton
              width={160}
              style={{ marginTop: 10 }}
              onClick={() => {
                closePopup();
                setEditing(true);
              }}
            >
              编辑信息
            </CustomButton>
            <CustomButton
              width={160}
              type="line"
              style={{ marginTop: 5 }}
              onClick={() => {
                closePopup();
                history.replace('/home/talk/reload');
                dispatch(setCurrentOption('talk'));
                const targetId = profileRef.current.id;
                // The detour through /reload makes the talk list load afresh.
                setTimeout(() => history.replace('/home/talk/all', { targetId }), 0);
              }}
            >
              我的说说
            </CustomButton>
            <CustomButton width={160} type="line" style={{ marginTop: 5 }} onClick={() => detach(openLogin)}>
              切换用户
            </CustomButton>
          </div>
        </div>
      </RightClickContent>
      <Modal isOpen={editing}>
        <div className="edit-info">
          <div className="edit-info-top">
            <span className="edit-info-title">编辑信息</span>
            <div className="edit-info-close">
              <IconButton danger title="关闭" icon={<Icon name="guanbi" size={20} />} onClick={() => setEditing(false)} />
            </div>
          </div>
          <div className="edit-info-body">
            <div {...getRootProps({ className: 'portrait-drop' })}>
              <input {...getInputProps({ accept: 'image/*,.png' })} />
              <div className="portrait-info">
                {profile.portrait && <img src={profile.portrait} alt="" draggable={false} />}
                <div className="portrait-info-cover">
                  <Icon name="pengyouquan" size={40} color="#fff" />
                </div>
              </div>
            </div>
            <div className="sex-info-row">
              <div
                role="button"
                tabIndex={0}
                className={`sex-info${profile.sex === '男' ? ' nan' : ''}`}
                onClick={() => edit({ sex: '男' })}
              >
                <Icon name="nan" size={14} />
                男生
              </div>
              <div
                role="button"
                tabIndex={0}
                className={`sex-info${profile.sex === '女' ? ' nv' : ''}`}
                onClick={() => edit({ sex: '女' })}
              >
                <Icon name="nv" size={14} />
                女生
              </div>
            </div>
            <div className="edit-info-field">
              <CustomInput pre="昵称" value={profile.name ?? ''} limit={30} onChange={(name) => edit({ name })} />
            </div>
            <div className="edit-info-field">
              <CustomInput
                pre="签名"
                value={profile.signature ?? ''}
                limit={100}
                onChange={(signature) => edit({ signature })}
              />
            </div>
            <div className="edit-info-field">
              <CustomInput
                pre="生日"
                type="date"
                value={profile.birthday ? formatDatePadded(profile.birthday) : ''}
                onChange={(birthday) => edit({ birthday })}
              />
            </div>
          </div>
          <div className="edit-info-operation">
            <CustomButton width={55} onClick={save}>
              保存
            </CustomButton>
            <CustomButton width={55} type="minor" onClick={() => setEditing(false)}>
              取消
            </CustomButton>
          </div>
        </div>
      </Modal>
    </>
  );
}

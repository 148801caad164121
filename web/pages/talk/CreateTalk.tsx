import { useEffect, useRef, useState } from 'react';
import { useDropzone } from 'react-dropzone';
import { useHistory, useLocation } from 'react-router-dom';
import { CustomButton, CustomDragDiv, CustomLine, CustomSearchInput, Icon, IconMinorButton, useToast } from '../../components';
import { FriendApi, TalkApi } from '../../core/api';
import { failureText } from '../../core/http';
import { isPicture } from '../../core/time';
import type { FriendGroup, FriendItem, Id } from '../../core/records';
import { openImageViewer } from '../../core/windows';
import { shownName, type TalkRouteState } from './routeState';

interface Picture {
  key: number;
  fileName: string;
  /** The content as a data URL, for the preview. */
  data: string;
  file: File;
}

/** The viewer gets its address through local storage, whose quota is a few megabytes for the
 * whole origin: a larger picture is handed over as an object URL of this window instead. */
export const HANDOVER_LIMIT = 1_000_000;

/** A picture is a file of an image type, or a ".png" whatever type the system gave it. */

const PUBLISHED = '发表成功~';
export const RETRY_HINT = '说说已发表：再次点击"发表"上传其余图片，或移除它们';

const readAsDataUrl = (file: File) =>
  new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result ?? ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });

/** Publishing a talk (/home/talk/create): text, pictures and who may see it. */
export default function CreateTalk() {
  const history = useHistory<TalkRouteState>();
  const state = useLocation<TalkRouteState | undefined>().state;
  const toast = useToast();
  const [text, setText] = useState('');
  const [pictures, setPictures] = useState<Picture[]>([]);
  const [pickerShown, setPickerShown] = useState(false);
  const [allFriends, setAllFriends] = useState<FriendItem[]>([]);
  const [groups, setGroups] = useState<FriendGroup[]>([]);
  const [shownFriends, setShownFriends] = useState<FriendItem[]>([]);
  const [chosen, setChosen] = useState<FriendItem[]>([]);
  const [search, setSearch] = useState('');
  const [publishing, setPublishing] = useState(false);
  // Once a talk is published here the list's state is stale: back reloads the list.
  const [published, setPublished] = useState(false);
  // A talk created whose pictures did not all arrive: "发表" sends the rest to it.
  const pendingTalk = useRef<Id | null>(null);
  // Shown state of the same: the talk has its text and visibility already, so both are locked
  // until the rest of its pictures are sent or removed; a retry needs no text.
  const [retrying, setRetrying] = useState(false);
  const nextKey = useRef(0);
  const searchSeq = useRef(0);
  const objectUrls = useRef(new Map<number, string>());
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const urls = objectUrls.current;
    return () => {
      alive.current = false;
      urls.forEach((u) => URL.revokeObjectURL(u));
    };
  }, []);

  const permission = chosen.map((f) => f.friendId);

  const finish = () => {
    pendingTalk.current = null;
    setRetrying(false);
    toast(PUBLISHED);
    setText('');
    setChosen([]);
  };

  // The pictures still to send were all removed: the talk stands as published without them.
  useEffect(() => {
    if (retrying && !publishing && pictures.length === 0) finish();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [retrying, publishing, pictures.length]);

  const addFiles = (files: File[]) => {
    for (const file of files) {
      const key = nextKey.current++;
      // Each picture shows as soon as it has been read.
      readAsDataUrl(file)
        .then((data) => {
          if (alive.current) setPictures((ps) => [...ps, { key, fileName: file.name, data, file }]);
        })
        .catch(() => toast(`无法读取图片 ${file.name}`, true));
    }
  };

  const { getRootProps, getInputProps } = useDropzone({
    // Filtered here: the library's own `accept` would take only the listed extension once a
    // wildcard type names one, refusing a ".gif" of type image/gif.
    multiple: true,
    useFsAccessApi: false,
    onDrop: (files) => addFiles(files.filter(isPicture)),
  });

  const removePicture = (key: number) => {
    setPictures((ps) => ps.filter((p) => p.key !== key));
    const url = objectUrls.current.get(key);
    if (url) {
      URL.revokeObjectURL(url);
      objectUrls.current.delete(key);
    }
  };

  const preview = (p: Picture) => {
    let url = p.data;
    if (url.length > HANDOVER_LIMIT) {
      url = objectUrls.current.get(p.key) ?? URL.createObjectURL(p.file);
      objectUrls.current.set(p.key, url);
    }
    openImageViewer(p.fileName, url).catch((e) => toast('无法打开图片: ' + failureText(e), true));
  };

  const loadFriends = () => {
    FriendApi.list()
      .then((reply) => {
        if (alive.current && reply.code === 0) setGroups(Array.isArray(reply.data) ? reply.data : []);
      })
      .catch(() => {});
    FriendApi.listFlat()
      .then((reply) => {
        if (!alive.current || reply.code !== 0) return;
        const friends = Array.isArray(reply.data) ? reply.data : [];
        setAllFriends(friends);
        setShownFriends(friends);
      })
      .catch(() => {});
  };

  const searchFriends = (keyword: string) => {
    setSearch(keyword);
    // Replies may come back out of order: only the one for the latest keyword is shown.
    const seq = ++searchSeq.current;
    FriendApi.listFlat({ friendInfo: keyword })
      .then((reply) => {
        if (alive.current && seq === searchSeq.current && reply.code === 0) setShownFriends(Array.isArray(reply.data) ? reply.data : []);
      })
      .catch(() => {});
  };

  const showFriends = (friends: FriendItem[]) => {
    // A click on a group or on "全部好友" outdates a search still under way.
    searchSeq.current++;
    setShownFriends(friends);
  };

  const toggleFriend = (friend: FriendItem) => {
    if (retrying) return;
    setChosen((cs) => (cs.some((c) => c.friendId === friend.friendId) ? cs.filter((c) => c.friendId !== friend.friendId) : [...cs, friend]));
  };

  const publish = async () => {
    if ((text === '' && !retrying) || publishing) return;
    setPublishing(true);
    try {
      let talkId = pendingTalk.current;
      if (talkId === null) {
        const reply = await TalkApi.create({ text, permission });
        if (reply.code !== 0 || reply.data?.id === undefined || reply.data?.id === null) {
          toast('发表失败: ' + (reply.msg || '服务器未接受'), true);
          return;
        }
        talkId = String(reply.data.id);
        pendingTalk.current = talkId;
        setPublished(true);
      }
      const sent = pictures;
      const arrived = await Promise.all(
        sent.map((p) =>
          TalkApi.uploadImg(p.file, { talkId: talkId! }).then(
            (r) => r?.code === 0,
            () => false,
          ),
        ),
      );
      if (!alive.current) return;
      const done = new Set(sent.filter((_, i) => arrived[i]).map((p) => p.key));
      setPictures((ps) => ps.filter((p) => !done.has(p.key)));
      const failed = sent.length - done.size;
      if (failed > 0) {
        setRetrying(true);
        toast(`${failed}张图片上传失败，请再次点击"发表"重试`, true);
        return;
      }
      finish();
    } catch (e) {
      if (alive.current) toast('发表失败: ' + failureText(e), true);
    } finally {
      if (alive.current) setPublishing(false);
    }
  };

  return (
    <CustomDragDiv className="create-talk-container">
      <div className="talk-back">
        <IconMinorButton title="返回" icon={<Icon name="fanhui" size={24} />} onClick={() => history.push('/home/talk/all', published ? undefined : state)} />
      </div>
      <div className="create-talk">
        <textarea className="create-talk-text" placeholder="记录当前的时刻..." value={text} readOnly={retrying} onChange={(e) => {
            if (!retrying) setText(e.target.value);
          }} />
        {retrying && <div className="create-talk-retry">{RETRY_HINT}</div>}
        <div className="create-talk-media">
          {pictures.map((p) => (
            <div key={p.key} className="create-talk-media-item" data-file-name={p.fileName}>
              <img src={p.data} alt="" draggable={false} onClick={() => preview(p)} />
              <div className="create-talk-media-item-img-operate" role="button" tabIndex={0} title="移除" onClick={() => removePicture(p.key)}>
                <Icon name="guanbi" size={16} />
              </div>
            </div>
          ))}
          <div {...getRootProps({ className: 'create-talk-media-add' })}>
            <input {...getInputProps({ accept: 'image/*,.png' })} />
            <Icon name="tianjia2" size={60} />
          </div>
        </div>
        <CustomLine width={1} />
        <div className="create-talk-operation">
          <div className="create-talk-operation-item">
            <span>
              <Icon name="haoyou" size={14} /> 可以给谁看
            </span>
            <span className="create-talk-visibility">
              <span
                className="create-talk-visibility-trigger"
                role="button"
                tabIndex={0}
                onClick={() => {
                  if (retrying) return;
                  loadFriends();
                  setPickerShown((v) => !v);
                }}
              >
                {chosen.length === 0 ? '所有' : '部分'}
                <Icon name="weixiala" size={14} />
              </span>
              {pickerShown && (
                <div className="select-user">
                  <div className="search">
                    <CustomSearchInput value={search} onChange={searchFriends} placeholder="搜索好友" style={{ height: 30, margin: '0' }} />
                    <div className="group">
                      <div className="group-item" role="button" tabIndex={0} onClick={() => showFriends(allFriends)}>
                        全部好友
                      </div>
                      {groups.map((g) => (
                        <div key={String(g.groupId)} className="group-item" role="button" tabIndex={0} onClick={() => showFriends(Array.isArray(g.friends) ? g.friends : [])}>
                          {g.name}
                        </div>
                      ))}
                    </div>
                  </div>
                  <div className="select-user-right">
                    <div className="operate">
                      <div className="operate-item" role="button" tabIndex={0} title="关闭" onClick={() => setPickerShown(false)}>
                        <Icon name="guanbi" size={18} />
                      </div>
                    </div>
                    <div className="user">
                      {shownFriends.map((f) => (
                        <div
                          key={String(f.friendId)}
                          className={`user-item${permission.includes(f.friendId) ? ' selected' : ''}`}
                          data-friend-id={String(f.friendId)}
                          onClick={() => toggleFriend(f)}
                        >
                          <img src={f.portrait || undefined} alt="" draggable={false} />
                          <span className="user-item-name">{shownName(f)}</span>
                        </div>
                      ))}
                    </div>
                  </div>
                </div>
              )}
            </span>
          </div>
          <div className="selected-content">
            {chosen.map((f) => (
              <div key={String(f.friendId)} className="selected-content-item" data-friend-id={String(f.friendId)}>
                <img src={f.portrait || undefined} alt="" draggable={false} />
                <span className="selected-content-item-name">{shownName(f)}</span>
                <span role="button" tabIndex={0} title="移除" onClick={() => toggleFriend(f)}>
                  <Icon name="guanbi" size={16} />
                </span>
              </div>
            ))}
          </div>
        </div>
      </div>
      <div className="create-talk-publish">
        <CustomButton width={60} disabled={(text === '' && !retrying) || publishing} onClick={() => void publish()}>
          发表
        </CustomButton>
      </div>
    </CustomDragDiv>
  );
}

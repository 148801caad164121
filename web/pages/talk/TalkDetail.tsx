import { useEffect, useRef, useState } from 'react';
import { Redirect, useHistory, useLocation } from 'react-router-dom';
import {
  ConfirmModal,
  CustomButton,
  CustomDragDiv,
  CustomTextarea,
  Icon,
  IconMinorButton,
  useToast,
} from '../../components';
import { TalkApi, TalkCommentApi, TalkLikeApi } from '../../core/api';
import type { Id, TalkComment, TalkItem, TalkLike } from '../../core/records';
import { failedText, whenOk } from '../../core/outcome';
import { formatTime } from '../../core/time';
import { get_user_info } from '../../host';
import { TalkHead } from './TalkCard';
import { isDeleted, markDeleted, shownName, withoutDeleted, type TalkRouteState } from './routeState';

type Count = 'likeNum' | 'commentNum';

/** One talk with its likes and comments (/home/talk/detail); entered from a card of the list. */
export default function TalkDetail() {
  const state = useLocation<TalkRouteState | undefined>().state;
  // Only a card of the list opens this page; anything else, or a talk deleted since, goes back to
  // the list.
  if (!state?.talk || isDeleted(state.talk.talkId)) return <Redirect to="/home/talk/all" />;
  return <Detail state={state} talk={state.talk} />;
}

function Detail({ state, talk: given }: { state: TalkRouteState; talk: TalkItem }) {
  const history = useHistory<TalkRouteState>();
  const toast = useToast();
  const [talk, setTalk] = useState<TalkItem>(() => ({ ...given }));
  const [likes, setLikes] = useState<TalkLike[]>([]);
  const [comments, setComments] = useState<TalkComment[]>([]);
  const [ownId, setOwnId] = useState<Id>('');
  const [comment, setComment] = useState('');
  const [boxShown, setBoxShown] = useState(false);
  const [confirmOpen, setConfirmOpen] = useState(false);
  // A like or unlike under way: a second click would like twice before the mark could change.
  const [liking, setLiking] = useState(false);
  const sending = useRef(false);
  const container = useRef<HTMLDivElement>(null);
  const alive = useRef(true);
  const talkId = given.talkId;

  const liked = ownId !== '' && likes.some((l) => String(l.userId) === ownId);

  const loadLikes = () =>
    TalkLikeApi.list({ talkId })
      .then((reply) => {
        if (alive.current && reply.code === 0) setLikes(Array.isArray(reply.data) ? reply.data : []);
      })
      .catch(() => {});
  const loadComments = () =>
    TalkCommentApi.list({ talkId })
      .then((reply) => {
        if (alive.current && reply.code === 0) setComments(Array.isArray(reply.data) ? reply.data : []);
      })
      .catch(() => {});

  useEffect(() => {
    alive.current = true;
    get_user_info()
      .then((info) => {
        if (!alive.current) return;
        setOwnId(String(info.user_id ?? ''));
        void loadLikes();
        void loadComments();
      })
      .catch(() => {});
    return () => {
      alive.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The box is at the end of the list: bring it into view each time it opens.
  useEffect(() => {
    const el = container.current;
    if (boxShown && el) el.scrollTop = el.scrollHeight;
  }, [boxShown]);

  /** The new count goes on the shown talk and on the list's own entry, which travels back. */
  const writeBack = (key: Count, value: number) => {
    setTalk((t) => ({ ...t, [key]: value }));
    const entry = state.allTalk?.find((t) => t.talkId === talkId);
    if (entry) entry[key] = value;
  };

  const toggleLike = () => {
    if (liking) return;
    const shown = talk.likeNum;
    const [call, next] = liked ? [TalkLikeApi.delete, shown - 1] : [TalkLikeApi.create, shown + 1];
    setLiking(true);
    call({ talkId })
      .then(async (reply) => {
        if (!alive.current || reply.code !== 0) return;
        writeBack('likeNum', next);
        await loadLikes();
      })
      .catch(() => {})
      .finally(() => {
        if (alive.current) setLiking(false);
      });
  };

  // What the user asked for did not happen: the toast says so, and why; the text stays.
  const failedTo = (what: string) => (why: string) => {
    if (alive.current) toast(failedText(what, why), true);
  };

  const send = () => {
    if (sending.current) return;
    sending.current = true;
    const shown = talk.commentNum;
    // A line break or space typed at either end is not part of the comment.
    void whenOk(
      () => TalkCommentApi.create({ talkId, comment: comment.trim() }),
      () => {
        if (!alive.current) return;
        toast('评论成功~');
        setComment('');
        writeBack('commentNum', shown + 1);
        void loadComments();
      },
      failedTo('评论失败'),
    ).finally(() => {
      sending.current = false;
    });
  };

  const confirmDelete = () =>
    void whenOk(
      () => TalkApi.delete({ talkId }),
      () => {
        if (!alive.current) return;
        toast('删除成功~');
        markDeleted(talkId);
        state.allTalk = withoutDeleted(state.allTalk ?? []);
        history.push('/home/talk/all', state);
      },
      failedTo('删除失败'),
    );

  return (
    <CustomDragDiv className="all-talk-container talk-detail">
      <div className="talk-back">
        <IconMinorButton title="返回" icon={<Icon name="fanhui" size={24} />} onClick={() => history.push('/home/talk/all', state)} />
      </div>
      <div className="float-container">
        <div className="operate" role="button" tabIndex={0} title="评论" onClick={() => setBoxShown(true)}>
          <Icon name="pinglun1" size={30} />
        </div>
      </div>
      <div className="talks" ref={container}>
        <div className="talk talk-static" data-talk-id={String(talkId)}>
          <TalkHead talk={talk} />
          <div className="talk-bottom">
            <div className="talk-bottom-operation">
              <div className="talk-bottom-operation-left">
                <span
                  className={`talk-bottom-operation-item talk-like${liking ? ' disabled' : ''}`}
                  role="button"
                  tabIndex={0}
                  aria-disabled={liking || undefined}
                  onClick={toggleLike}
                >
                  {liked && <Icon name="star" size={14} className="talk-liked-star" />}
                  {liked ? '已' : ''}点赞（{talk.likeNum}）
                </span>
                <span className="talk-bottom-operation-item talk-comment" role="button" tabIndex={0} onClick={() => setBoxShown((v) => !v)}>
                  评论（{talk.commentNum}）
                </span>
              </div>
              {String(talk.userId) === ownId && (
                <span
                  className="talk-bottom-operation-item talk-delete"
                  role="button"
                  tabIndex={0}
                  onClick={(e) => {
                    e.stopPropagation();
                    setConfirmOpen(true);
                  }}
                >
                  删除
                </span>
              )}
            </div>
            <div className="like-content">
              {likes.map((l) => (
                <div key={String(l.id ?? l.userId)} className="like-content-item">
                  <img src={l.portrait || undefined} alt="" draggable={false} />
                  <span className="like-content-item-name">{shownName(l)}</span>
                </div>
              ))}
            </div>
            <div className="comment-content">
              {comments.map((c, i) => (
                <div key={i} className="comment-content-item">
                  <div className="comment-content-item-head">
                    <img src={c.portrait || undefined} alt="" draggable={false} />
                    <div className="comment-content-item-info">
                      <div className="comment-content-item-name">{shownName(c)}</div>
                      <div className="comment-content-item-time">{formatTime(c.createTime)}</div>
                    </div>
                  </div>
                  <div className="comment-content-item-text">{c.content}</div>
                </div>
              ))}
            </div>
            {boxShown && (
              <div className="comment-box">
                <CustomTextarea value={comment} onChange={setComment}>
                  <div className="comment-box-send">
                    <CustomButton width={60} onClick={send}>
                      发送
                    </CustomButton>
                  </div>
                </CustomTextarea>
              </div>
            )}
          </div>
        </div>
      </div>
      <ConfirmModal isOpen={confirmOpen} txt="确认删除该条说说?" onOk={confirmDelete} onCancel={() => setConfirmOpen(false)} />
    </CustomDragDiv>
  );
}

import { useEffect, useRef, useState, type MouseEvent } from 'react';
import { useHistory, useLocation } from 'react-router-dom';
import { ConfirmModal, CustomButton, CustomDragDiv, Empty, Icon, LoadFailed, WindowedRows, useListLoad, useToast, type MeasuredRows } from '../../components';
import { TalkApi } from '../../core/api';
import { failedText, whenOk } from '../../core/outcome';
import type { Id, TalkItem } from '../../core/records';
import { get_user_info } from '../../host';
import { TalkHead } from './TalkCard';
import { PAGE_SIZE, markDeleted, withoutDeleted, type TalkRouteState } from './routeState';

/** A talk's height before it is drawn: the author row, a line of text and the counts. */
const TALK_ROW = 190;
const talkKey = (talk: TalkItem) => String(talk.talkId);

/** True when the container is scrolled to its end. A zoomed display gives fractional offsets, so
 * the last pixel counts as the end. */
export function atBottom(el: { scrollTop: number; clientHeight: number; scrollHeight: number }): boolean {
  return el.scrollTop + el.clientHeight >= el.scrollHeight - 1;
}

/** The talk list (/home/talk/all): every talk the server shows this user, or one author's. */
export default function AllTalk() {
  const history = useHistory<TalkRouteState>();
  const state = useLocation<TalkRouteState | undefined>().state;
  const toast = useToast();
  const targetId = state?.targetId;

  const [talks, setTalks] = useState<TalkItem[]>([]);
  const [ownId, setOwnId] = useState<Id>('');
  const [deleteId, setDeleteId] = useState<Id | null>(null);
  const container = useRef<HTMLDivElement | null>(null);
  // The scrolling list (only the talks in its view are drawn) and its rows' measured places.
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const takeMeasured = useRef<(() => MeasuredRows) | null>(null);
  // Read by the scroll listener, which lives from mount to unmount.
  const list = useRef<TalkItem[]>([]);
  const loading = useRef(false);
  const ended = useRef(false);
  const alive = useRef(true);

  const show = (next: TalkItem[]) => {
    list.current = next;
    setTalks(next);
  };

  // The next page, at the number of talks shown. A failed page keeps the list and says so; it is
  // asked for again by 重新加载, the next scroll to the end or the push connection coming back.
  const { reload: requestPage, failed } = useListLoad(
    () => {
      loading.current = true;
      const body: { index: number; num: number; targetId?: Id } = { index: list.current.length, num: PAGE_SIZE };
      if (targetId !== undefined && targetId !== null && targetId !== '') body.targetId = targetId;
      return TalkApi.list(body).finally(() => {
        loading.current = false;
      });
    },
    (reply) => {
      if (reply?.code !== 0) return false;
      if (!alive.current) return true;
      const page = Array.isArray(reply.data) ? reply.data : [];
      if (page.length === 0) ended.current = true;
      else show([...list.current, ...page]);
      return true;
    },
  );

  useEffect(() => {
    alive.current = true;
    get_user_info()
      .then((info) => {
        if (!alive.current) return;
        setOwnId(String(info.user_id ?? ''));
        if (Array.isArray(state?.allTalk)) show(withoutDeleted(state!.allTalk));
        else requestPage();
      })
      .catch(() => {});
    return () => {
      alive.current = false;
    };
    // Mount only: the route state is read as the page was entered.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const el = container.current;
    if (!el) return;
    const onScroll = () => {
      if (!ended.current && !loading.current && atBottom(el)) requestPage();
    };
    el.addEventListener('scroll', onScroll);
    return () => el.removeEventListener('scroll', onScroll);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // Back from the details or the create page: the position the list had, once per arrival.
  useEffect(() => {
    if (talks.length === 0 || !state?.allTalk || state.isLoadComplete) return;
    if (container.current) container.current.scrollTop = state.scrollTop ?? 0;
    state.isLoadComplete = true;
  }, [talks, state]);

  const handOver = (): TalkRouteState => ({
    allTalk: list.current,
    scrollTop: container.current?.scrollTop ?? 0,
    measured: takeMeasured.current?.(),
    targetId,
  });

  const askDelete = (e: MouseEvent, talkId: Id) => {
    e.stopPropagation();
    setDeleteId(talkId);
  };

  const confirmDelete = () => {
    const talkId = deleteId;
    if (talkId === null) return;
    void whenOk(
      () => TalkApi.delete({ talkId }),
      () => {
        if (!alive.current) return;
        toast('删除成功~');
        markDeleted(talkId);
        show(list.current.filter((t) => t.talkId !== talkId));
        setDeleteId(null);
      },
      (why) => alive.current && toast(failedText('删除失败', why), true),
    );
  };

  return (
    <CustomDragDiv className="all-talk-container">
      <div className="talk-create-button">
        <CustomButton width={70} onClick={() => history.push('/home/talk/create', handOver())}>
          说一说
        </CustomButton>
      </div>
      {talks.length > 0 && (
        <div className="float-container">
          <div className="operate" role="button" tabIndex={0} title="回到顶部" onClick={() => container.current && (container.current.scrollTop = 0)}>
            <Icon name="zhiding" size={30} />
          </div>
        </div>
      )}
      <div
        className="talks"
        ref={(el) => {
          container.current = el;
          if (el !== scroller) setScroller(el);
        }}
      >
        {/* Made with the talks, so that it takes a kept position with the rows it had. */}
        {talks.length > 0 && (
        <WindowedRows
          className="talk-rows"
          items={talks}
          scroller={scroller}
          estimate={TALK_ROW}
          itemKey={talkKey}
          measured={state?.allTalk ? state.measured : undefined}
          initialOffset={state?.allTalk ? state.scrollTop : undefined}
          takeMeasured={takeMeasured}
        >
          {(talk) => (
          <div
            className="talk"
            data-talk-id={String(talk.talkId)}
            role="button"
            tabIndex={0}
            onClick={() => history.push('/home/talk/detail', { ...handOver(), talk })}
          >
            <TalkHead talk={talk} />
            <div className="talk-bottom">
              <div className="talk-bottom-operation">
                <div className="talk-bottom-operation-left">
                  <span className="talk-bottom-operation-item" data-count="like">
                    点赞数（{talk.likeNum}）
                  </span>
                  <span className="talk-bottom-operation-item" data-count="comment">
                    评论数（{talk.commentNum}）
                  </span>
                </div>
                {String(talk.userId) === ownId && (
                  <span className="talk-bottom-operation-item talk-delete" role="button" tabIndex={0} onClick={(e) => askDelete(e, talk.talkId)}>
                    删除
                  </span>
                )}
              </div>
              {(Array.isArray(talk.latestComment) ? talk.latestComment : []).map((c, i) => (
                <div key={i} className="talk-bottom-comment">
                  {/* Each isolated: a direction override in the name must not turn the comment. */}
                  <bdi>{c.name}</bdi> : <bdi>{c.content}</bdi>
                </div>
              ))}
              <div className="talk-bottom-more">查看更多内容</div>
            </div>
          </div>
          )}
        </WindowedRows>
        )}
        {failed && <LoadFailed onReload={requestPage} />}
      </div>
      {talks.length === 0 && !failed && <Empty placeholder="暂时无人发表说说~" />}
      <ConfirmModal isOpen={deleteId !== null} txt="确认删除该条说说?" onOk={confirmDelete} onCancel={() => setDeleteId(null)} />
    </CustomDragDiv>
  );
}

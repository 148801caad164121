// The glyphs of the icon font "iconfont": our class name (without "icon-") → the SVG it is drawn
// from. "mdi:<name>" is a Material Design Icons file from @mdi/svg (Apache-2.0); a plain name is
// one of our own drawings in web/assets/icons/<name>.svg. Codepoints are assigned in this order
// from U+E001, so append new glyphs at the end to keep existing codepoints stable.
export const GLYPHS = [
  ['guanbi', 'mdi:close'], // close
  ['zuixiaohua', 'mdi:window-minimize'], // minimise
  ['zuidahua', 'mdi:window-maximize'], // maximise
  ['chuangkouhua', 'mdi:window-restore'], // restore to a window
  ['xiala', 'mdi:chevron-down'], // drop-down
  ['weixiala', 'mdi:menu-right'], // small drop-down arrow (turned 90° when a group opens)
  ['sousuo', 'mdi:magnify'], // search
  ['guanyu', 'mdi:information-outline'], // about
  ['shezhi', 'mdi:cog'], // settings
  ['tongyongshezhi', 'mdi:tune'], // general settings
  ['kuaijiejian', 'mdi:keyboard'], // shortcuts
  ['tongzhi', 'mdi:bell-outline'], // notifications
  ['xitong', 'mdi:monitor'], // system
  ['haoyou', 'mdi:account-multiple'], // friends
  ['fenzu', 'mdi:folder-account-outline'], // group
  ['beizhu', 'mdi:note-edit-outline'], // remark
  ['qianming', 'mdi:signature-freehand'], // signature
  ['pengyouquan', 'mdi:camera-iris'], // friends' posts
  ['pinglun1', 'mdi:comment-text-outline'], // comment
  ['star', 'mdi:star'], // special care / liked
  ['nan', 'mdi:gender-male'], // male
  ['nv', 'mdi:gender-female'], // female
  ['fanhui', 'mdi:arrow-left'], // back
  ['xiangshang', 'mdi:arrow-up'], // up
  ['zhiding', 'mdi:format-vertical-align-top'], // back to the top
  ['gengduo', 'mdi:dots-horizontal'], // more
  ['tianjia', 'mdi:plus-circle-outline'], // add
  ['tianjia2', 'mdi:plus'], // add (plain plus)
  ['biaoqing', 'mdi:emoticon-happy-outline'], // emoji
  ['wenjian', 'mdi:file-document-outline'], // file
  ['jietu', 'mdi:content-cut'], // screenshot
  ['dianhua', 'mdi:phone'], // voice call
  ['guaduan', 'mdi:phone-hangup'], // hang up
  ['shipin', 'mdi:video'], // video
  ['shipin2', 'mdi:video-check-outline'], // accept a video call
  ['shipin-ban', 'mdi:video-off'], // camera off
  ['yuyin', 'mdi:microphone'], // voice
  ['yuyin-ban', 'mdi:microphone-off'], // microphone off
  ['zhongxin', 'mdi:restart'], // record again
  ['tingzhi', 'mdi:stop-circle'], // stop
  ['quxiao', 'mdi:close-circle'], // cancel
  ['wancheng2', 'mdi:check-circle'], // finish
];

export const FIRST_CODEPOINT = 0xe001;

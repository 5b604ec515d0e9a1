// The few texts the page builds from document values, worded as the server's
// text drawing and history store word them, and kept in this one place.

// The lunar date as the text drawing writes it: 2023年闰2月10日.
export function lunarDate(lunar) {
  if (!lunar) return '';
  return `${lunar.year}年${lunar.is_leap_month ? '闰' : ''}${lunar.month}月${lunar.day}日`;
}

// A person without a name is 未命名: 命主 would read as the star of that name.
export const displayName = (name) => (name && name.trim()) || '未命名';

// 东经 120° / 西经 74.01°
export const longitudeText = (lng) => {
  const n = Number(lng);
  return n < 0 ? `西经 ${-n}°` : `东经 ${n}°`;
};

export const genderName = (gender) => (gender === 'male' ? '男' : '女');
export const calendarName = (calendar) => (calendar === 'lunar' ? '农历' : '公历');

// Star groups as a reader knows them.
const KIND_NAMES = { major: '主星', helper: '辅星', minor: '杂曜' };
export const kindName = (kind) => KIND_NAMES[kind] || kind || '';

// A file name from a document: 张三-1990-05-12.png
export function chartFileName(meta, ext, tag = '') {
  const who = (meta.name || '命盘').replace(/[\\/:*?"<>|\s]+/g, '_');
  return `${who}-${(meta.solar_input || '').slice(0, 10)}${tag ? `-${tag}` : ''}.${ext}`;
}

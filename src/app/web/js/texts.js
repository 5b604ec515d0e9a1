// The few texts the page builds from document values, worded as the server's
// text drawing and history store word them, and kept in this one place.

// The lunar date as the text drawing writes it: 2023年闰2月10日.
export function lunarDate(lunar) {
  if (!lunar) return '';
  return `${lunar.year}年${lunar.is_leap_month ? '闰' : ''}${lunar.month}月${lunar.day}日`;
}

// The lunar date in words, as a practitioner writes it: 庚午年五月十二日 in
// full, 闰四月十五 without the year. `lunar` holds the document's numbers (year, month, day,
// is_leap_month); the year's stem and branch follow from its number.
const STEMS = '甲乙丙丁戊己庚辛壬癸';
const BRANCH_CHARS = '子丑寅卯辰巳午未申酉戌亥';
const DIGITS = ['', '一', '二', '三', '四', '五', '六', '七', '八', '九', '十'];
const monthWord = (m) => (m === 1 ? '正' : m <= 10 ? DIGITS[m] : `十${DIGITS[m - 10]}`);
function dayWord(d) {
  if (d <= 10) return `初${DIGITS[d]}`;
  if (d < 20) return `十${DIGITS[d - 10]}`;
  if (d === 20) return '二十';
  if (d < 30) return `廿${DIGITS[d - 20]}`;
  return '三十';
}
export function yearGanzhi(year) {
  const i = (((year - 4) % 60) + 60) % 60;
  return STEMS[i % 10] + BRANCH_CHARS[i % 12];
}
export function lunarWords(lunar, { year = true } = {}) {
  if (!lunar || !lunar.month || !lunar.day) return '';
  const head = year && lunar.year ? `${yearGanzhi(lunar.year)}年` : '';
  return `${head}${lunar.is_leap_month ? '闰' : ''}${monthWord(lunar.month)}月${dayWord(lunar.day)}${head ? '日' : ''}`;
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

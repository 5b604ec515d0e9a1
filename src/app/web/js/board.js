// Draws a chart document on the board: the twelve palaces in the
// traditional ring (巳午未申 on top, 寅丑子亥 at the bottom) around the
// centre block. Knows nothing of forms or routes.
import { el } from './dom.js';
import { displayName, genderName, kindName, longitudeText } from './texts.js';
import { TERM_TITLES } from './terms.js';
import { metaRules, rulesText } from './settings.js';
import { typed } from './lang.js';
import { isKnownPlace } from './city_picker.js';
import { branchAt, branchIndex } from './board_words.js';
import { showSanfangLines, watchSanfangLines } from './sanfang_lines.js';

// Grid cell (row, column) of the palace on each branch, by the branch's
// place in the server's order (board_words.js): the first at the bottom,
// third from the left, and on round the ring.
const PLACES = [[4, 3], [4, 2], [4, 1], [3, 1], [2, 1], [1, 1], [1, 2], [1, 3], [1, 4], [2, 4], [3, 4], [4, 4]];
export const placeOf = (branch) => PLACES[branchIndex(branch)];

// The relations between palaces of each board drawn, as the server gives
// them (/api/board) to renderBoard: `sanfang` maps a branch to the palace
// itself, its two trine partners and the opposite palace (三方四正).
const boardRules = new WeakMap();

// What a reader sees on hover or focus: 紫微 · 主星 · 庙 · 化权
export function starDetail(star) {
  return [star.name, kindName(star.kind), star.brightness ? `亮度${star.brightness}` : '亮度未列',
    star.sihua ? `化${star.sihua}` : ''].filter(Boolean).join(' · ');
}

// Stars are no tab stops (a palace is one, its label reads its stars out),
// but a click or a script can still focus one to show its details.
function starNode(star) {
  // The star's name stays in the data too: what the cell shows may be
  // written in Traditional characters.
  const node = el('span', { className: `star star-${star.kind}`, tabIndex: -1, dataset: { kind: star.kind, name: star.name } });
  node.append(el('span', 'star-name', star.name));
  if (star.bright) node.append(el('span', 'bright', star.bright));
  if (star.sihua) node.append(el('span', `sihua s-${star.sihua}`, star.sihua));
  node.append(el('span', { className: 'tip', role: 'tooltip' }, starDetail(star)));
  node.setAttribute('aria-label', starDetail(star));
  return node;
}

// What a palace reads out when it has the focus: its name, stem-branch and
// decade, then every star with its details.
export function palaceLabel(p) {
  const d = p.daxian || {};
  const head = [`${p.name}（${p.ganzhi}）`, p.is_body_palace && '身宫',
    d.start_age !== null && d.start_age !== undefined && `大限 ${d.start_age}–${d.end_age}`].filter(Boolean).join('，');
  const stars = [...p.major_stars, ...p.minor_stars].map(starDetail);
  return stars.length ? `${head}：${stars.join('；')}` : `${head}：无星`;
}

function palaceNode(p) {
  const cell = el('article', {
    className: p.is_ming ? 'palace ming' : 'palace',
    tabIndex: 0,
    dataset: { branch: p.branch },
    'aria-label': palaceLabel(p),
  });
  const [row, col] = placeOf(p.branch) || [1, 1];
  cell.style.gridRow = String(row);
  cell.style.gridColumn = String(col);

  const major = el('div', 'major-stars');
  p.major_stars.forEach((s) => major.append(starNode(s)));
  const minor = el('div', 'minor-stars');
  p.minor_stars.forEach((s) => minor.append(starNode(s)));

  const title = el('div', 'ptitle', el('span', 'pname', p.name), p.is_body_palace && el('span', 'shen', '身'));
  const d = p.daxian || {};
  const right = el('div', 'pright',
    d.start_age !== null && d.start_age !== undefined && el('div', 'ages', `${d.start_age}–${d.end_age}`),
    el('div', 'ganzhi', p.ganzhi));
  cell.append(el('div', 'stars', major, minor), el('footer', '', title, right));
  return cell;
}

// The centre block's rows: label and text; a row with an empty label is one
// sentence that spans the block. A birth known only by its double
// hour has no minute to show and no true solar time: its clock time in the
// document is the middle of that hour, which nobody gave. Every casting rule
// that is not the default is said in words. `extras` (/api/extras for the
// same birth) adds the lunar date in words, the bureau's name, a true solar
// time on another day than the one cast, the 八字, 生肖, 纳音, 命主, 身主 and
// 来因宫; `palaces` (the document's) names the 来因宫's palace; `luck`
// (/api/luck for today, `today` false when the birth is ahead) the 时辰 of
// the true solar time and the 虚岁 today.
export function centreRows(meta, extras = null, palaces = [], luck = null) {
  const fp = meta.four_pillars;
  const bz = extras?.bazi;
  // The double hour the true solar time falls in, as the server names it,
  // unless the row names it already.
  const hour = meta.zi_kind || luck?.shichen_name;
  const time = meta.shichen
    ? ['', `时辰：${meta.shichen}时（未知分钟，不作真太阳时校正）`]
    : ['真太阳时', `${meta.solar_time}${hour ? `（${hour}）` : ''}`];
  const schools = rulesText(metaRules(meta));
  return [
    ['公历', meta.shichen ? meta.solar_input.slice(0, 10) : meta.solar_input],
    time,
    ...(extras ? extras.solar_date_note.map((line) => ['', line]) : []),
    ...(extras ? [['农历', extras.lunar_words + (meta.lunar_month_note ? `（${meta.lunar_month_note}）` : '')]] : []),
    // The chart's own pillars count the month by the lunar month; the 八字
    // beside them counts it by the solar terms, as Ba Zi readers know it.
    ['四柱（农历月）', `${fp.year} ${fp.month} ${fp.day} ${fp.hour}`],
    ...(extras ? [
      ['八字（节气）', `${bz.year} ${bz.month} ${bz.day} ${bz.hour}`],
      ['生肖 / 纳音', `${extras.shengxiao} / ${extras.nayin}`],
    ] : []),
    ...(extras ? [['五行局', extras.ju_name]] : []),
    ['命宫 / 身宫', `${meta.ming_branch} / ${meta.shen_branch}`],
    ...(extras ? [
      ['命主 / 身主', `${extras.ming_zhu} / ${extras.shen_zhu}`],
      ['来因宫', laiyinText(extras, palaces)],
    ] : []),
    ['大限', `${meta.daxian_start_age ?? '—'} 岁起，${meta.daxian_direction}行${luck?.today ? `；今年虚岁 ${luck.nominal_age}` : ''}`],
    ['出生地', `${meta.city ? `${meta.city} ` : ''}${longitudeText(meta.longitude)}`],
    ...(meta.tz ? [['时区', zoneText(meta)]] : []),
    ['亮度', meta.brightness_school_label],
    ...(schools ? [['流派', schools]] : []),
  ];
}

// "辰（官禄）": the 来因宫's branch and the palace that stands there.
function laiyinText(extras, palaces) {
  const name = palaces.find((p) => p.branch === extras.laiyin)?.name;
  return name ? `${extras.laiyin}（${name}）` : extras.laiyin;
}

// The birth place's zone and its offset that day; why the hour may have moved.
function zoneText(meta) {
  const m = Math.abs(meta.utc_offset);
  const offset = `UTC${meta.utc_offset < 0 ? '−' : '+'}${Math.floor(m / 60)}${m % 60 ? `:${String(m % 60).padStart(2, '0')}` : ''}`;
  let text = `${meta.tz}（${offset}）`;
  if (meta.dst) text += '，夏令时，已按标准时间校正';
  if (meta.tz_ambiguous) text += '，此钟点当日出现两次，按较早一次计';
  return text;
}

// An empty name is 未命名, never 命主 (the star of that name).
export const centreTitle = (meta) => `${displayName(meta.name)} · ${genderName(meta.gender)}`;

// The texts of a chart that a person typed, shown as typed in either
// script: the name, and a birth place that is none of the picker's.
export function typedTexts(meta) {
  return [meta.name?.trim(), meta.city && !isKnownPlace(meta.city) ? meta.city : ''].filter(Boolean);
}

// The centre's title as nodes: the name as it was typed, then the gender.
export function fillCentreTitle(node, meta) {
  const name = meta.name?.trim();
  if (!name) node.replaceChildren(centreTitle(meta));
  else node.replaceChildren(typed(el('span', 'centre-name', name)), ` · ${genderName(meta.gender)}`);
  return node;
}

// A centre row's text as nodes, with the texts typed by hand marked.
function rowNodes(text, keep) {
  const out = [];
  let rest = text;
  for (const word of keep) {
    const at = rest.indexOf(word);
    if (at < 0) continue;
    if (at) out.push(rest.slice(0, at));
    out.push(typed(el('span', '', word)));
    rest = rest.slice(at + word.length);
  }
  if (rest) out.push(rest);
  return out;
}

const PILLAR_ROWS = ['四柱（农历月）', '八字（节气）'];

// The centre's rows as a list; `extras` and `luck` as centreRows takes them.
export function centreList(meta, extras, palaces, luck = null) {
  const dl = el('dl');
  // A row without a label is one sentence across the block.
  const keep = typedTexts(meta).filter((t) => t === meta.city);
  for (const [k, v] of centreRows(meta, extras, palaces, luck)) {
    if (!k) dl.append(el('dd', 'whole', v));
    else dl.append(el('dt', { title: TERM_TITLES[k] }, k), el('dd', PILLAR_ROWS.includes(k) ? 'pillars' : '', ...(k === '出生地' ? rowNodes(v, keep) : [v])));
  }
  return dl;
}

function centreNode(meta, palaces) {
  return el('section', 'centre', fillCentreTitle(el('h3'), meta), centreList(meta, null, palaces));
}

// Highlights a palace with its 三方四正 and joins them by lines, or clears
// the highlight when that palace is already the one highlighted.
function toggleFocus(container, cell) {
  const again = cell.classList.contains('focus');
  container.querySelectorAll('.palace.focus, .palace.sanfang').forEach((c) => c.classList.remove('focus', 'sanfang'));
  container.classList.toggle('has-focus', !again);
  let chosen = null;
  if (!again) {
    const sanfang = boardRules.get(container)?.sanfang || {};
    const [self, ...partners] = sanfang[cell.dataset.branch] || [cell.dataset.branch];
    container.querySelector(`.palace[data-branch="${self}"]`)?.classList.add('focus');
    for (const b of partners) container.querySelector(`.palace[data-branch="${b}"]`)?.classList.add('sanfang');
    if (partners.length) chosen = [self, partners];
  }
  showSanfangLines(container, chosen);
}

// Highlights the 三方四正 of the palace on `branch`, whatever was highlighted before.
export function focusPalace(container, branch) {
  const cell = container.querySelector(`.palace[data-branch="${branch}"]`);
  if (cell && !cell.classList.contains('focus')) toggleFocus(container, cell);
}

// The palace next to `cell` in the direction of an arrow key, by its place on
// screen: the centre block is passed over, the board's edge stops.
const STEPS = { ArrowUp: [-1, 0], ArrowDown: [1, 0], ArrowLeft: [0, -1], ArrowRight: [0, 1] };
function palaceBeside(container, cell, key) {
  const [dr, dc] = STEPS[key];
  let [row, col] = placeOf(cell.dataset.branch) || [1, 1];
  for (;;) {
    row += dr;
    col += dc;
    if (row < 1 || row > 4 || col < 1 || col > 4) return null;
    const branch = branchAt(PLACES.findIndex(([r, c]) => r === row && c === col));
    const next = branch && container.querySelector(`.palace[data-branch="${branch}"]`);
    if (next) return next;
  }
}

function bindOnce(container) {
  if (container.dataset.bound) return;
  container.dataset.bound = '1';
  container.addEventListener('click', (event) => {
    const cell = event.target.closest('.palace');
    if (cell && container.contains(cell)) toggleFocus(container, cell);
  });
  container.addEventListener('keydown', (event) => {
    if ((event.key === 'Enter' || event.key === ' ') && event.target.classList?.contains('palace')) {
      event.preventDefault();
      toggleFocus(container, event.target);
    }
    const cell = event.target.closest?.('.palace');
    const plain = cell && !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;
    if (STEPS[event.key] && plain) {
      event.preventDefault();
      palaceBeside(container, cell, event.key)?.focus();
    }
    // Home and End: the first and the last palace in the order of the palaces (命宫 first).
    if ((event.key === 'Home' || event.key === 'End') && plain) {
      event.preventDefault();
      const cells = container.querySelectorAll('.palace');
      cells[event.key === 'Home' ? 0 : cells.length - 1]?.focus();
    }
  });
}

// Draws `doc` on `container`; `rules` are /api/board's relations between
// palaces (without them a chosen palace is highlighted alone).
export function renderBoard(container, doc, rules = null) {
  boardRules.set(container, rules);
  bindOnce(container);
  container.classList.remove('has-focus');
  container.replaceChildren();
  doc.palaces.forEach((p) => container.append(palaceNode(p)));
  container.append(centreNode(doc.meta, doc.palaces));
  watchSanfangLines(container);
}

// Draws a chart document on the board: the twelve palaces in the
// traditional ring (巳午未申 on top, 寅丑子亥 at the bottom) around the
// centre block.

// Grid cell (row, column) of each branch.
const PLACE = {
  巳: [1, 1], 午: [1, 2], 未: [1, 3], 申: [1, 4],
  辰: [2, 1], 酉: [2, 4],
  卯: [3, 1], 戌: [3, 4],
  寅: [4, 1], 丑: [4, 2], 子: [4, 3], 亥: [4, 4],
};

const JU_NAMES = { 2: '水二局', 3: '木三局', 4: '金四局', 5: '土五局', 6: '火六局' };

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function starNode(star) {
  const node = el('span', `star ${star.kind}`);
  node.append(star.name);
  if (star.bright) node.append(el('span', 'bright', star.bright));
  if (star.sihua) node.append(el('span', `sihua s-${star.sihua}`, star.sihua));
  node.title = [star.name, star.brightness && `亮度：${star.brightness}`, star.sihua && `化${star.sihua}`]
    .filter(Boolean).join('  ');
  return node;
}

function palaceNode(p) {
  const cell = el('article', p.is_ming ? 'palace ming' : 'palace');
  const [row, col] = PLACE[p.branch] || [1, 1];
  cell.style.gridRow = String(row);
  cell.style.gridColumn = String(col);
  cell.dataset.branch = p.branch;

  const stars = el('div', 'stars');
  const major = el('div', 'major');
  p.major_stars.forEach((s) => major.append(starNode(s)));
  const minor = el('div', 'minor');
  p.minor_stars.forEach((s) => minor.append(starNode(s)));
  stars.append(major, minor);

  const footer = el('footer');
  const title = el('div');
  title.append(el('span', 'pname', p.name));
  if (p.is_body_palace) title.append(el('span', 'shen', '身'));
  const right = el('div');
  right.style.textAlign = 'right';
  const d = p.daxian || {};
  if (d.start_age !== null && d.start_age !== undefined) right.append(el('div', 'ages', `${d.start_age}–${d.end_age}`));
  right.append(el('div', 'ganzhi', p.ganzhi));
  footer.append(title, right);

  cell.append(stars, footer);
  return cell;
}

function centreNode(meta) {
  const box = el('section', 'centre');
  const who = meta.name || '命主';
  box.append(el('h3', '', `${who} · ${meta.gender === 'male' ? '男' : '女'}`));
  const lunar = meta.lunar;
  const lunarText = `${lunar.year}年${lunar.is_leap_month ? '闰' : ''}${lunar.month}月${lunar.day}日`;
  const fp = meta.four_pillars;
  const rows = [
    ['公历', meta.solar_input],
    ['真太阳时', `${meta.solar_time}${meta.zi_kind ? `（${meta.zi_kind}）` : ''}`],
    ['农历', lunarText + (meta.lunar_month_note ? `（${meta.lunar_month_note}）` : '')],
    ['四柱', `${fp.year} ${fp.month} ${fp.day} ${fp.hour}`],
    ['五行局', JU_NAMES[meta.ju] || String(meta.ju)],
    ['命宫 / 身宫', `${meta.ming_branch} / ${meta.shen_branch}`],
    ['大限', `${meta.daxian_start_age ?? '—'} 岁起，${meta.daxian_direction}行`],
    ['出生地', `${meta.city ? `${meta.city} ` : ''}东经 ${meta.longitude}°`],
    ['亮度', meta.brightness_school_label],
  ];
  const dl = el('dl');
  for (const [k, v] of rows) {
    const dd = el('dd', k === '四柱' ? 'pillars' : '', v);
    dl.append(el('dt', '', k), dd);
  }
  box.append(dl);
  return box;
}

export function renderBoard(container, doc) {
  container.replaceChildren();
  doc.palaces.forEach((p) => container.append(palaceNode(p)));
  container.append(centreNode(doc.meta));
}

// What /api/extras adds to a board that board.js has drawn: the four rings
// of twelve at each cell's foot (the chosen year's 岁前 and 将前 in place of
// the natal ones) or its 小限 ages, the borrowed stars of an empty palace,
// the 来因宫 and the centre's further rows.
import { el } from './dom.js';
import { centreList, palaceLabel } from './board.js';

// The four rings of twelve, in the order a cell's foot shows them.
export const RINGS = [['changsheng', '长生'], ['boshi', '博士'], ['suiqian', '岁前'], ['jiangqian', '将前']];
// The rings a chosen year lays anew.
export const YEAR_RINGS = ['suiqian', 'jiangqian'];

// One palace's ring names as the cell shows them: [{ ring, name, yearly }],
// the chosen year's 岁前 and 将前 in place of the natal ones.
export function ringNames(natalPalace, yearPalace) {
  return RINGS.map(([ring]) => {
    const yearly = Boolean(yearPalace) && YEAR_RINGS.includes(ring);
    return { ring, name: (yearly ? yearPalace : natalPalace)[ring], yearly };
  });
}

// A palace's line of 小限 ages: "小限 5 17 29 …"; `luck` /api/luck's reply.
export function xiaoxianWords(luck, branch) {
  const ages = luck?.xiaoxian_ages.find((x) => x.branch === branch)?.ages;
  return ages ? `小限 ${ages.join(' ')}` : '';
}

const ringWords = (names) => names
  .map((r) => `${r.yearly ? '流年' : ''}${RINGS.find(([k]) => k === r.ring)[1]} ${r.name}`).join('，');

// Draws what /api/extras adds to the board drawn from `doc`:
// `natal` (the reply for the birth, or null), `yearly` (the reply for the
// chosen year, or null), whether the rings are shown, `luck` (/api/luck's
// reply, or null) and whether the 小限 ages take the rings' line. Drawn
// again in place, so whatever lies over the cells stays.
export function drawExtras(container, doc, { natal, yearly, rings, luck = null, xiaoxian = false }) {
  const ages = xiaoxian && Boolean(luck);
  container.classList.toggle('rings-hidden', !rings || ages);
  container.querySelectorAll('.rings, .xiaoxian, .borrowed, .laiyin').forEach((n) => n.remove());
  const dl = container.querySelector('.centre dl');
  if (dl) dl.replaceWith(centreList(doc.meta, natal, doc.palaces, luck));
  for (const cell of container.querySelectorAll('.palace')) {
    const p = doc.palaces.find((x) => x.branch === cell.dataset.branch);
    const extra = natal?.palaces.find((x) => x.branch === cell.dataset.branch);
    if (!p) continue;
    const minor = ages ? xiaoxianWords(luck, p.branch) : '';
    if (minor) cell.insertBefore(el('div', { className: 'xiaoxian', title: '小限：行至本宫的虚岁' }, minor), cell.querySelector('footer'));
    if (!extra) {
      cell.setAttribute('aria-label', palaceLabel(p));
      continue;
    }
    const names = ringNames(extra, yearly?.year?.palaces.find((x) => x.branch === p.branch));
    cell.insertBefore(el('div', { className: 'rings', title: ringWords(names) },
      ...names.map((r) => el('span', {
        className: r.yearly ? 'ring yearly' : 'ring',
        dataset: { ring: r.ring },
        title: r.yearly ? `流年${RINGS.find(([k]) => k === r.ring)[1]}` : undefined,
      }, r.name))), cell.querySelector('footer'));
    const said = [];
    if (!p.major_stars.length && extra.borrowed.length) {
      cell.querySelector('.major-stars').append(el('span', { className: 'borrowed', title: `借对宫主星：${extra.borrowed.join('、')}` },
        el('span', 'borrow-mark', '借'), ...extra.borrowed.map((name) => el('span', 'borrowed-star', name))));
      said.push(`借对宫 ${extra.borrowed.join('、')}`);
    }
    if (natal.laiyin === p.branch) {
      cell.querySelector('.ptitle').append(el('span', { className: 'laiyin', title: '来因宫' }, '来因'));
      said.push('来因宫');
    }
    if (rings && !ages) said.push(ringWords(names));
    if (minor) said.push(minor);
    cell.setAttribute('aria-label', [palaceLabel(p), ...said].join('；'));
  }
}


// The pairing's lines beside the boards (the flights across, the birth years'
// 禄 and 忌 meeting, the years together, the overlay), and the marks the
// chosen palace's flights leave on the receiving board. All from the reply.
import { el } from '../dom.js';

const cellOf = (board, branch) => board.querySelector(`.palace[data-branch="${branch}"]`);

// Marks on the boards where the palace `group` of `who` ('a' or 'b') flies its
// 禄 权 科 忌; `overlaid`: both people on the first board.
export function markFlights(boards, who, group, overlaid = false) {
  for (const board of boards) {
    board.querySelectorAll('.pair-marks').forEach((n) => n.remove());
    board.querySelectorAll('.pair-from').forEach((n) => n.classList.remove('pair-from'));
  }
  document.querySelectorAll('.pair-fly-group[aria-pressed="true"]').forEach((n) => n.setAttribute('aria-pressed', 'false'));
  if (!group) return;
  const self = overlaid ? boards[0] : boards[who === 'a' ? 0 : 1];
  const other = overlaid ? boards[0] : boards[who === 'a' ? 1 : 0];
  cellOf(self, group.branch)?.classList.add('pair-from');
  for (const fly of group.flies) {
    const cell = fly.branch && cellOf(other, fly.branch);
    if (!cell) continue;
    const key = fly.lands.length ? ' lands' : '';
    const row = cell.querySelector('.pair-marks') || cell.appendChild(el('span', 'pair-marks'));
    row.append(el('span', { className: `pair-mark pair-mark-${who}${key}`, title: fly.text, dataset: { mark: fly.mark } }, fly.mark));
  }
  document.querySelector(`.pair-fly-group[data-who="${who}"][data-branch="${group.branch}"]`)?.setAttribute('aria-pressed', 'true');
}

// The other's stars on each palace of `board`, in the second colour.
export function showOverlay(board, overlay) {
  for (const item of overlay) {
    const cell = cellOf(board, item.branch);
    if (!cell) continue;
    const stars = item.stars.map((s) => el('span', `pair-other-star star-${s.kind}`, s.name + s.sihua));
    cell.append(el('div', { className: 'pair-other', title: item.text }, ...stars));
  }
}

const lines = (items, className = () => '') => el('ul', 'pair-lines',
  ...items.map((item) => el('li', className(item), item.text)));

function acrossList(reply, who, onPick) {
  const groups = reply.across[who].map((group) => {
    const node = el('li', {
      className: 'pair-fly-group', tabIndex: 0, role: 'button', 'aria-pressed': 'false',
      dataset: { who, branch: group.branch },
    }, lines(group.flies, (f) => (f.lands.length ? 'lands' : '')));
    const pickIt = () => onPick(who, group);
    node.addEventListener('click', pickIt);
    node.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      pickIt();
    });
    return node;
  });
  return el('ul', { className: 'pair-across', dataset: { who } }, ...groups);
}

const section = (id, title, ...body) => el('section', { className: 'pair-section', id },
  el('h3', '', title), ...body);

// `onPick(who, group)`: a palace's flights across chosen in the list.
export function showLists(container, reply, onPick) {
  const mutual = [...reply.mutual.both_ji, ...reply.mutual.lu_ji];
  container.replaceChildren(
    section('pair-across', '四化互飞',
      el('p', 'hint', '点一宫的四化，对方盘上标出落宫。'),
      acrossList(reply, 'a', onPick), acrossList(reply, 'b', onPick)),
    section('pair-mutual', '生年禄忌相见', mutual.length ? lines(mutual) : el('p', 'pair-none', '无')),
    section('pair-years', `流年对照 ${reply.from}–${reply.to}`,
      lines(reply.years, (y) => (y.both_ji || y.both_lu ? 'marked' : ''))),
    section('pair-overlay-lines', '叠盘（对方同一地支宫中之星）',
      el('details', '', el('summary', '', '展开'), lines(reply.overlay.a), lines(reply.overlay.b))),
  );
}

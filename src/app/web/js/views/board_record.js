// The saved record the board shows, tied to the document drawn: once another
// document is drawn (a new cast), the board shows no record. 改名 and 备注
// act on it; its note sits under the centre block.
import { byId, el, say } from '../dom.js';
import { fillCentreTitle } from '../board.js';
import { typed } from '../lang.js';
import { displayName } from '../texts.js';
import { editNote, renameRecord } from './record.js';

export class BoardRecord {
  #record = null; // { doc, id, name, note }
  #board;
  #shownDoc;
  #onRename;

  // `shownDoc()`: the document on the board; `onRename(name)` after the
  // record was renamed, for what casts and saves from the form.
  constructor({ board, shownDoc, onRename }) {
    this.#board = board;
    this.#shownDoc = shownDoc;
    this.#onRename = onRename;
    byId('btn-rename').addEventListener('click', () => this.#rename());
    byId('btn-note').addEventListener('click', () => this.#editNote());
    // Whatever draws the board anew, or turns 保存 on or off, the record's
    // tools and its note follow.
    const follow = new MutationObserver(() => this.sync());
    follow.observe(board, { childList: true });
    follow.observe(byId('btn-save'), { attributes: true, attributeFilter: ['disabled'] });
  }

  #shown() {
    return Boolean(this.#record && this.#record.doc === this.#shownDoc());
  }

  // The board shows `record` now.
  show(record) {
    this.#record = record;
    this.sync();
  }

  // 改名 and 备注 follow 保存 (off while there is nothing to save, or the board
  // is not current) and need a record on the board; the note sits under the
  // centre block, drawn again whenever the board is.
  sync() {
    const on = this.#shown();
    for (const id of ['btn-rename', 'btn-note']) byId(id).disabled = !on || byId('btn-save').disabled;
    const centre = this.#board.querySelector('.centre');
    let node = centre?.querySelector('.centre-note');
    const note = on ? this.#record.note : '';
    if (!note) {
      node?.remove();
      return;
    }
    if (!node) {
      node = el('div', { className: 'centre-note', tabIndex: 0, role: 'note', 'aria-label': '备注' },
        el('span', 'centre-note-label', '备注'), typed(el('p', 'centre-note-text')));
      centre?.append(node);
    }
    node.querySelector('.centre-note-text').textContent = note;
  }

  async #rename() {
    if (!this.#shown()) return;
    const record = this.#record;
    const status = byId('chart-status');
    try {
      const name = await renameRecord(record.id, record.name);
      if (name === null || this.#record !== record) return;
      record.name = name;
      // The board, a later save and an export all carry the new name.
      record.doc.meta.name = name;
      this.#onRename(name);
      const title = this.#board.querySelector('.centre h3');
      if (title) fillCentreTitle(title, record.doc.meta);
      say(status, `第 ${record.id} 号记录已改名为“${displayName(name)}”。`);
    } catch (err) {
      say(status, `改名失败：${err.message}`);
    }
  }

  async #editNote() {
    if (!this.#shown()) return;
    const record = this.#record;
    const status = byId('chart-status');
    try {
      const note = await editNote(record.id, record.name);
      if (note === null || this.#record !== record) return;
      record.note = note;
      this.sync();
      say(status, note ? `第 ${record.id} 号记录的备注已保存。` : `第 ${record.id} 号记录的备注已删去。`);
    } catch (err) {
      say(status, `备注没有保存：${err.message}`);
    }
  }
}

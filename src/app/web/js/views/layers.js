// The board's time layers and flying view: the bar under the board (the
// chart's decades, the chosen decade's years, the chosen year's lunar
// months, a day of the chosen month and a double hour of it, "本命"), the "飞星" switch
// beside it, and the requests behind them. Draws through overlay.js on top of
// whatever board.js last drew; the chart view calls show() after each drawing.
// The periods, their years and every layer's flights are the server's: the
// luck route lists the decades, the lunar-months route a year's months, the
// flying route flies each layer's stems. Each part keeps its own state:
// layers/period.js the choice, layers/period_bar.js the bar,
// layers/flying_view.js the flights; this module lays them together.
import { el } from '../dom.js';
import { focusPalace } from '../board.js';
import { showYear } from '../extras.js';
import { LAYERS, clearLayers, drawLayers, shortName } from '../overlay.js';
import { Period } from './layers/period.js';
import { PeriodBar } from './layers/period_bar.js';
import { captionParts, fileTag, infoParts } from './layers/period_words.js';
import { FlyingView } from './layers/flying_view.js';
import { bindPrintSize } from './layers/print_size.js';

class LayerView {
  #board;
  #bar;
  #period = new Period();
  #periodBar = new PeriodBar({ onChoose: (choice) => this.#choose(choice) });
  #flying;
  #info = el('p', { className: 'layer-info', role: 'status' });
  // The line a printout carries above the board: what lies over it.
  #printCaption = el('p', { className: 'print-caption', 'aria-hidden': 'true' });
  #chartShown = 0; // a reply for another chart than the one shown is dropped
  #overlay = null; // what lies over the board, for the export

  constructor({ board, bar, toolbar }) {
    this.#board = board;
    this.#bar = bar;
    this.#flying = new FlyingView({
      board, toolbar, period: this.#period, onChange: () => this.#drawAll(), onDrawn: () => this.#publish(),
    });
    bar.append(el('div', { className: 'layer-bar' }, ...this.#periodBar.rows, this.#info));
    board.parentElement.insertBefore(this.#printCaption, board.parentElement.querySelector('.fly-caption'));
    bindPrintSize(board);
  }

  #focusButton(layer, branch) {
    const b = el('button', { type: 'button', className: `focus-layer l-${layer}`, title: `看${LAYERS[layer].label}命宫的三方四正` }, `${shortName(layer, '命')}（${branch}）三方四正`);
    b.addEventListener('click', () => {
      focusPalace(this.#board, branch);
      this.#flying.followFocus();
    });
    return b;
  }

  #renderBar() {
    const view = this.#period.view();
    this.#periodBar.draw(view);
    this.#info.replaceChildren(...infoParts(view, (layer, branch) => this.#focusButton(layer, branch)));
  }

  // Tells the export and the printout what the board shows.
  #publish() {
    const view = this.#period.view();
    const text = view.doc ? [...captionParts(view), this.#flying.captionPart()].filter(Boolean).join(' · ') : '';
    this.#printCaption.textContent = text;
    this.#overlay = view.doc && { doc: view.doc, caption: text, luck: view.luck, layers: view.layers, ...this.#flying.shown() };
  }

  #drawAll() {
    const view = this.#period.view();
    if (view.layers.length) drawLayers(this.#board, view.luck, view.layers);
    else clearLayers(this.#board);
    // The cells show the chosen year's 岁前 and 将前 rings.
    showYear(view.layers.includes('year') ? view.chosen.year : null);
    this.#flying.draw();
    this.#publish();
  }

  // Loads the chosen period with its flights, so that the two always
  // belong together.
  #loadPeriod() {
    return this.#flying.choosePeriod(this.#period.load());
  }

  async #choose(choice) {
    this.#period.show(choice);
    this.#bar.dispatchEvent(new Event('layerchange'));
    const loading = this.#loadPeriod();
    this.#renderBar();
    await loading;
    await this.#flying.load();
    this.#renderBar();
    this.#drawAll();
  }

  // Called after the board has drawn a new document: lists the new chart's
  // decades from the luck route and keeps the chosen period when the new
  // chart has it. `wanted`, a period to choose ({ decade, year } as chosen()
  // gives it), is kept like the one chosen before when the chart has it.
  async show(doc, params, wanted) {
    const ticket = ++this.#chartShown;
    this.#period.reset(doc, params, wanted);
    this.#flying.reset();
    this.#publish();
    this.#renderBar();
    if (!(await this.#period.list())) return;
    await this.#loadPeriod();
    await this.#flying.load();
    if (ticket !== this.#chartShown) return;
    this.#renderBar();
    this.#drawAll();
    this.#bar.dispatchEvent(new Event('layerchange'));
  }

  // The chosen period: { decade: its start age, year: a lunar year or null,
  // readYear: the lunar year its layers are read for }; all null for the
  // natal chart. A choice made on the bar fires "layerchange" on the bar.
  chosen() {
    return this.#period.chosen();
  }

  // The chosen period in a file name ("流年2025"); '' for the natal chart.
  fileTag() {
    return fileTag(this.#period.view());
  }

  // What lies over the board now: { doc, caption, luck, layers, self, flight }
  // (see export.js), or null before a board is shown.
  overlay() {
    return this.#overlay;
  }
}

export const initLayers = (parts) => new LayerView(parts);

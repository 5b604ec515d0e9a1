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
import { createPeriod } from './layers/period.js';
import { createPeriodBar } from './layers/period_bar.js';
import { captionParts, infoParts } from './layers/period_words.js';
import { createFlyingView } from './layers/flying_view.js';
import { bindPrintSize } from './layers/print_size.js';

export function initLayers({ board, bar, toolbar }) {
  const period = createPeriod();
  const periodBar = createPeriodBar({ onChoose: (choice) => choose(choice) });
  const flying = createFlyingView({ board, toolbar, period, onChange: () => drawAll(), onDrawn: () => publish() });
  const info = el('p', { className: 'layer-info', role: 'status' });
  bar.append(el('div', { className: 'layer-bar' }, ...periodBar.rows, info));
  // The line a printout carries above the board: what lies over it.
  const printCaption = el('p', { className: 'print-caption', 'aria-hidden': 'true' });
  board.parentElement.insertBefore(printCaption, board.parentElement.querySelector('.fly-caption'));
  bindPrintSize(board);
  // A reply for another chart than the one shown is dropped.
  let chartShown = 0;
  let overlay = null; // what lies over the board, for the export

  function focusButton(layer, branch) {
    const b = el('button', { type: 'button', className: `focus-layer l-${layer}`, title: `看${LAYERS[layer].label}命宫的三方四正` }, `${shortName(layer, '命')}（${branch}）三方四正`);
    b.addEventListener('click', () => { focusPalace(board, branch); flying.followFocus(); });
    return b;
  }

  function renderBar() {
    const view = period.view();
    periodBar.draw(view);
    info.replaceChildren(...infoParts(view, focusButton));
  }

  // Tells the export and the printout what the board shows.
  function publish() {
    const view = period.view();
    const text = view.doc ? [...captionParts(view), flying.captionPart()].filter(Boolean).join(' · ') : '';
    printCaption.textContent = text;
    overlay = view.doc && { doc: view.doc, caption: text, luck: view.luck, layers: view.layers, ...flying.shown() };
  }

  function drawAll() {
    const view = period.view();
    if (view.layers.length) drawLayers(board, view.luck, view.layers);
    else clearLayers(board);
    // The cells show the chosen year's 岁前 and 将前 rings.
    showYear(view.layers.includes('year') ? view.chosen.year : null);
    flying.draw();
    publish();
  }

  // Loads the chosen period with its flights, so that the two always
  // belong together.
  function loadPeriod() {
    const loaded = period.load();
    return flying.choosePeriod(loaded);
  }

  async function choose(choice) {
    period.show(choice);
    bar.dispatchEvent(new Event('layerchange'));
    const loading = loadPeriod();
    renderBar();
    await loading;
    await flying.load();
    renderBar();
    drawAll();
  }

  // Called after the board has drawn a new document: lists the new chart's
  // decades from the luck route and keeps the chosen period when the new
  // chart has it. `wanted`, a period to choose ({ decade, year } as chosen()
  // gives it), is kept like the one chosen before when the chart has it.
  async function show(doc, params, wanted) {
    const ticket = ++chartShown;
    period.reset(doc, params, wanted);
    flying.reset();
    publish();
    renderBar();
    if (!(await period.list())) return;
    await loadPeriod();
    await flying.load();
    if (ticket !== chartShown) return;
    renderBar();
    drawAll();
    bar.dispatchEvent(new Event('layerchange'));
  }

  // The chosen period: { decade: its start age, year: a lunar year or null,
  // readYear: the lunar year its layers are read for }; all null for the
  // natal chart. A choice made on the bar fires "layerchange" on the bar.
  const chosen = () => period.chosen();

  // What lies over the board now: { doc, caption, luck, layers, self, flight }
  // (see export.js), or null before a board is shown.
  const shown = () => overlay;

  return { show, chosen, overlay: shown };
}

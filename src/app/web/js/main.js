// Wires the page: the router in front of one module per view.
import { api } from './api.js';
import { byId } from './dom.js';
import { bindXiaoxianSwitch, showRings } from './extras.js';
import { initSettings } from './settings.js';
import { initUserPatterns } from './user_patterns.js';
import { bindShortcuts, focusBoard } from './keys.js';
import { startRouter } from './router.js';
import { initChartView, showRecord } from './views/chart.js';
import { initChartQuery } from './views/chart_query.js';
import { initHoursView } from './views/hours_view.js';
import { initHistoryView, refresh as refreshHistory } from './views/history.js';
import { initAccountView, refresh as refreshAccount } from './views/account.js';
import { useBoardWords } from './board_words.js';
import { initPairView, openPairLink, pairLink, pairQuery } from './views/pair.js';
import { showPairs } from './views/history_pairs.js';
import { pickedIds } from './views/history_picked.js';
import { bindPairWith } from './views/pair_with.js';

const chart = initChartView();
initChartQuery({ board: byId('board') });
initHoursView({ board: byId('board') });
initAccountView();
initPairView();
const openPairOf = (a, b) => { location.hash = pairLink(pairQuery(a, b)); };
byId('h-picked-pair').addEventListener('click', () => openPairOf(...pickedIds().map((id) => ({ id }))));
bindPairWith({ boardParams: chart.boardParams, open: openPairOf });
let router;
let ready = false;  // the settings are read and the first board is on its way
// A record opened from the history leaves the keyboard on its board once the
// chart view is shown.
let boardWanted = false;
initHistoryView({
  onOpen: (record) => {
    showRecord(record);  // puts the record's link into the address
    boardWanted = true;
    router.show();
  },
});
router = startRouter(
  { chart: byId('view-chart'), history: byId('view-history'), account: byId('view-account'), pair: byId('view-pair') },
  {
    onShow: (name, query) => {
      // A link ("#/chart?date=…", read back or walked to with back and
      // forward) opens its chart once the page is set up; a bare "#/chart"
      // gets the board's own link.
      if (name === 'chart' && ready) {
        if (query) chart.openLink(query);
        else chart.syncLink();
      }
      if (name === 'chart' && boardWanted) focusBoard();
      boardWanted = false;
      if (name === 'history') {
        refreshHistory();
        showPairs(openPairOf);
      }
      if (name === 'pair') openPairLink(query);
      if (name === 'account') refreshAccount();
    },
  },
);
bindShortcuts({ save: chart.save, openHistory: () => router.go('history'), copyText: chart.copyText });
// The palaces' relations come from the server before the first board is drawn;
// without them a chosen palace is highlighted alone.
// The same reply carries the casting rules' words, and the saved settings are
// in force before the first cast.
let served = null;
try {
  served = await api.board();
  chart.useRules(served);
  useBoardWords(served);
} catch {
  // the chart's own request reports an unreachable server
}
await initSettings(byId('chart-form'), served?.schools, { showRings });
bindXiaoxianSwitch();
initUserPatterns();
ready = true;
// The address names a chart: that chart; else the form's.
const linked = location.hash.match(/^#\/chart\?(.+)$/);
if (linked) chart.openLink(linked[1]);
else chart.cast({ example: true });

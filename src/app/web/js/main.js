// Wires the page: the router in front of one module per view.
import { api } from './api.js';
import { useBoardRules } from './board.js';
import { byId } from './dom.js';
import { initSettings } from './settings.js';
import { bindShortcuts, focusBoard } from './keys.js';
import { startRouter } from './router.js';
import { initChartView, showRecord } from './views/chart.js';
import { initHistoryView, refresh as refreshHistory } from './views/history.js';
import { initAccountView, refresh as refreshAccount } from './views/account.js';

const chart = initChartView();
initAccountView();
let router;
// A record opened from the history leaves the keyboard on its board once the
// chart view is shown.
let boardWanted = false;
initHistoryView({
  onOpen: (record) => {
    showRecord(record);
    boardWanted = true;
    router.go('chart');
  },
});
router = startRouter(
  { chart: byId('view-chart'), history: byId('view-history'), account: byId('view-account') },
  {
    onShow: (name) => {
      if (name === 'chart' && boardWanted) focusBoard();
      boardWanted = false;
      if (name === 'history') refreshHistory();
      if (name === 'account') refreshAccount();
    },
  },
);
bindShortcuts({ save: chart.save, openHistory: () => router.go('history') });
// The palaces' relations come from the server before the first board is drawn;
// without them a chosen palace is highlighted alone.
// The same reply carries the casting rules' words, and the saved settings are
// in force before the first cast.
let served = null;
try {
  served = await api.board();
  useBoardRules(served);
} catch {
  // the chart's own request reports an unreachable server
}
await initSettings(byId('chart-form'), served?.schools);
chart.cast();

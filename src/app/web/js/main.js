// Wires the page: the router in front of one module per view.
import { api } from './api.js';
import { useBoardRules } from './board.js';
import { byId } from './dom.js';
import { startRouter } from './router.js';
import { initChartView, showRecord } from './views/chart.js';
import { initHistoryView, refresh as refreshHistory } from './views/history.js';
import { initAccountView, refresh as refreshAccount } from './views/account.js';

const chart = initChartView();
initAccountView();
let router;
initHistoryView({
  onOpen: (record) => {
    showRecord(record);
    router.go('chart');
  },
});
router = startRouter(
  { chart: byId('view-chart'), history: byId('view-history'), account: byId('view-account') },
  {
    onShow: (name) => {
      if (name === 'history') refreshHistory();
      if (name === 'account') refreshAccount();
    },
  },
);
// The palaces' relations come from the server before the first board is drawn;
// without them a chosen palace is highlighted alone.
try {
  useBoardRules(await api.board());
} catch {
  // the chart's own request reports an unreachable server
}
chart.cast();

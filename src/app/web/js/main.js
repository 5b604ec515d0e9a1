// Wires the page: the router in front of one module per view.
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
chart.cast();

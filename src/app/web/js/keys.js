// The page's keyboard shortcuts beside the chart view's own (Ctrl+E, Ctrl+P):
// Ctrl+S saves the chart shown, Ctrl+H opens the history, Ctrl+Shift+C
// copies the board as text.
import { byId } from './dom.js';

export function bindShortcuts({ save, openHistory, copyText }) {
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.shiftKey && !event.altKey && event.key.toLowerCase() === 'c'
        && !byId('view-chart').hidden && copyText) {
      event.preventDefault();
      if (!byId('btn-copy-text').disabled) copyText();
      return;
    }
    if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return;
    const key = event.key.toLowerCase();
    if (key === 's' && !byId('view-chart').hidden) {
      event.preventDefault();  // never the browser's "save page"
      if (!byId('btn-save').disabled) save();
    } else if (key === 'h') {
      event.preventDefault();
      openHistory();
    }
  });
}

// Puts the keyboard on the board: its 命宫, or its first palace.
export function focusBoard() {
  const board = byId('board');
  (board.querySelector('.palace.ming') || board.querySelector('.palace'))?.focus();
}

// A printout shows the board laid out as on screen and scaled to the page
// (A4 landscape inside its margins, less the caption line, in CSS pixels),
// so that the flights' arrows still point where they did.
export function bindPrintSize(board) {
  window.addEventListener('beforeprint', () => {
    const [w, h] = [board.offsetWidth, board.offsetHeight];
    if (!w || !h) return;
    board.style.setProperty('--print-width', `${w}px`);
    board.style.setProperty('--print-scale', Math.min(1040 / w, 660 / h).toFixed(3));
    board.classList.add('print-sized');
  });
  window.addEventListener('afterprint', () => {
    board.classList.remove('print-sized');
    board.style.removeProperty('--print-width');
    board.style.removeProperty('--print-scale');
  });
}

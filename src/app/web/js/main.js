// Wires the page: the form casts through the API and the board draws it.
import { fetchChart } from './api.js';
import { renderBoard } from './board.js';
import { bindCalendarToggle, readParams, showError } from './form.js';

const form = document.getElementById('chart-form');
const board = document.getElementById('board');
const submit = form.querySelector('button[type=submit]');

async function cast() {
  showError(form, '');
  submit.disabled = true;
  try {
    renderBoard(board, await fetchChart(readParams(form)));
  } catch (err) {
    showError(form, err.message);
  } finally {
    submit.disabled = false;
  }
}

bindCalendarToggle(form);
form.addEventListener('submit', (event) => {
  event.preventDefault();
  cast();
});
cast();

export { drawExtras as showRings } from '../board.js';

// A comment that names import { x } from './nowhere.js' is no import.
import {
  showRings,
} from './views/extras.js';

export const rulesText = () => showRings();

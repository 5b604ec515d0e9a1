import { rulesText } from './settings.js';

export const drawExtras = () => rulesText();

import { el } from './dom.js';

export const left = (f) => f(el);

// import { left } from './left.js' would be fine too; './main.js' would not.
import { el } from './dom.js';

export const right = (f) => f(el);

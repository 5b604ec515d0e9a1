import { left } from './left.js';
import { right } from './right.js';
import './dom.js';

left(right);
